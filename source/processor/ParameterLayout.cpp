/*
 * Builds the plug-in's parameters: first the settings that exist once, then the same eleven for
 * each operator, then mode and part. Each ID passes through pid, so they share one version hint.
 * createParameters makes the list, createParameterLayout hands it to the value tree state, and p
 * reads current values back by ID. The order of the push_back calls fixes the parameter indexes,
 * so an entry moved or inserted shifts those after it.
 */
#include "processor/KelvonFMProcessor.h"
#include "processor/ParameterIds.h"

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// JUCE uses the hint to order Audio Unit parameters: one added in a later release takes a higher
// number, so that the existing ones keep their places.
constexpr int versionHint = 1;

juce::ParameterID pid(const juce::String& id)
{
    return {id, versionHint};
}

std::unique_ptr<juce::AudioParameterInt> intParameter(const juce::String& id, const juce::String& name, int minimum,
                                                      int maximum, int defaultValue)
{
    return std::make_unique<juce::AudioParameterInt>(pid(id), name, minimum, maximum, defaultValue);
}

std::unique_ptr<juce::AudioParameterChoice> choiceParameter(const juce::String& id, const juce::String& name,
                                                            const juce::StringArray& choices, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice>(pid(id), name, choices, defaultIndex);
}

std::unique_ptr<juce::AudioParameterBool> boolParameter(const juce::String& id, const juce::String& name,
                                                        bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool>(pid(id), name, defaultValue);
}
} // namespace

std::vector<std::unique_ptr<juce::RangedAudioParameter>> createParameters()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> list;

    list.push_back(choiceParameter("alg", "Algorithm", {"1", "2", "3", "4", "5", "6", "7", "8"}, 4));
    list.push_back(intParameter("fb", "Feedback", 0, 7, 4));
    list.push_back(boolParameter("lfoOn", "LFO on", false));
    list.push_back(
        choiceParameter("lfoFreq", "LFO rate",
                        {"3.98 Hz", "5.56 Hz", "6.02 Hz", "6.37 Hz", "6.88 Hz", "9.63 Hz", "48.1 Hz", "72.2 Hz"}, 0));
    list.push_back(intParameter("ams", "Tremolo depth (AMS)", 0, 3, 0));
    list.push_back(intParameter("pms", "Vibrato depth (PMS)", 0, 7, 0));
    list.push_back(boolParameter("ladder", "DAC distortion (MD1)", true));
    // A skew of 1 keeps the range linear in dB, so the default of 9 dB is (9 + 24) / 42, about
    // 0.79, in normalised form.
    list.push_back(std::make_unique<juce::AudioParameterFloat>(
        pid("gain"), "Output", juce::NormalisableRange<float>(-24.0f, 18.0f, 0.1f, 1.0f), 9.0f,
        juce::AudioParameterFloatAttributes().withLabel("dB")));
    list.push_back(intParameter("bendRange", "Pitch bend range", 0, 12, 2));

    // A choice parameter's plain value is the position in its list, so "-1" is 5 and not a
    // negative number.
    const juce::StringArray detuneChoices{"0", "+1", "+2", "+3", "-0", "-1", "-2", "-3"};
    const juce::StringArray ssgChoices{"off", "\\\\\\\\", "\\___", "\\/\\/", "\\---", "////", "/---", "/\\/\\", "/___"};

    // Nine parameters come before this loop, so operator i starts at index 9 + 11 * i: op2_ar is
    // 20.
    for (int i = 0; i < params::numOperators; ++i)
    {
        const auto prefix = "Op" + juce::String(i + 1) + " ";
        list.push_back(intParameter(opId(i, "ar"), prefix + "Attack", 0, 31, 31));
        list.push_back(intParameter(opId(i, "d1r"), prefix + "Decay 1", 0, 31, 0));
        list.push_back(intParameter(opId(i, "sl"), prefix + "Sustain level", 0, 15, 0));
        list.push_back(intParameter(opId(i, "d2r"), prefix + "Decay 2", 0, 31, 0));
        list.push_back(intParameter(opId(i, "rr"), prefix + "Release", 0, 15, 8));
        // Only operator 4 starts at full level; the others start at 127, the quiet end.
        list.push_back(intParameter(opId(i, "tl"), prefix + "Level (0 = loud)", 0, 127, i + 1 == 4 ? 0 : 127));
        list.push_back(intParameter(opId(i, "ks"), prefix + "Key scale", 0, 3, 0));
        list.push_back(intParameter(opId(i, "mul"), prefix + "Multiple", 0, 15, 1));
        list.push_back(choiceParameter(opId(i, "dt"), prefix + "Detune", detuneChoices, 0));
        list.push_back(boolParameter(opId(i, "am"), prefix + "AM on", false));
        list.push_back(choiceParameter(opId(i, "ssg"), prefix + "SSG-EG", ssgChoices, 0));
    }

    list.push_back(choiceParameter(params::modeId, "Mode", {"Poly", "Console"}, 0));
    list.push_back(intParameter(params::partId, "Part", 1, 6, 1));
    return list;
}

juce::AudioProcessorValueTreeState::ParameterLayout KelvonFMProcessor::createParameterLayout()
{
    auto list = createParameters();
    return {list.begin(), list.end()};
}

// Gives the plain value, not the 0 to 1 form: 9 for the default gain, a list position for a
// choice. The ID must be one that createParameters registers, since the lookup gives null for
// others.
float KelvonFMProcessor::p(const juce::String& id) const
{
    return parameterState.getRawParameterValue(id)->load(std::memory_order_relaxed);
}
