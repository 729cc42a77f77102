/*
 * Starting accents, in force until a KelvoLookAndFeel constructor overwrites them.
 */
#include "style/KelvoColours.h"

namespace KelvoColours
{
juce::Colour accentPrimary{0xffa6f0ff};
juce::Colour accentSecondary{0xff3d7bff};
juce::Colour accentSecondarySoft{0xff7fa8ff};
} // namespace KelvoColours
