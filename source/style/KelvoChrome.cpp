/*
 * Paints rack-style decoration from plain shapes and gradients. Each public function takes a
 * Graphics and an area in that Graphics' coordinates, and sets its own colours as it goes, leaving
 * the last one set. Layers go down back to front, so the order of the calls inside a function
 * decides what stays visible.
 */
#include "style/KelvoChrome.h"

#include "style/KelvoColours.h"

#include <algorithm>

namespace KelvoChrome
{
namespace
{
constexpr float screwSize = 13.0f;

// The 1-pixel edge of a rounded area, kept on pixel centres so it stays crisp.
juce::Rectangle<float> edgeOf(juce::Rectangle<float> area, float dy)
{
    // A side shorter than 1 pixel becomes 0, never negative. With dy 0.5 a 1-pixel stroke fills
    // the outermost pixel row; with 1.5 the outline sits one pixel lower, which paintCompartment
    // uses for a shadow under its top edge.
    return {area.getX() + 0.5f, area.getY() + dy, std::max(0.0f, area.getWidth() - 1.0f),
            std::max(0.0f, area.getHeight() - 1.0f)};
}

// The line stops cornerSize short of both sides, where the rounded corners begin to curve away
// from the top edge.
void paintTopHighlight(juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    g.setColour(juce::Colours::white.withAlpha(0.06f));
    g.drawLine(area.getX() + cornerSize, area.getY() + 1.0f, area.getRight() - cornerSize, area.getY() + 1.0f, 1.0f);
}

void paintScrew(juce::Graphics& g, float sx, float sy)
{
    const juce::Rectangle<float> head(sx, sy, screwSize, screwSize);
    // Radial, centred up and to the left of the middle, so the head looks lit from that side and
    // darkens towards the lower right.
    juce::ColourGradient metal(juce::Colour(0xff6a7186), sx + 0.32f * screwSize, sy + 0.28f * screwSize,
                               juce::Colour(0xff0e0f14), sx + screwSize, sy + screwSize, true);
    metal.addColour(0.55, juce::Colour(0xff363b4a));
    g.setGradientFill(metal);
    g.fillEllipse(head);
    g.setColour(juce::Colours::black.withAlpha(0.7f));
    g.drawEllipse(head, 1.0f);

    const auto cx = sx + screwSize / 2.0f;
    const auto cy = sy + screwSize / 2.0f;
    // Each slot end is 0.32 * 13 = 4.16 pixels from the centre on both axes, about 5.9 along the
    // diagonal, so the cross stays inside the head's radius of 6.5.
    const auto arm = 0.32f * screwSize;
    g.setColour(juce::Colours::black.withAlpha(0.8f));
    g.drawLine(cx - arm, cy - arm, cx + arm, cy + arm, 1.0f);
    g.drawLine(cx - arm, cy + arm, cx + arm, cy - arm, 1.0f);
}
} // namespace

void paintRackHandles(juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();

    for (const auto handleX : {x - 8.0f, x + w - 8.0f})
    {
        const juce::Rectangle<float> handle(handleX, y + 10.0f, 16.0f, h - 20.0f);
        g.setColour(juce::Colour(0xff0a0b10));
        g.fillRoundedRectangle(handle, 5.0f);

        g.setColour(juce::Colour(0xff1c1f2b));
        // Grip ribs 3 pixels high with gaps of 3. For y = 0 and h = 100 they start at 13, 19 and
        // so on up to 85, the last start below 90.
        for (auto gy = y + 13.0f; gy < y + h - 10.0f; gy += 6.0f)
            g.fillRect(handle.getX() + 1.0f, gy, 14.0f, 3.0f);

        g.setColour(juce::Colours::black);
        g.drawRoundedRectangle(handle, 5.0f, 1.0f);
    }
}

void paintCornerScrews(juce::Graphics& g, juce::Rectangle<float> area, float inset)
{
    const auto left = area.getX() + inset;
    const auto top = area.getY() + inset;
    // paintScrew takes the top left of the head, so its size comes off here too: a right edge at
    // 400 with inset 8 gives 379, and the head ends at 392.
    const auto right = area.getRight() - inset - screwSize;
    const auto bottom = area.getBottom() - inset - screwSize;

    paintScrew(g, left, top);
    paintScrew(g, right, top);
    paintScrew(g, left, bottom);
    paintScrew(g, right, bottom);
}

void paintLed(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();

    // An empty lamp has no glass to shade, so the gradient is skipped; the ring below is still
    // drawn.
    if (!area.isEmpty())
    {
        juce::ColourGradient glass(juce::Colours::white, x + 0.35f * w, y + 0.3f * h, colour.darker(0.4f), x + w, y + h,
                                   true);
        glass.addColour(0.45, colour);
        g.setGradientFill(glass);
        g.fillEllipse(area);
    }

    g.setColour(colour);
    // The ring runs 1.5 pixels outside the lamp and its stroke reaches 2, so the caller has to
    // leave that much room around the area.
    g.drawEllipse(x - 1.5f, y - 1.5f, std::max(0.0f, w + 3.0f), std::max(0.0f, h + 3.0f), 1.0f);
}

void paintChassisBackground(juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    const auto x = area.getX();
    const auto y = area.getY();

    juce::ColourGradient metal(juce::Colour(0xff1c1f2b), x, y, juce::Colour(0xff14161f), x, area.getBottom(), false);
    metal.addColour(0.6, juce::Colour(0xff14161f));
    g.setGradientFill(metal);
    g.fillRoundedRectangle(area, cornerSize);

    // A faint diagonal band of light, like brushed metal catching it.
    juce::ColourGradient sheen(juce::Colours::transparentWhite, x, y, juce::Colours::transparentWhite, area.getRight(),
                               area.getBottom(), false);
    // The clear stops at 0.42 and 0.58 confine the light to a narrow band across the diagonal;
    // without them it would fade over the whole area.
    sheen.addColour(0.42, juce::Colours::transparentWhite);
    sheen.addColour(0.5, juce::Colours::white.withAlpha(0.05f));
    sheen.addColour(0.58, juce::Colours::transparentWhite);
    g.setGradientFill(sheen);
    g.fillRoundedRectangle(area, cornerSize);

    g.setColour(juce::Colour(0xff2a2e3d));
    g.drawRoundedRectangle(edgeOf(area, 0.5f), cornerSize, 1.0f);

    paintTopHighlight(g, area, cornerSize);
}

void paintCompartment(juce::Graphics& g, juce::Rectangle<float> area, bool active, float cornerSize)
{
    g.setColour(active ? KelvoColours::accentSecondary.withAlpha(0.1f) : juce::Colours::white.withAlpha(0.015f));
    g.fillRoundedRectangle(area, cornerSize);

    // Drawn before the 1-pixel edge, which then covers the outer part of this wider line and
    // leaves the rest as an inner shadow.
    g.setColour(juce::Colours::black.withAlpha(0.35f));
    g.drawRoundedRectangle(edgeOf(area, 1.5f), cornerSize, 2.0f);

    g.setColour(active ? KelvoColours::accentSecondary.withAlpha(0.3f) : juce::Colour(0xff2a2e3d));
    g.drawRoundedRectangle(edgeOf(area, 0.5f), cornerSize, 1.0f);

    paintTopHighlight(g, area, cornerSize);
}
} // namespace KelvoChrome
