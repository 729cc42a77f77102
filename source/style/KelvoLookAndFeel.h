#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "style/KelvoColours.h"

// The dark lit-hardware look of the standard controls: vertical faders with a metal thumb, knobs
// with a lit arc, flat panels for combo boxes and buttons, a pulsing REC lamp and framed tooltips.
class KelvoLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // Installs the theme's accents program-wide (see KelvoColours).
    explicit KelvoLookAndFeel(const KelvoAccentTheme& theme);
    ~KelvoLookAndFeel() override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    juce::Font getLabelFont(juce::Label& label) override;
    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) override;

    // Chakra Petch, for captions and labels.
    juce::Font displayFont(float height, bool bold) const;
    // VT323, the terminal face for values, buttons and combo boxes.
    juce::Font monoFont(float height) const;

protected:
    // Null when the embedded data cannot be read; the fonts then fall back to the default face.
    juce::Typeface::Ptr regularTypeface;
    juce::Typeface::Ptr boldTypeface;
    juce::Typeface::Ptr monoTypeface;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KelvoLookAndFeel)
};
