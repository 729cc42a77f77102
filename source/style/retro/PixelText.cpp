/*
 * Paints strings as solid squares from a bitmap font and supplies the colour and upper-case
 * helpers that go with them. drawText measures the string, turns the justification into a top-left
 * corner and has the glyphs painted there, after an offset pass for the shadow if one is wanted.
 * PixelLabel keeps a string with its look and calls drawText from paint, once it has picked a
 * scale.
 */
#include "style/retro/PixelText.h"

namespace retro
{
namespace
{
constexpr int advance = 6; // five columns and one blank
constexpr int cellRows = 7;

int textWidth(const juce::String& text, int scale)
{
    // The last glyph's blank column is dropped: three characters at scale 2 are (18 - 1) * 2 = 34
    // pixels wide. Empty text would give -1, hence the floor at zero.
    return juce::jmax(0, advance * text.length() - 1) * scale;
}

void paintGlyphs(juce::Graphics& g, const juce::String& text, int x0, int y0, int scale)
{
    int penX = x0;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        if (const auto* glyph = pixelfont::find(p.getAndAdvance()))
        {
            for (int j = 0; j < glyph->numRows; ++j)
                for (int k = 0; k < 5; ++k)
                    if ((glyph->rows[j] & (0x10 >> k)) != 0)
                        g.fillRect(penX + k * scale, y0 + (glyph->yOffset + j) * scale, scale, scale);
        }
        // Moves on even when the font has no glyph, so an unknown character leaves a gap and the
        // painted width agrees with textWidth.
        penX += advance * scale;
    }
}
} // namespace

void drawText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, int scale, juce::Colour colour,
              juce::Justification justification, bool shadow)
{
    const int width = textWidth(text, scale);

    int x0 = area.getX();
    if (justification.testFlags(juce::Justification::horizontallyCentred))
        x0 = area.getX() + (area.getWidth() - width) / 2;
    else if (justification.testFlags(juce::Justification::right))
        x0 = area.getX() + area.getWidth() - width;

    // Bottom justification is deliberately treated as centred: nothing in the interface needs it.
    const int y0 = justification.testFlags(juce::Justification::top)
                       ? area.getY() + 2 * scale
                       : area.getY() + (area.getHeight() - cellRows * scale) / 2;

    if (shadow)
    {
        // At least one pixel, since scale 1 would halve to 0 and hide the shadow behind the text.
        const int d = juce::jmax(1, scale / 2);
        g.setColour(juce::Colours::black.withAlpha(0.8f * colour.getFloatAlpha()));
        paintGlyphs(g, text, x0 + d, y0 + d, scale);
    }

    g.setColour(colour);
    paintGlyphs(g, text, x0, y0, scale);
}

juce::String upper(const juce::String& s)
{
    // The C library's upper-casing depends on the locale, so the Spanish letters are mapped by hand.
    static constexpr juce::juce_wchar pairs[][2] = {{0xe1, 0xc1}, {0xe9, 0xc9}, {0xed, 0xcd}, {0xf3, 0xd3},
                                                    {0xfa, 0xda}, {0xf1, 0xd1}, {0xfc, 0xdc}};
    auto result = s.toUpperCase();
    for (const auto& pair : pairs)
        result = result.replaceCharacter(pair[0], pair[1]);
    return result;
}

juce::Colour md9(juce::Colour c)
{
    static constexpr int levels[] = {0, 52, 87, 116, 144, 172, 206, 255};

    const auto snap = [](juce::uint8 channel)
    {
        int best = levels[0];
        for (int level : levels)
            if (std::abs(level - channel) < std::abs(best - channel)) // strict, so a tie keeps the lower level
                best = level;
        return static_cast<juce::uint8>(best);
    };

    return juce::Colour(snap(c.getRed()), snap(c.getGreen()), snap(c.getBlue()), c.getAlpha());
}

juce::Colour familyColour(int index)
{
    static constexpr juce::uint32 C3[] = {0xff3457ce, 0xffce3434, 0xffce7400, 0xff9034ac,
                                          0xff009074, 0xffac9000, 0xffac3400, 0xff3490ce};
    return juce::Colour(C3[juce::jlimit(0, 7, index)]);
}

PixelLabel::PixelLabel()
{
    setInterceptsMouseClicks(false, false);
}

PixelLabel::~PixelLabel() = default;

// The fields are public, and assigning one directly does not repaint; this does.
void PixelLabel::set(const juce::String& newText, juce::Colour newColour)
{
    if (newText == text && newColour == colour)
        return;
    text = newText;
    colour = newColour;
    repaint();
}

void PixelLabel::paint(juce::Graphics& g)
{
    // Works on a copy, so the scale field stays the upper limit and the text can grow back in a
    // wider label. Ten characters need 118 pixels at scale 2; a label 100 wide drops to scale 1
    // and 59 pixels. Scale 1 is the floor, even if the text still overflows.
    int s = scale;
    while (s > 1 && textWidth(text, s) > getWidth())
        --s;
    drawText(g, text, getLocalBounds(), s, colour, justification, true);
}
} // namespace retro
