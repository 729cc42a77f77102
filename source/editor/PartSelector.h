#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KelvonFMProcessor;

namespace fmui
{
// POLY | 1 2 3 4 5 6 | CH3 SP | DAC, in pixel text: the mode, the part the knobs edit in Console mode,
// whether MIDI channels 11-13 play channel 3's extra operators, and whether part 6 plays the drum kit.
class PartSelector : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int numCells = 9; // POLY, the six parts, the channel-3 switch, the drum switch
    static constexpr int specialCell = 7;
    static constexpr int drumCell = 8;

    explicit PartSelector(KelvonFMProcessor& processor);
    ~PartSelector() override;

    juce::Rectangle<int> cellBounds(int cell) const;
    // The lit cell: 0 for Poly mode, else the part chosen for editing.
    int selectedCell() const;
    bool specialIsOn() const;
    bool drumsAreOn() const;
    // What the next paint would show differs from the last one.
    bool contentIsNew() const;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;

private:
    void setParameter(const char* id, float plain);

    KelvonFMProcessor& processor;
    int paintedSelection = -1;
    bool paintedSpecial = false;
    bool paintedDrums = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PartSelector)
};
} // namespace fmui
