#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace testing_support
{
// The state block a processor saves now.
inline juce::MemoryBlock stateOf(juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

// Every parameter's normalised value, in the processor's order.
inline std::vector<float> valuesOf(juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back(parameter->getValue());
    return values;
}
} // namespace testing_support
