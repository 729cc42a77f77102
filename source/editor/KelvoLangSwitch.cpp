/*
 * Draws the two language labels side by side and lights the one that the language field names. A
 * click changes nothing here: the owner's onClick sets the field and asks for a repaint.
 */
#include "editor/KelvoLangSwitch.h"

#include "style/KelvoLookAndFeel.h"

KelvoLangSwitch::KelvoLangSwitch()
    : juce::Button("language")
{
    // The state is kept in language, so the button's own toggle state stays out of use.
    setClickingTogglesState(false);
}

KelvoLangSwitch::~KelvoLangSwitch() = default;

void KelvoLangSwitch::paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto W = static_cast<float>(juce::jmax(0, getWidth() - 2));
    const auto H = static_cast<float>(juce::jmax(0, getHeight() - 2));

    auto body = KelvoColours::panel;
    if (shouldDrawButtonAsHighlighted)
        body = body.brighter(0.15f);
    g.setColour(body);
    g.fillRoundedRectangle(1.0f, 1.0f, W, H, 4.0f);

    // Under another look-and-feel the cast gives null and a plain font is used.
    if (auto* kelvo = dynamic_cast<KelvoLookAndFeel*>(&getLookAndFeel()))
        g.setFont(kelvo->monoFont(13.0f));
    else
        g.setFont(juce::Font(juce::FontOptions(12.0f)));

    const float half = juce::jmin(W, W * 0.5f);
    // The lit box sits 1.5 pixels inside its half. A switch 60 wide has halves of 29: EN is lit
    // from 2.5 to 28.5, ES from 31.5 to 57.5.
    const auto segment =
        [&](const char* label, juce::Rectangle<float> textArea, juce::Rectangle<float> lit, bool active)
    {
        if (active)
        {
            g.setColour(KelvoColours::accentPrimary.withAlpha(0.22f));
            g.fillRoundedRectangle(lit, 3.0f);
        }
        g.setColour(active ? KelvoColours::accentPrimary : KelvoColours::textMuted);
        g.drawText(label, textArea, juce::Justification::centred, true);
    };

    segment("EN", {1.0f, 1.0f, half, H}, {2.5f, 2.5f, juce::jmax(0.0f, half - 3.0f), juce::jmax(0.0f, H - 3.0f)},
            language == 0);
    segment("ES", {1.0f + half, 1.0f, W - half, H},
            {1.0f + half + 1.5f, 2.5f, juce::jmax(0.0f, W - half - 3.0f), juce::jmax(0.0f, H - 3.0f)}, language == 1);

    g.setColour(KelvoColours::textMuted.withAlpha(0.55f));
    g.drawRoundedRectangle(1.0f, 1.0f, W, H, 4.0f, 1.0f);
}
