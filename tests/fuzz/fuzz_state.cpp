// The processor's state block under libFuzzer. Each input starts from the default state. A block that
// is not the processor's XML (no XML, or another root tag) changes nothing: the state bytes, the
// parameters and the program stay as they were. Any other block leaves every parameter finite and in
// 0..1, and the state it leaves restores on a second processor to the very same bytes.

#include "FuzzSupport.h"
#include "ProcessorState.h"

#include "processor/KelvonFMProcessor.h"
#include "processor/StateBlock.h"

#include <juce_events/juce_events.h>

#include <cmath>

using testing_support::stateOf;
using testing_support::valuesOf;

namespace
{
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    KelvonFMProcessor processor, second;
    juce::MemoryBlock defaults;
    juce::String tag;
};

// Built once and never destroyed: a processor per input would cost more than the input itself.
Fixture* fixture = nullptr;

fuzzing::Bytes bytesOf(const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const uint8_t*>(block.getData());
    return fuzzing::Bytes(data, data + block.getSize());
}

std::vector<fuzzing::Bytes> seeds()
{
    KelvonFMProcessor processor;
    std::vector<fuzzing::Bytes> out{bytesOf(stateOf(processor))};
    processor.setCurrentProgram(23);
    out.push_back(bytesOf(stateOf(processor)));
    const auto& parameters = processor.getParameters();
    for (int i = 0; i < parameters.size(); i += 3)
        parameters[i]->setValueNotifyingHost(float(i % 7) / 6.0f);
    out.push_back(bytesOf(stateOf(processor)));

    // The same XML as text, with a value that is no number and a child of an unknown tag.
    juce::XmlElement xml("PARAMS");
    xml.setAttribute("program", "-12x");
    auto* child = xml.createNewChildElement("PARAM");
    if (auto* first = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameters[0]))
        child->setAttribute("id", first->paramID);
    child->setAttribute("value", "nan");
    xml.createNewChildElement("OTHER")->setAttribute("value", 1.5);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    out.push_back(bytesOf(block));
    return out;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (*argc == 3 && std::strcmp((*argv)[1], "--write-seeds") == 0)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        fuzzing::writeSeedsIfAsked(*argc, *argv, seeds);
    }
    fixture = new Fixture();
    fixture->defaults = stateOf(fixture->processor);
    fixture->tag = juce::AudioProcessor::getXmlFromBinary(fixture->defaults.getData(), int(fixture->defaults.getSize()))
                       ->getTagName();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(std::numeric_limits<int>::max()))
        return 0;
    auto& processor = fixture->processor;
    processor.setStateInformation(fixture->defaults.getData(), int(fixture->defaults.getSize()));
    const auto before = stateOf(processor);
    FUZZ_CHECK(before == fixture->defaults);
    const auto valuesBefore = valuesOf(processor);
    const auto programBefore = processor.getCurrentProgram();

    processor.setStateInformation(data, int(size));
    const auto after = stateOf(processor);

    // Whether the processor may take the block: the same check it makes, which keeps the framework's
    // XML parser away from text it cannot read safely.
    const auto xml = stateblock::parse(data, int(size), fixture->tag);
    if (xml == nullptr)
    {
        FUZZ_CHECK(after == before);
        FUZZ_CHECK(valuesOf(processor) == valuesBefore);
        FUZZ_CHECK(processor.getCurrentProgram() == programBefore);
        return 0;
    }

    for (const auto value : valuesOf(processor))
        FUZZ_CHECK(std::isfinite(value) && value >= 0.0f && value <= 1.0f);
    fixture->second.setStateInformation(after.getData(), int(after.getSize()));
    if (stateOf(fixture->second) != after)
    {
        std::fprintf(
            stderr, "state left by the input:\n%s\nthe same restored on a second processor:\n%s\n",
            juce::AudioProcessor::getXmlFromBinary(after.getData(), int(after.getSize()))->toString().toRawUTF8(),
            juce::AudioProcessor::getXmlFromBinary(stateOf(fixture->second).getData(),
                                                   int(stateOf(fixture->second).getSize()))
                ->toString()
                .toRawUTF8());
        FUZZ_CHECK(stateOf(fixture->second) == after);
    }
    FUZZ_CHECK(valuesOf(fixture->second) == valuesOf(processor));
    return 0;
}
