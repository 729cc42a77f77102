#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace retro
{
// A black panel with a faint white line grid centred in it.
void paintGrid(juce::Graphics& g, juce::Rectangle<float> area, float spacing, float cornerSize);

// Scanlines, vignette and glare of a cathode-ray screen over the area.
void paintCrt(juce::Graphics& g, juce::Rectangle<float> area, float cornerSize);
} // namespace retro
