#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KelvoLookAndFeel;

namespace fmui
{
// How the four operators of one algorithm connect, for drawing and for the carrier labels.
struct AlgorithmShape
{
    struct Position
    {
        float x, y; // columns 0..3, rows 0..1 (0.5 = between)
    };
    struct Edge
    {
        int32_t from, to; // operator indices 0..3, modulator -> modulated
    };

    Position pos[4];
    Edge edges[3];
    int32_t edgeCount;
    uint8_t carrier[4]; // non-zero when the operator's output is heard
};

extern const AlgorithmShape shapes[8];

// Eight clickable cells, one per algorithm, each with its connection diagram; the highlighted cell
// follows the "alg" parameter however it changes.
class AlgorithmSelector : public juce::Component, public juce::SettableTooltipClient
{
public:
    AlgorithmSelector(juce::RangedAudioParameter& algParameter, const KelvoLookAndFeel& lookAndFeel);
    ~AlgorithmSelector() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

    // The algorithm whose full cell holds this point, or -1.
    int cellAt(juce::Point<float> position) const;

    int selected = 0;

    // Whether the blinking marker has changed since the selector was last painted (a new selection
    // repaints at once).
    bool contentIsNew() const;

private:
    static bool markerOnNow();
    bool paintedMarkerOn = false;

    const KelvoLookAndFeel& lookAndFeel;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AlgorithmSelector)
};
} // namespace fmui
