#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class KelvonFMProcessor;
class KelvoLookAndFeel;

namespace fmui
{
// A green terminal screen listing, in hexadecimal, the bytes last written to the registers of the
// channel the knobs edit: channel 1 in Poly mode, the chosen part's in Console mode.
class RegisterView : public juce::Component, public juce::SettableTooltipClient
{
public:
    RegisterView(KelvonFMProcessor& processor, const KelvoLookAndFeel& lookAndFeel);
    ~RegisterView() override;

    void paint(juce::Graphics& g) override;

    // The ten rows as (left, right) texts, from the register mirror as it stands.
    std::vector<std::pair<juce::String, juce::String>> rowTexts() const;

    // Whether a register the screen shows has changed since it was last painted.
    bool contentIsNew() const;

private:
    static constexpr int numShown = 32; // the bytes, then the channel
    std::array<int, numShown> readShown() const;

    std::array<int, numShown> painted;
    KelvonFMProcessor& processor;
    const KelvoLookAndFeel& lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RegisterView)
};
} // namespace fmui
