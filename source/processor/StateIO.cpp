#include "processor/KelvonFMProcessor.h"

void KelvonFMProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // copyState flushes the parameter values and copies the tree under the state's own lock.
    auto copy = parameterState.copyState();
    copy.setProperty("program", currentProgram.load(std::memory_order_relaxed), nullptr);

    if (auto xml = copy.createXml())
        copyXmlToBinary(*xml, destData);
}

namespace
{
// A value that is not a finite number would reach the audio path as NaN or infinity (the range
// clamp lets NaN through); such a child is dropped so the parameter takes its default instead.
// The framework binds a parameter to a child of any tag that carries its id, so every tag counts.
void dropNonFiniteValues(juce::ValueTree& tree)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto child = tree.getChild(i);
        if (!child.hasProperty("value"))
            continue;
        const double d = child.getProperty("value");
        if (!std::isfinite(d))
            tree.removeChild(i, nullptr);
    }
}

// The program number as a whole number, read without the framework's overflowing digit loop:
// absent or unreadable gives 0, and digits past the 32-bit range saturate.
int32_t programNumber(const juce::var& property)
{
    if (!property.isString())
    {
        const double d = property;
        return std::isfinite(d) ? static_cast<int32_t>(juce::jlimit<double>(INT32_MIN, INT32_MAX, d)) : 0;
    }

    const auto text = property.toString().trimStart();
    auto t = text.getCharPointer();
    const bool negative = *t == '-';
    if (*t == '-' || *t == '+')
        ++t;
    juce::int64 v = 0;
    while (t.isDigit() && v <= INT32_MAX)
        v = v * 10 + (t.getAndAdvance() - '0');
    v = negative ? -v : v;
    return static_cast<int32_t>(juce::jlimit<juce::int64>(INT32_MIN, INT32_MAX, v));
}

// The normalised value a tree gives a parameter: from the last child carrying its id, whatever the
// tag (the framework binds that one), or the default when no such child has a value.
float storedNormalisedValue(const juce::ValueTree& tree, const juce::RangedAudioParameter& parameter)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto child = tree.getChild(i);
        if (child.getProperty("id").toString() != parameter.paramID)
            continue;
        const auto& value = child.getProperty("value");
        return value.isVoid() ? parameter.getDefaultValue() : parameter.convertTo0to1(static_cast<float>(value));
    }
    return parameter.getDefaultValue();
}
} // namespace

void KelvonFMProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(parameterState.state.getType()))
        return;

    auto tree = juce::ValueTree::fromXml(*xml);
    if (!tree.isValid())
        return;
    dropNonFiniteValues(tree);

    currentProgram.store(programNumber(tree.getProperty("program", 0)), std::memory_order_relaxed);

    // Read before replaceState, which adds children for missing parameters to this same tree.
    std::vector<std::pair<juce::RangedAudioParameter*, float>> targets;
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            targets.emplace_back(ranged, storedNormalisedValue(tree, *ranged));

    parameterState.replaceState(tree); // takes the state's own lock

    // replaceState pushes a stored value only when it differs from the plain value last seen, so a
    // switch a host left between its steps (0.4 reads as off) would keep that in-between value.
    for (const auto& [parameter, target] : targets)
        if (!juce::exactlyEqual(parameter->getValue(), target))
            parameter->setValueNotifyingHost(target);
}
