#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A linear two-stop gradient fill from c1 at p1 to c2 at p2.
void grad(juce::Graphics& g, juce::Colour c1, juce::Colour c2, juce::Point<float> p1, juce::Point<float> p2);

// 48 × 48 cartridge icons: 0 bass, 1 keyboard, 2 trumpet, 3 violin, 4 notes, 5 bell, 6 drum,
// any other index a lightning bolt. Each is drawn once with vector graphics, snapped to the
// nine-bit palette with ordered dithering, outlined, and cached for the life of the program.
juce::Image render16(int index);

// The pixel steps of render16 on any vector image: keeps pixels with alpha >= 110, snaps them to the
// nine-bit palette with 2 × 2 ordered dithering and rings them with a one-pixel dark outline.
juce::Image quantiseSprite(const juce::Image& vector);

namespace retro
{
// Paints sprite `index` centred in `area` at the largest whole zoom that fits, over a flat shadow
// two sprite pixels right and down.
void drawSprite(juce::Graphics& g, int index, juce::Rectangle<int> area, juce::Colour shadowColour);
} // namespace retro
