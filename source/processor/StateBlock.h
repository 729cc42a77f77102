#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

namespace stateblock
{
// The XML inside a saved state (the framework's binary block), or nullptr for anything else. A block
// whose text is not valid UTF-8 is refused before the framework's XML parser, which can spend minutes
// on such text; so is one with an element naming an attribute twice, which is not XML. rootTag is the
// state's root element ("PARAMS").
std::unique_ptr<juce::XmlElement> parse(const void* data, int sizeInBytes, const juce::String& rootTag);

// What a saved block restores: the tree to keep, holding each parameter's value as the parameter
// will hold it; the normalised value of each parameter given, in their order; and the program
// number. Nothing for a block that is refused, which changes nothing.
struct Restored
{
    juce::ValueTree tree;
    std::vector<float> normalised;
    int32_t program = 0;
};
std::optional<Restored> restore(const void* data, int sizeInBytes, const juce::String& rootTag,
                                const std::vector<juce::RangedAudioParameter*>& parameters);

// Console mode's parts ride beside the parameters in one child of the state: six PART children with
// each part's program, volume, output bits and the 50 values of its sound (named by parameter ID),
// and channel 3's mode. A state holds it once Console mode has been used.
inline const juce::Identifier consoleTag{"CONSOLE"};
inline const juce::Identifier partTag{"PART"};
// The drum kit, when it is not our own: a KIT child of SLOT children.
inline const juce::Identifier kitTag{"KIT"};
inline const juce::Identifier slotTag{"SLOT"};
// True when a state has no console child, or one that is whole: anything else refuses the state.
bool consoleIsWhole(const juce::ValueTree& state, const std::vector<juce::RangedAudioParameter*>& parameters);
// Mode and Part came after the first releases: left at Poly and part 1 with no console child, they
// are left out, so such a state is what those releases saved and read.
void leaveOutPolyDefaults(juce::ValueTree& state);

// The block a tree saves with the parameters' values written into it (a value already held, in
// whatever form, is left as it stands) and the program number: what the processor saves.
juce::MemoryBlock save(juce::ValueTree tree, const std::vector<juce::RangedAudioParameter*>& parameters,
                       int32_t program);
} // namespace stateblock
