#pragma once

#include <juce_graphics/juce_graphics.h>

// Three accent colours that a look-and-feel installs for the whole program.
struct KelvoAccentTheme
{
    juce::Colour primary;
    juce::Colour secondary;
    juce::Colour secondarySoft;
};

// The palette of the lit-hardware style.
namespace KelvoColours
{
inline const juce::Colour background{0xff06070d};
inline const juce::Colour panel{0xff0d0f18};
inline const juce::Colour text{0xffc9d2e0};
inline const juce::Colour textMuted{0xff7a87a3};
inline const juce::Colour accentRec{0xffff5a36};
inline const juce::Colour trackFill{0xff11131a};

// One instance each for the whole program: every KelvoLookAndFeel constructor overwrites them with
// its theme, so the last one constructed decides the accents everywhere.
extern juce::Colour accentPrimary;
extern juce::Colour accentSecondary;
extern juce::Colour accentSecondarySoft;
} // namespace KelvoColours
