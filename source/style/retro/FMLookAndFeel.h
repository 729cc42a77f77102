/*
 * Overrides the JUCE drawing hooks for buttons, popup menus, combo boxes and labels, and leaves
 * sliders, toggle buttons and tooltips to the base class. It adds no state of its own, so each
 * hook depends just on its arguments. As with any JUCE look-and-feel, an instance must outlive the
 * components that use it.
 */
#pragma once

#include "style/KelvoLookAndFeel.h"

namespace retro
{
// The editor's look: KelvoLookAndFeel with an orange accent, whose buttons, combo boxes, menus and
// value labels become pixel text in black outlined boxes, like a console menu.
class FMLookAndFeel : public KelvoLookAndFeel
{
public:
    FMLookAndFeel();
    ~FMLookAndFeel() override;

    // Paints the face and rim only; the caption comes separately through drawButtonText.
    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area,
                                    const juce::String& sectionName) override;
    // Must agree with the scale and margins in drawPopupMenuItem, or menu text would be cut off.
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                   int& idealWidth, int& idealHeight) override;
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    // Restyles just the labels inside sliders and combo boxes, and not while they are being
    // edited.
    void drawLabel(juce::Graphics& g, juce::Label& label) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FMLookAndFeel)
};
} // namespace retro
