#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Rack-hardware details painted straight into a Graphics; nothing here keeps state.
namespace KelvoChrome
{
// One handle centred on each vertical edge, so only its inner half shows on a component's own bounds.
void paintRackHandles(juce::Graphics& g, juce::Rectangle<float> area);

// A 13 x 13 screw head in each corner, `inset` pixels in from both edges.
void paintCornerScrews(juce::Graphics& g, juce::Rectangle<float> area, float inset);

// A round lamp lit in `colour`, with a thin halo just outside it.
void paintLed(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);

// Brushed dark metal with an edge and a top highlight.
void paintChassisBackground(juce::Graphics& g, juce::Rectangle<float> area, float cornerSize);

// A recessed panel, tinted with the accent while `active`.
void paintCompartment(juce::Graphics& g, juce::Rectangle<float> area, bool active, float cornerSize);
} // namespace KelvoChrome
