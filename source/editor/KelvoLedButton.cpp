/*
 * Paints the lamp from the toggle state, which JUCE flips on a click; hovering changes the
 * brightness just while it is off, and the pressed state is ignored.
 */
#include "editor/KelvoLedButton.h"

#include "style/KelvoChrome.h"
#include "style/KelvoColours.h"

KelvoLedButton::KelvoLedButton()
    : juce::Button({})
{
    setClickingTogglesState(true);
}

KelvoLedButton::~KelvoLedButton() = default;

void KelvoLedButton::paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto colour = getToggleState()
                            ? KelvoColours::accentPrimary
                            : KelvoColours::textMuted.withAlpha(shouldDrawButtonAsHighlighted ? 0.6f : 0.35f);
    KelvoChrome::paintLed(g, getLocalBounds().toFloat(), colour);
}
