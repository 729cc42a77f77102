#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace fmui
{
// A small screen sketching one operator's envelope from its parameters: attack to the peak,
// first decay to the sustain level, second decay, release. A schematic, not the chip's curve.
class EnvelopeView : public juce::Component, public juce::SettableTooltipClient
{
public:
    EnvelopeView(juce::AudioProcessorValueTreeState& state, int operatorIndex);
    ~EnvelopeView() override;

    void paint(juce::Graphics& g) override;

    // The corners of the sketch for the operator's current parameters in a view of this size.
    struct Shape
    {
        float xA, x1, x2, xR;
        float yB, yP, yS, yE;
    };
    static Shape shapeFor(float width, float height, float ar, float d1r, float d2r, float rr, float sl, float tl);

    bool carrier = false; // written by the editor's poll

    // Whether a parameter the sketch shows has changed since it was last painted.
    bool contentIsNew() const;

private:
    float read(const char* key) const;
    std::array<float, 6> readShown() const;

    std::array<float, 6> painted{-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f}; // no parameter is ever negative

    juce::AudioProcessorValueTreeState& state;
    int operatorIndex;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EnvelopeView)
};
} // namespace fmui
