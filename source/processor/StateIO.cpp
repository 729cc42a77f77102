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
    parameterState.replaceState(tree); // takes the state's own lock
}
