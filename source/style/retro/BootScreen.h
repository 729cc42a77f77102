#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace retro
{
// The two-second console start-up splash shown over the editor the first time it opens in a run.
// It hides itself when it ends or is clicked; the owner deletes it afterwards.
class BootScreen : public juce::Component, public juce::Timer
{
public:
    explicit BootScreen(juce::Image logo);
    ~BootScreen() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void timerCallback() override;

    // paint() and timerCallback() at a given time since construction, so any moment can be replayed.
    void paintAt(juce::Graphics& g, double elapsedMs) const;
    void advanceTo(double elapsedMs);

    std::function<void()> onDone;

    // True once any splash has ended: later editors in the same run skip it.
    static inline bool alreadyShown = false;

    static constexpr double durationMs = 2000.0;
    static constexpr int timerIntervalMs = 16;

private:
    double elapsedMs() const;
    void finish();

    juce::Image logoImage;
    double startMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BootScreen)
};
} // namespace retro
