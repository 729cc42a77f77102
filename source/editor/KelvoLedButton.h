#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An on/off switch drawn as a lamp: lit in the accent colour when on, a dim lamp that brightens
// under the mouse when off. Each click flips the toggle state.
class KelvoLedButton : public juce::Button
{
public:
    KelvoLedButton();
    ~KelvoLedButton() override;

    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KelvoLedButton)
};
