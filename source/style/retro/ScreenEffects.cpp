/*
 * Paints two effects for rounded panels with plain JUCE fills: a line grid on black, and a stack
 * of translucent layers that has to be painted after the content it covers. Both clip to the same
 * rounded outline, and the saved state lifts that clip again on return.
 */
#include "style/retro/ScreenEffects.h"

#include <cmath>

namespace retro
{
namespace
{
juce::Path roundedArea(juce::Rectangle<float> area, float cornerSize)
{
    juce::Path path;
    path.addRoundedRectangle(area, cornerSize);
    return path;
}
} // namespace

void paintGrid(juce::Graphics& g, juce::Rectangle<float> area, float spacing, float cornerSize)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setColour(juce::Colours::black);
    g.fillRoundedRectangle(area, cornerSize);

    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(roundedArea(area, cornerSize));
    g.setColour(juce::Colours::white.withAlpha(0.2f));

    // Half the leftover on each side keeps the grid centred.
    for (float lineX = x + std::fmod(w, spacing) / 2; lineX < x + w; lineX += spacing)
        g.fillRect(lineX, y, 1.0f, h);
    // Spacing must be positive, as the loop steps by it. A height of 100 with spacing 16 leaves 4
    // over, so the lines fall at 2, 18 and so on to 98.
    for (float lineY = y + std::fmod(h, spacing) / 2; lineY < y + h; lineY += spacing)
        g.fillRect(x, lineY, w, 1.0f);
}

void paintCrt(juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(roundedArea(area, cornerSize));

    g.setColour(juce::Colours::black.withAlpha(0.28f));
    for (float row = y + 1; row < y + h; row += 3)
        g.fillRect(x, row, w, 1.0f);

    // Radial, with its radius running from the centre to a corner, so the full darkness is reached
    // only in the corners.
    g.setGradientFill(juce::ColourGradient(juce::Colours::transparentBlack, x + w / 2, y + h / 2,
                                           juce::Colours::black.withAlpha(0.45f), x, y, true));
    g.fillRect(area);

    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.06f), x, y,
                                           juce::Colours::white.withAlpha(0.0f), x, y + 0.45f * h, false));
    g.fillRect(x, y, w, juce::jmax(0.0f, 0.45f * h));
}
} // namespace retro
