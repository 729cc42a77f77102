#include "processor/KelvonFMProcessor.h"
#include "processor/StateBlock.h"

#include <algorithm>
#include <vector>

namespace
{
// Strict UTF-8 up to the first zero byte: every sequence complete and shortest, no surrogates. The
// framework's own check lets a sequence cut off at the end through, and its XML parser then reads
// past the end of the text.
bool isStrictUtf8(const uint8_t* text, size_t size)
{
    for (size_t i = 0; i < size;)
    {
        const uint8_t lead = text[i];
        if (lead == 0)
            return true;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        size_t extra = 0;
        uint8_t low = 0x80, high = 0xBF; // the allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF)
            extra = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            extra = 2;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            extra = 3;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        else
            return false;
        if (i + extra >= size)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            const uint8_t c = text[i + k];
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
                return false;
        }
        i += extra + 1;
    }
    return true;
}

// XML forbids naming an attribute twice in one element, and the framework's tree reads the first
// such value but saves the last, so a restored state would not restore the same again.
bool namesEachAttributeOnce(const juce::XmlElement& root)
{
    std::vector<const juce::XmlElement*> pending{&root};
    std::vector<juce::String> names;
    while (!pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();
        names.clear();
        for (int i = 0; i < element->getNumAttributes(); ++i)
            names.push_back(element->getAttributeName(i));
        std::sort(names.begin(), names.end());
        if (std::adjacent_find(names.begin(), names.end()) != names.end())
            return false;
        for (const auto* child : element->getChildIterator())
            pending.push_back(child);
    }
    return true;
}
} // namespace

std::unique_ptr<juce::XmlElement> stateblock::parse(const void* data, int sizeInBytes, const juce::String& rootTag)
{
    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;
    // Exactly the text the framework will parse: as long as the block says, within the block.
    const auto* bytes = static_cast<const uint8_t*>(data);
    const auto declared = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4));
    const int length = juce::jmin(sizeInBytes - 8, declared);
    if (length > 0 && !isStrictUtf8(bytes + 8, static_cast<size_t>(length)))
        return nullptr;
    auto xml = juce::AudioProcessor::getXmlFromBinary(data, sizeInBytes);
    return xml != nullptr && xml->hasTagName(rootTag) && namesEachAttributeOnce(*xml) ? std::move(xml) : nullptr;
}

void KelvonFMProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // A program change from MIDI not yet announced would otherwise be missing from the saved tree.
    if (juce::MessageManager::existsAndIsCurrentThread())
        announceProgramChange();
    // copyState flushes the parameter values and copies the tree under the state's own lock.
    auto copy = parameterState.copyState();
    copy.setProperty("program", currentProgram.load(std::memory_order_relaxed), nullptr);
    writeConsoleState(copy);
    writeKitState(copy);
    stateblock::leaveOutPolyDefaults(copy);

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

// The last child carrying this id, whatever the tag: the one the framework binds the parameter to.
juce::ValueTree lastChildWithId(const juce::ValueTree& tree, const juce::String& id)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild(i).getProperty("id").toString() == id)
            return tree.getChild(i);
    return {};
}

// The normalised value a tree gives a parameter: from its bound child, or the default when that
// child is missing or has no value.
float storedNormalisedValue(const juce::ValueTree& tree, const juce::RangedAudioParameter& parameter)
{
    const auto& value = lastChildWithId(tree, parameter.paramID).getProperty("value");
    return value.isVoid() ? parameter.getDefaultValue() : parameter.convertTo0to1(static_cast<float>(value));
}
} // namespace

std::optional<stateblock::Restored> stateblock::restore(const void* data, int sizeInBytes, const juce::String& rootTag,
                                                        const std::vector<juce::RangedAudioParameter*>& parameters)
{
    const auto xml = parse(data, sizeInBytes, rootTag);
    if (xml == nullptr)
        return std::nullopt;

    auto tree = juce::ValueTree::fromXml(*xml);
    if (!tree.isValid())
        return std::nullopt;
    dropNonFiniteValues(tree);

    if (!consoleIsWhole(tree, parameters))
        return std::nullopt;

    Restored restored;
    restored.program = programNumber(tree.getProperty("program", 0));

    // Read before the children are completed below, which adds children for missing parameters.
    for (const auto* parameter : parameters)
        restored.normalised.push_back(storedNormalisedValue(tree, *parameter));

    // Each parameter's value goes into the tree, so the state saved next holds every value: the
    // framework adds a missing child without one and writes a value only once it changes.
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto* parameter = parameters[i];
        const auto target = restored.normalised[i];
        auto child = lastChildWithId(tree, parameter->paramID);
        if (!child.isValid())
        {
            child = juce::ValueTree("PARAM");
            child.setProperty("id", parameter->paramID, nullptr);
            tree.appendChild(child, nullptr);
        }
        if (!child.hasProperty("value"))
            child.setProperty("value", parameter->convertFrom0to1(target), nullptr);
        else if (const auto held = parameter->convertFrom0to1(target);
                 !juce::exactlyEqual(static_cast<float>(child.getProperty("value")), held))
        {
            // A value outside the range or between steps reaches the parameter clamped and snapped;
            // the framework writes that back only if the parameter changes, which depends on what
            // it held before, so the tree takes it here.
            child.setProperty("value", held, nullptr);
        }
    }
    restored.tree = tree;
    return restored;
}

namespace
{
bool isWholeNumberIn(const juce::var& value, double low, double high)
{
    if (!value.isInt() && !value.isInt64() && !value.isDouble() && !value.isString())
        return false;
    const auto text = value.toString().trim();
    if (text.isEmpty() || !text.containsOnly("-+0123456789."))
        return false;
    const double d = text.getDoubleValue();
    return std::isfinite(d) && juce::exactlyEqual(d, std::floor(d)) && d >= low && d <= high;
}

bool isSoundParameter(int index)
{
    return index < params::numParameters && index != params::indexOf(params::ladder) &&
           index != params::indexOf(params::gain) && index != params::indexOf(params::bendRange);
}
} // namespace

bool stateblock::consoleIsWhole(const juce::ValueTree& state,
                                const std::vector<juce::RangedAudioParameter*>& parameters)
{
    int consoles = 0;
    for (const auto& child : state)
        consoles += child.hasType(consoleTag) ? 1 : 0;
    if (consoles == 0)
        return true;
    const auto console = state.getChildWithName(consoleTag);
    if (consoles != 1 || console.getNumChildren() != 6 || !isWholeNumberIn(console.getProperty("special", 0), 0, 1) ||
        !isWholeNumberIn(console.getProperty("drums", 0), 0, 1))
        return false;
    for (const auto& part : console)
    {
        if (!part.hasType(partTag) || !isWholeNumberIn(part.getProperty("program"), INT32_MIN, INT32_MAX) ||
            !isWholeNumberIn(part.getProperty("volume"), 0, 127) || !isWholeNumberIn(part.getProperty("stereo"), 0, 3))
            return false;
        for (int i = 0; i < static_cast<int>(parameters.size()); ++i)
            if (isSoundParameter(i))
            {
                const auto& range = parameters[(size_t)i]->getNormalisableRange();
                if (!isWholeNumberIn(part.getProperty(parameters[(size_t)i]->paramID), range.start, range.end))
                    return false;
            }
    }
    return true;
}

void stateblock::leaveOutPolyDefaults(juce::ValueTree& state)
{
    if (state.getChildWithName(consoleTag).isValid())
        return;
    const auto mode = lastChildWithId(state, params::modeId);
    const auto part = lastChildWithId(state, params::partId);
    if (mode.isValid() && part.isValid() && static_cast<float>(mode.getProperty("value")) < 0.5f &&
        juce::exactlyEqual(static_cast<float>(part.getProperty("value")), 1.0f))
    {
        state.removeChild(mode, nullptr);
        state.removeChild(part, nullptr);
    }
}

void KelvonFMProcessor::writeConsoleState(juce::ValueTree& state) const
{
    if (!consoleStarted.load(std::memory_order_acquire))
        return;
    juce::ValueTree console(stateblock::consoleTag);
    console.setProperty("special", channel3Special.load(std::memory_order_relaxed) ? 1 : 0, nullptr);
    console.setProperty("drums", drumPart.load(std::memory_order_relaxed) ? 1 : 0, nullptr);
    for (const auto& stored : partStore)
    {
        juce::ValueTree part(stateblock::partTag);
        part.setProperty("program", stored.program.load(std::memory_order_relaxed), nullptr);
        part.setProperty("volume", stored.volume.load(std::memory_order_relaxed), nullptr);
        part.setProperty("stereo", stored.stereo.load(std::memory_order_relaxed), nullptr);
        for (int i = 0; i < params::numParameters; ++i)
            if (isSoundParameter(i))
                part.setProperty(refs[(size_t)i].parameter->paramID,
                                 juce::roundToInt(stored.values[(size_t)i].load(std::memory_order_relaxed)), nullptr);
        console.appendChild(part, nullptr);
    }
    state.appendChild(console, nullptr);
}

bool KelvonFMProcessor::readConsoleState(const juce::ValueTree& state)
{
    const auto console = state.getChildWithName(stateblock::consoleTag);
    if (!console.isValid())
    {
        consoleStarted.store(false, std::memory_order_release);
        return true;
    }
    if (!stateblock::consoleIsWhole(state, rangedParameters()))
        return false;
    for (int p = 0; p < engine::Engine::maxParts; ++p)
    {
        const auto part = console.getChild(p);
        auto& stored = partStore[(size_t)p];
        stored.program.store(static_cast<int32_t>(part.getProperty("program").toString().getLargeIntValue()),
                             std::memory_order_relaxed);
        stored.volume.store(part.getProperty("volume").toString().getIntValue(), std::memory_order_relaxed);
        stored.stereo.store(part.getProperty("stereo").toString().getIntValue(), std::memory_order_relaxed);
        for (int i = 0; i < params::numParameters; ++i)
            if (isSoundParameter(i))
                stored.values[(size_t)i].store(
                    static_cast<float>(part.getProperty(refs[(size_t)i].parameter->paramID).toString().getIntValue()),
                    std::memory_order_relaxed);
    }
    channel3Special.store(console.getProperty("special").toString().getIntValue() != 0, std::memory_order_relaxed);
    drumPart.store(console.getProperty("drums", 0).toString().getIntValue() != 0, std::memory_order_relaxed);
    consoleStarted.store(true, std::memory_order_release);
    consoleToApply.store(true, std::memory_order_release);
    return true;
}

// The kit rides in a KIT child only when it is not our own: sixteen SLOT children at most, each with
// its index, name, key, level, pitch and the sample as base64.
void KelvonFMProcessor::writeKitState(juce::ValueTree& state) const
{
    const std::lock_guard<std::mutex> lock(kitLock);
    if (latestKitIsDefault)
        return;
    juce::ValueTree kitTree(stateblock::kitTag);
    for (int i = 0; i < drums::numSlots; ++i)
    {
        const auto& slot = latestKit->slots[(size_t)i];
        if (slot.name.empty() && slot.sample.empty() && slot.key < 0)
            continue;
        juce::ValueTree s(stateblock::slotTag);
        s.setProperty("index", i, nullptr);
        s.setProperty("name", juce::String::fromUTF8(slot.name.c_str()), nullptr);
        s.setProperty("key", slot.key, nullptr);
        s.setProperty("level", slot.level, nullptr);
        s.setProperty("pitch", slot.pitch, nullptr);
        s.setProperty("sample", juce::Base64::toBase64(slot.sample.data(), slot.sample.size()), nullptr);
        kitTree.appendChild(s, nullptr);
    }
    state.appendChild(kitTree, nullptr);
}

// Nothing for a kit that is not whole: a slot out of range or twice, a field missing or out of
// range, a sample that is not base64 or longer than a slot holds.
std::optional<drums::Kit> KelvonFMProcessor::readKitState(const juce::ValueTree& state) const
{
    int kitChildren = 0;
    for (const auto& child : state)
        kitChildren += child.hasType(stateblock::kitTag) ? 1 : 0;
    if (kitChildren != 1)
        return std::nullopt;
    drums::Kit read;
    std::array<bool, drums::numSlots> seen{};
    for (const auto& s : state.getChildWithName(stateblock::kitTag))
    {
        if (!s.hasType(stateblock::slotTag) || !isWholeNumberIn(s.getProperty("index"), 0, drums::numSlots - 1) ||
            !isWholeNumberIn(s.getProperty("key"), -1, 127) || !isWholeNumberIn(s.getProperty("level"), 0, 127) ||
            !isWholeNumberIn(s.getProperty("pitch"), -drums::maxPitch, drums::maxPitch) || !s.hasProperty("name") ||
            !s.hasProperty("sample"))
            return std::nullopt;
        const int index = s.getProperty("index").toString().getIntValue();
        if (seen[(size_t)index])
            return std::nullopt;
        seen[(size_t)index] = true;
        // Its length is checked before decoding, so a huge attribute costs no more than it weighs.
        const auto text = s.getProperty("sample").toString();
        juce::MemoryOutputStream sample;
        if (static_cast<size_t>(text.length()) > (drums::maxSampleBytes + 2) / 3 * 4 ||
            !juce::Base64::convertFromBase64(sample, text) || sample.getDataSize() > drums::maxSampleBytes)
            return std::nullopt;
        auto& slot = read.slots[(size_t)index];
        slot.name = s.getProperty("name").toString().toStdString();
        slot.key = s.getProperty("key").toString().getIntValue();
        slot.level = s.getProperty("level").toString().getIntValue();
        slot.pitch = s.getProperty("pitch").toString().getIntValue();
        const auto* bytes = static_cast<const uint8_t*>(sample.getData());
        slot.sample.assign(bytes, bytes + sample.getDataSize());
    }
    return read;
}

juce::MemoryBlock stateblock::save(juce::ValueTree tree, const std::vector<juce::RangedAudioParameter*>& parameters,
                                   int32_t program)
{
    // The framework adds a missing parameter's child in the order of the IDs, so a fresh state lists
    // them so; a restored tree keeps its own order.
    auto byId = parameters;
    std::sort(byId.begin(), byId.end(), [](const auto* a, const auto* b) { return a->paramID < b->paramID; });
    for (const auto* parameter : byId)
    {
        const auto plain = parameter->convertFrom0to1(parameter->getValue());
        auto child = lastChildWithId(tree, parameter->paramID);
        if (!child.isValid())
        {
            child = juce::ValueTree("PARAM");
            child.setProperty("id", parameter->paramID, nullptr);
            tree.appendChild(child, nullptr);
        }
        if (!child.hasProperty("value") || !juce::exactlyEqual(static_cast<float>(child.getProperty("value")), plain))
            child.setProperty("value", plain, nullptr);
    }
    tree.setProperty("program", program, nullptr);
    leaveOutPolyDefaults(tree);
    juce::MemoryBlock block;
    if (auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, block);
    return block;
}

void KelvonFMProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    restoreState(data, sizeInBytes);
}

bool KelvonFMProcessor::restoreState(const void* data, int sizeInBytes)
{
    const auto parameters = rangedParameters();
    auto restored = stateblock::restore(data, sizeInBytes, parameterState.state.getType().toString(), parameters);
    if (!restored.has_value())
        return false;

    // The parts and the kit live beside the parameters, not in the framework's tree.
    const auto kitTree = restored->tree.getChildWithName(stateblock::kitTag);
    std::optional<drums::Kit> kitRead;
    if (kitTree.isValid() && !(kitRead = readKitState(restored->tree)).has_value())
        return false;
    if (!readConsoleState(restored->tree))
        return false;
    restored->tree.removeChild(restored->tree.getChildWithName(stateblock::consoleTag), nullptr);
    restored->tree.removeChild(kitTree, nullptr);
    // A state without a kit of its own plays ours.
    if (kitRead.has_value())
        setKit(*kitRead);
    else if (!kitIsDefault())
    {
        setKitLocked(drums::defaultKit(), true);
        freeRetiredKit();
    }

    currentProgram.store(restored->program, std::memory_order_relaxed);
    programsSet.fetch_add(1, std::memory_order_relaxed);
    hostProgram.pending.store(-1, std::memory_order_relaxed); // the restored values supersede it

    parameterState.replaceState(restored->tree); // takes the state's own lock

    // replaceState pushes a stored value only when it differs from the plain value last seen, so a
    // switch a host left between its steps (0.4 reads as off) would keep that in-between value.
    for (size_t i = 0; i < parameters.size(); ++i)
        if (!juce::exactlyEqual(parameters[i]->getValue(), restored->normalised[i]))
            parameters[i]->setValueNotifyingHost(restored->normalised[i]);
    return true;
}

std::vector<juce::RangedAudioParameter*> KelvonFMProcessor::rangedParameters() const
{
    std::vector<juce::RangedAudioParameter*> list;
    for (const auto& ref : refs)
        list.push_back(ref.parameter);
    return list;
}
