#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace retro
{
// A full-window preset browser drawn as a shelf of game cartridges, one per sound family. Clicking a
// cartridge lists its sounds; clicking a sound picks it and leaves the list open for auditioning.
class CartridgeShelf : public juce::Component, public juce::Timer
{
public:
    struct Family
    {
        juce::String name;
        juce::Array<int> programs; // program numbers in table order
        juce::StringArray names;   // parallel to programs
    };

    // What the mouse is over, besides a family index (shelf view) or soundHover + k (family view).
    static constexpr int noHover = -1;
    static constexpr int backLinkHover = -2;
    static constexpr int closeHover = -100;
    static constexpr int soundHover = 1000;

    static constexpr int bounceIntervalMs = 33;

    CartridgeShelf(juce::Array<Family> families, std::function<void(int)> onPick);
    ~CartridgeShelf() override;

    // The cartridge of family i in the current view; empty in the family view for all but the open one.
    juce::Rectangle<int> boxRect(int i) const;
    // Row 0 is the back link, row k + 1 the k-th sound of the open family.
    juce::Rectangle<int> itemRect(int row) const;

    int getOpenFamily() const noexcept { return openFamily; }
    int getHover() const noexcept { return hover; }

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    void resized() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void timerCallback() override;

    // paint() with the bounce of a hovered cartridge taken at the given millisecond counter.
    void paintAt(juce::Graphics& g, double nowMs) const;

    std::function<void()> onClose;

private:
    juce::Array<Family> families;
    std::function<void(int)> onPick;
    int openFamily = -1;
    int hover = noHover;

public:
    // The program to mark as selected; the owner sets it before showing the shelf, and every pick updates it.
    int current = -1;

private:
    int contentWidth() const;
    int contentHeight() const;
    int listLeft() const;
    void showShelf();
    void paintCartridge(juce::Graphics& g, int i, double nowMs) const;
    void paintList(juce::Graphics& g) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CartridgeShelf)
};
} // namespace retro
