#pragma once

#include "patches/patches.h"
#include "processor/KelvonFMProcessor.h"

// Between a sound from a patch file and the processor's parameters.
namespace patchmap
{
// The sound the parameters describe now, with the processor's name for it.
patches::Patch fromParameters(KelvonFMProcessor& processor);

// Sets every parameter the file carries, each in a gesture of its own so that hosts record the
// change (and undo it where they offer undo); what the file does not carry keeps its value. The
// sound then goes by the patch's name.
void applyToParameters(KelvonFMProcessor& processor, const patches::Patch& patch, patches::Fields carried);

// A file's voices, read by its extension; error is one line when the file cannot be used, and each
// warning one line about what the file holds that will not sound as it meant. A voice without a name
// of its own is named after the file.
struct Loaded
{
    std::vector<patches::Patch> voices;
    patches::Format format = patches::Format::tfi;
    std::string error;
    std::vector<std::string> warnings;
};
Loaded readFile(const juce::File& file);

// Writes the current sound in the format of the file's extension (TFI when it has none that is
// known), named after the file when the sound has no name; written whole or not at all.
std::string writeFile(KelvonFMProcessor& processor, const juce::File& file);
std::string writeFile(patches::Patch sound, const juce::File& file);

// The extensions a user can open, as a wildcard pattern for file choosers.
juce::String wildcard();
} // namespace patchmap
