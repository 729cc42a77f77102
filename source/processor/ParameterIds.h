#pragma once

#include "engine/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace
{
// "op" + operator number + "_" + key, from a zero-based operator index: opId (0, "ar") is "op1_ar".
// Every place that names an operator parameter forms the ID here.
inline juce::String opId(int operatorIndex, const char* key)
{
    return "op" + juce::String(operatorIndex + 1) + "_" + key;
}
} // namespace

// The 53 parameters in host order, each at its params::indexOf index: the processor's layout, and
// what the tools hold when they read and write sounds without a processor.
std::vector<std::unique_ptr<juce::RangedAudioParameter>> createParameters();
