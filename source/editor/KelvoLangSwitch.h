#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The two-segment EN | ES switch; the active language's segment is lit. What a click does is set
// by its owner through onClick.
class KelvoLangSwitch : public juce::Button
{
public:
    KelvoLangSwitch();
    ~KelvoLangSwitch() override;

    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    int language = 0; // 0 English, 1 Spanish

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KelvoLangSwitch)
};
