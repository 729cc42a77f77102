/*
 * Paints what lies behind the editor's child components: background, section and operator frames,
 * logo, footer and the recording sign. It uses the rectangles that resized() stores, so a layout
 * change there moves the frames too. Operator frames take their colour from the algorithm's
 * carriers, and the editor's timer asks for a repaint when a role flips.
 */
#include "editor/KelvonFMEditor.h"

#include "style/KelvoChrome.h"
#include "style/KelvoColours.h"
#include "style/retro/ScreenEffects.h"

namespace
{
// The outline is inset by half a pixel so that its one-pixel line falls on whole pixels; the
// clamps keep an empty area from giving a negative size.
void paintFrame(juce::Graphics& g, juce::Rectangle<int> area, juce::Colour colour)
{
    const auto r = area.toFloat();
    g.setColour(juce::Colours::black.withAlpha(0.8f));
    g.fillRoundedRectangle(r, 8.0f);
    g.setColour(colour);
    g.drawRoundedRectangle(r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax(0.0f, r.getWidth() - 1.0f),
                           juce::jmax(0.0f, r.getHeight() - 1.0f), 8.0f, 1.0f);
}
} // namespace

void KelvonFMEditor::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    retro::paintGrid(g, bounds, 22.0f, 14.0f);
    KelvoChrome::paintRackHandles(g, bounds);
    KelvoChrome::paintCornerScrews(g, bounds, 12.0f);

    const auto sectionFrame = juce::Colours::white.withAlpha(0.22f);
    for (const auto& area : {headerArea, algorithmArea, lfoArea, registerArea})
        paintFrame(g, area, sectionFrame);

    // The kit panel draws its own frame over the operators' area.
    if (!kitPanel->isVisible())
    {
        // Read from the parameter rather than from the role the timer last stored, so a full
        // repaint between two ticks already has the right colours.
        const auto& shape = fmui::shapes[currentAlgorithm()];
        for (size_t i = 0; i < ops.size(); ++i)
        {
            const auto& area = ops[i].area;
            paintFrame(g, area, shape.carrier[i] != 0 ? KelvoColours::accentPrimary.withAlpha(0.7f) : sectionFrame);
            retro::drawText(g, "OP" + juce::String(i + 1),
                            {area.getX() + 12, area.getY() + 6, juce::jmax(0, area.getWidth() - 24),
                             juce::jmin(22, juce::jmax(0, area.getHeight() - 12))},
                            3, KelvoColours::accentPrimary, juce::Justification::centredLeft, true);
        }
    }

    auto logo = logoArea;
    logo.removeFromLeft(10);
    if (wordmarkImage.isValid())
    {
        // Leaves at least 70 pixels for the "FM" drawn after it: a logo area of 330 leaves 320
        // after the margin, so the image gets its full 232.
        const auto markArea = logo.removeFromLeft(juce::jmin(232, logo.getWidth() - 70));
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.setOpacity(1.0f); // an image takes the opacity of the colour last set, a frame's faint one
        g.drawImage(wordmarkImage, markArea.reduced(0, 4).toFloat(),
                    juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid);
        logo.removeFromLeft(18);
    }
    const auto fmArea = logo.removeFromLeft(66);
    paintFmWordmark(g, fmArea.getX(), logoArea.getY() + (logoArea.getHeight() - 35) / 2);
    // Needs more than 70 pixels: six characters of six dots less the last gap, at two pixels a
    // dot. A 330-pixel logo area has 4 left beside the image, but 254 when the image did not load,
    // and then the text appears.
    if (logo.getWidth() > 2 * juce::jmax(0, 6 * 6 - 1))
        retro::drawText(g, "YM2612", logo, 2, retro::md9(juce::Colour(0xffacacce)), juce::Justification::centredLeft,
                        true);

    // The maker's address, bottom right, level with the language switch.
    g.setColour(KelvoColours::textMuted);
    g.setFont(retroLookAndFeel.monoFont(15.0f));
    g.drawText("zevaraver.example", getLocalBounds().removeFromBottom(22).reduced(28, 0),
               juce::Justification::centredRight, true);

    if (recordingShown)
        retro::drawText(g, "REC", recordIndicatorArea(), 2, retro::md9(juce::Colour(0xffff3030)),
                        juce::Justification::centredLeft, true);
}

// "FM" from the pixel font's glyphs at five pixels a dot: a black outline and drop shadow under a
// face shaded from pale yellow at the top row to orange at the bottom.
void KelvonFMEditor::paintFmWordmark(juce::Graphics& g, int x0, int y0) const
{
    constexpr int dot = 5;
    const juce::String text("FM");

    // Draws the whole text once, shifted by dx and dy. Bit 0x10 is the leftmost of five columns,
    // so a row of 0x11 fills the dots at penX and penX + 20.
    const auto paintPass = [&](int dx, int dy, const std::function<juce::Colour(int row)>& colourOfRow)
    {
        int penX = x0;
        for (const auto c : text)
        {
            if (const auto* glyph = pixelfont::find(c))
            {
                for (int j = 0; j < glyph->numRows; ++j)
                {
                    const int row = glyph->yOffset + j;
                    g.setColour(colourOfRow(row));
                    for (int k = 0; k < 5; ++k)
                        if (glyph->rows[j] & (0x10 >> k))
                            g.fillRect(penX + k * dot + dx, y0 + row * dot + dy, dot, dot);
                }
            }
            // Five columns and one blank; a character without a glyph still takes its space.
            penX += 6 * dot;
        }
    };

    const auto black = [](int) { return juce::Colours::black; };
    // Eight shifted copies make the outline and one lower copy the shadow; the face must come last
    // to lie on top.
    for (int dy = -2; dy <= 2; dy += 2)
        for (int dx = -2; dx <= 2; dx += 2)
            if (dx != 0 || dy != 0)
                paintPass(dx, dy, black);
    paintPass(2, 4, black);

    const auto top = retro::md9(juce::Colour(0xffffffac));
    const auto bottom = retro::md9(juce::Colour(0xffce5700));
    // Row 0 takes the top colour, row 3 the midpoint, row 6 the bottom colour.
    paintPass(0, 0,
              [&](int row)
              { return retro::md9(top.interpolatedWith(bottom, juce::jlimit(0.0f, 1.0f, (float)row / 6.0f))); });
}
