#include "ProcessorState.h"
#include "ProcessorTestHelpers.h"

#include "processor/StateBlock.h"

using namespace testing_support;

namespace
{
// Mode and Part, at Poly and part 1, are left out of a state, so that it is what the releases
// before them saved: the parameter must then hold its default.
bool leftOutAtItsDefault(const juce::AudioProcessorParameter& parameter)
{
    const auto& withId = dynamic_cast<const juce::AudioProcessorParameterWithID&>(parameter);
    if (withId.paramID != "mode" && withId.paramID != "part")
        return false;
    EXPECT_EQ(parameter.getValue(), parameter.getDefaultValue()) << withId.paramID;
    return true;
}

juce::MemoryBlock blockFromXml(const juce::String& xmlText, int lengthAdjust = 0)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    out.writeInt(0x21324356);
    const auto utf8 = xmlText.toUTF8();
    const auto length = static_cast<int>(std::strlen(utf8));
    out.writeInt(length + lengthAdjust);
    out.write(utf8, (size_t)length);
    out.writeByte(0);
    out.flush();
    return block;
}

// A processor moved away from every default, so a restore that resets anything shows.
std::unique_ptr<KelvonFMProcessor> editedProcessor()
{
    auto processor = std::make_unique<KelvonFMProcessor>();
    processor->setCurrentProgram(33);
    setPlain(*processor, "gain", -7.5f);
    setPlain(*processor, "bendRange", 11.0f);
    setPlain(*processor, "op1_tl", 55.0f);
    setPlain(*processor, "op4_tl", 66.0f);
    return processor;
}
} // namespace

TEST(State, BlockLayout)
{
    auto processor = editedProcessor();
    juce::MemoryBlock block("leftover that must go", 21);
    processor->getStateInformation(block);

    const auto* bytes = static_cast<const uint8_t*>(block.getData());
    const auto size = block.getSize();
    ASSERT_GT(size, 9u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 4), "VC2!");
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), size - 9);
    EXPECT_EQ(bytes[size - 1], 0);

    const juce::String xml(juce::CharPointer_UTF8(reinterpret_cast<const char*>(bytes + 8)), size - 9);
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS program=\"33\""));
    EXPECT_FALSE(xml.containsChar('\n'));

    const auto doc = juce::parseXML(xml);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->getNumChildElements(), 53);
    const auto* gain = doc->getChildByAttribute("id", "gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_NEAR(gain->getDoubleAttribute("value"), -7.5, 1e-6);
    EXPECT_EQ(doc->getChildByAttribute("id", "op1_tl")->getIntAttribute("value"), 55);
}

TEST(State, RoundTripIntoAFreshProcessor)
{
    auto source = editedProcessor();
    const auto block = stateOf(*source);

    KelvonFMProcessor fresh;
    fresh.setStateInformation(block.getData(), (int)block.getSize());
    EXPECT_EQ(fresh.getCurrentProgram(), 33);
    EXPECT_EQ(valuesOf(fresh), valuesOf(*source));
    EXPECT_EQ(stateOf(fresh), block);
}

namespace
{
// A block of bytes with the name of what is wrong with it.
struct RefusedBlock
{
    std::string name;
    juce::MemoryBlock block;
};

template <size_t N> juce::MemoryBlock literalBlock(const char (&text)[N])
{
    return {text, N - 1}; // without the literal's own terminating zero
}

std::vector<RefusedBlock> refusedBlocks()
{
    auto source = editedProcessor();
    const auto good = stateOf(*source);
    const auto xml = juce::String::fromUTF8(static_cast<const char*>(good.getData()) + 8, (int)good.getSize() - 9);

    auto wrongMagic = good;
    static_cast<uint8_t*>(wrongMagic.getData())[2] = 'X';
    auto zeroLength = good;
    std::memset(static_cast<uint8_t*>(zeroLength.getData()) + 4, 0, 4);
    auto negativeLength = good;
    std::memset(static_cast<uint8_t*>(negativeLength.getData()) + 4, 0xFF, 4);

    // Found by fuzzing: malformed UTF-8 (an unquoted value running into a second header and runs of
    // 0xFF) kept the framework's XML parser busy for minutes; it is refused before the parser.
    static const char malformedUtf8[] =
        "VC2!\xF1\x06\x00\x00<\x3Fxml version=\x22"
        "1.0\x22 encoding=\x22UTF-8\x22\x3F> <PARAMS program=\x22"
        "23\x22><PARAM id=\x22"
        "alg\x22 value=\x22"
        "4.0\x22/><PARAM id=\x22"
        "ams\x22 value=\x22"
        "0.0\x22/><PARAM id=\x22"
        "bendRange\x22 value=\x22"
        "2.0\x22/><PARAM id=\x22"
        "fb\x22 value=\x22"
        "3.0\x22/><PARAM id=\x22gain\x22 value=\x22"
        "9.0\x22/><PARAM id=\x22ladder\x22 value=\x22"
        "1.0\x22/><PARAM id=\x22lfoFreq\x22 value=\x22"
        "0.0\x22/><PARAM id=\x22lfoOn\x22 value=VC2!\xF2\x06\x00\x00<\x3Fxml version=\x22"
        "1.0\x22 encod\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
        "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
        "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
        "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
        "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFFing=\x22UTF-8\x22\x3F> <PARAMS pro"
        "gram=\x22"
        "0sg\x22 value=\x22"
        "0.0\x22/><PARAM id=\x22op1_tl\x22 value=\x22"
        "28.0\x22/><PARAM id=\x22op2_am\x22 value=\x22"
        "0.0\x22/><PARAM id=\x22op2_ar\x22 value=\x22"
        "31.0\x22/><PARAM id=\x22o\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00value=\x22"
        "14.0\x22/><PARAM id=\x22op2_d2r\x22 value=\x22"
        "0.0\x22/><PARAM id=\x22op2_dt\x22 value=\x22"
        "0.0\x22/><PARAM id=\x22op2_ks\x22 value=\x22"
        "0.0\x22/><PARAM id=\x22op2_mul\x22 value=\x22"
        "3.0\x22/><PARAM id=\x22op2_rr\x22 value=\x22"
        "8.0\x22/><PARAM id=\x22\x22"
        "0.0\x22/><PARAM id=\x22op2_sl\x22 vaop1l";
    // Found by fuzzing: a declared length ending inside a UTF-8 sequence passed the framework's own
    // UTF-8 check, and its XML parser then read past the end of the text (a heap overflow under
    // AddressSanitizer). The check is strict over exactly the text that is parsed.
    static const char cutInsideUtf8[] =
        "VC2!x\x00\x00\x00<\x3Fxml version=\x22"
        "1.0\x22 encoding=\x22UTF-8\x22\x3F> <PARAMS program=\x22-12x\x22><PARAM id=\x22"
        "alg\x22 va\xE7\xE7\xE7\xE7\xE7\xE7\xE7\xE7\xE7\xE7\xE7\xE7><OTHER valu)e=\x22"
        "0.5\x22\xE7\xE7\xE7\xE7\xE7\xE7\xE7\xE7\xE7\xE7><OTHER valu)e=\x22"
        "0.5\x22/></PARAMS>\x00";

    std::vector<RefusedBlock> blocks{
        {"eight bytes", juce::MemoryBlock(good.getData(), 8)},
        {"empty", juce::MemoryBlock()},
        {"wrong magic", wrongMagic},
        {"zero length", zeroLength},
        {"negative length", negativeLength},
        {"not xml", blockFromXml("this is not xml at all")},
        {"root STATE", blockFromXml(xml.replace("PARAMS", "STATE"))},
        {"cut short", juce::MemoryBlock(good.getData(), good.getSize() / 2)},
        {"malformed UTF-8", literalBlock(malformedUtf8)},
        {"text cut inside a UTF-8 sequence", literalBlock(cutInsideUtf8)},
    };
    // Found by fuzzing: an element naming one attribute twice is not well-formed XML. The framework's
    // tree read the first value and saved the last, so a second restore of the saved state gave
    // another algorithm. Such a block is refused, at any depth.
    for (const auto* text :
         {"<PARAMS program=\"23\"><PARAM id=\"alg\" value=\"op2_d2r\" value=\"10.0\"/></PARAMS>",
          "<PARAMS program=\"1\" program=\"2\"/>", "<PARAMS><A><B x=\"1\" y=\"2\" x=\"3\"/></A></PARAMS>"})
        blocks.push_back({std::string("attribute named twice: ") + text, blockFromXml(text)});
    return blocks;
}
} // namespace

// Each block is refused: the processor keeps its program and every value, and the tools, which read
// state files through the same check, refuse it too.
TEST(State, RefusedBlocksChangeNothing)
{
    for (const auto& [name, block] : refusedBlocks())
    {
        SCOPED_TRACE(name);
        KelvonFMProcessor target;
        target.setCurrentProgram(12);
        const auto before = valuesOf(target);
        target.setStateInformation(block.getData(), (int)block.getSize());
        EXPECT_EQ(target.getCurrentProgram(), 12);
        EXPECT_EQ(valuesOf(target), before);
        EXPECT_EQ(stateblock::parse(block.getData(), (int)block.getSize(), "PARAMS"), nullptr);
    }
}

TEST(State, AcceptedVariants)
{
    auto source = editedProcessor();
    const auto good = stateOf(*source);
    const auto xml = juce::String::fromUTF8(static_cast<const char*>(good.getData()) + 8, (int)good.getSize() - 9);

    {
        SCOPED_TRACE("lower-case root");
        KelvonFMProcessor target;
        const auto block = blockFromXml(xml.replace("PARAMS", "params"));
        target.setStateInformation(block.getData(), (int)block.getSize());
        EXPECT_EQ(target.getCurrentProgram(), 33);
        EXPECT_NEAR(target.p("gain"), -7.5f, 1e-5f);
    }
    {
        SCOPED_TRACE("length beyond the data");
        KelvonFMProcessor target;
        const auto block = blockFromXml(xml, 5000);
        target.setStateInformation(block.getData(), (int)block.getSize());
        EXPECT_EQ(target.getCurrentProgram(), 33);
    }
    {
        SCOPED_TRACE("no program attribute");
        KelvonFMProcessor target;
        target.setCurrentProgram(9);
        const auto block = blockFromXml(xml.replace(" program=\"33\"", ""));
        target.setStateInformation(block.getData(), (int)block.getSize());
        EXPECT_EQ(target.getCurrentProgram(), 0);
        EXPECT_EQ(target.p("bendRange"), 11.0f);
    }
    {
        SCOPED_TRACE("attributes that differ only in value");
        const auto block = blockFromXml("<PARAMS program=\"2\"><PARAM id=\"alg\" value=\"6\"/></PARAMS>");
        EXPECT_NE(stateblock::parse(block.getData(), (int)block.getSize(), "PARAMS"), nullptr);
        KelvonFMProcessor target;
        target.setStateInformation(block.getData(), (int)block.getSize());
        EXPECT_EQ(target.getCurrentProgram(), 2);
        EXPECT_EQ(target.p("alg"), 6.0f);
    }
}

TEST(State, MissingParametersTakeTheirDefaults)
{
    auto source = editedProcessor();
    const auto good = stateOf(*source);
    auto doc = juce::parseXML(juce::String::fromUTF8(static_cast<const char*>(good.getData()) + 8));
    ASSERT_NE(doc, nullptr);
    doc->removeChildElement(doc->getChildByAttribute("id", "op1_tl"), true);
    doc->removeChildElement(doc->getChildByAttribute("id", "op4_tl"), true);
    doc->setAttribute("program", 7);

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*doc, block);
    KelvonFMProcessor target;
    setPlain(target, "op1_tl", 3.0f);
    setPlain(target, "op4_tl", 90.0f);
    target.setStateInformation(block.getData(), (int)block.getSize());

    EXPECT_EQ(target.p("op1_tl"), 127.0f);
    EXPECT_EQ(target.p("op4_tl"), 0.0f);
    EXPECT_EQ(target.getCurrentProgram(), 7);
    EXPECT_EQ(target.getProgramName(target.getCurrentProgram()), juce::String::fromUTF8("Piano eléctrico"));
    EXPECT_EQ(target.p("alg"), source->p("alg")) << "the stored sound, not program 7's";
}

// The state saved after restoring a partial block holds every value, so it restores the same sound
// anywhere and saves to the same bytes again.
TEST(State, StateAfterAPartialRestoreHoldsEveryValue)
{
    KelvonFMProcessor target;
    setPlain(target, "op1_tl", 3.0f);
    const auto partial = blockFromXml("<PARAMS program=\"4\"><PARAM id=\"alg\" value=\"5\"/>"
                                      "<PARAM id=\"fb\"/></PARAMS>");
    target.setStateInformation(partial.getData(), (int)partial.getSize());
    const auto saved = stateOf(target);

    const auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), (int)saved.getSize());
    ASSERT_NE(xml, nullptr);
    for (auto* parameter : target.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID&>(*parameter).paramID;
        const auto* child = xml->getChildByAttribute("id", id);
        if (child == nullptr && leftOutAtItsDefault(*parameter))
            continue;
        ASSERT_NE(child, nullptr) << id;
        EXPECT_TRUE(child->hasAttribute("value")) << id;
    }
    EXPECT_EQ(target.p("alg"), 5.0f);
    EXPECT_EQ(target.p("op1_tl"), 127.0f);

    KelvonFMProcessor second;
    second.setStateInformation(saved.getData(), (int)saved.getSize());
    EXPECT_EQ(stateOf(second), saved);
}

TEST(State, ValuesThatAreNotNumbersFallBackToDefaults)
{
    auto source = editedProcessor();
    const auto good = stateOf(*source);
    auto doc = juce::parseXML(juce::String::fromUTF8(static_cast<const char*>(good.getData()) + 8));
    ASSERT_NE(doc, nullptr);
    doc->getChildByAttribute("id", "gain")->setAttribute("value", "nan");
    doc->getChildByAttribute("id", "fb")->setAttribute("value", "-inf");
    doc->setAttribute("program", "99999999999999999999");

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*doc, block);
    Harness h;
    h->setStateInformation(block.getData(), (int)block.getSize());

    EXPECT_EQ(h->p("gain"), 9.0f);
    EXPECT_EQ(h->p("fb"), 4.0f);
    EXPECT_EQ(h->currentProgramNumber(), INT32_MAX);
    const auto out = h.block(512, {noteOnAt(0, 60)});
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE(std::isfinite(out.getSample(0, i)));
}

// The framework binds a parameter to a child of any tag carrying its id, so a non-finite value
// must be dropped whatever the tag, and must not come back in a later save.
TEST(State, NonFiniteValuesAreDroppedWhateverTheTag)
{
    Harness h;
    const auto block = blockFromXml(R"(<?xml version="1.0" encoding="UTF-8"?>)"
                                    R"(<PARAMS program="3"><X id="gain" value="nan"/>)"
                                    R"(<Y id="fb" value="inf"/><PARAM id="op1_tl" value="12"/></PARAMS>)");
    h->setStateInformation(block.getData(), (int)block.getSize());
    EXPECT_EQ(h->p("gain"), 9.0f);
    EXPECT_EQ(h->p("fb"), 4.0f);
    EXPECT_EQ(h->p("op1_tl"), 12.0f);

    const auto saved = stateOf(*h);
    const auto text = juce::String::fromUTF8(static_cast<const char*>(saved.getData()) + 8);
    EXPECT_FALSE(text.containsIgnoreCase("nan")) << text;
    EXPECT_FALSE(text.containsIgnoreCase("inf")) << text;

    const auto out = h.block(512, {noteOnAt(0, 60)});
    float peak = 0.0f;
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_TRUE(std::isfinite(out.getSample(0, i)));
        peak = std::max(peak, std::abs(out.getSample(0, i)));
    }
    EXPECT_GT(peak, 0.0f) << "the gain fell back to its default, not to silence";
}

// A restored program number is kept as it was (saved files rely on it), while the host only
// ever sees a position in its 46-entry list.
TEST(State, ProgramNumbersOutsideTheList)
{
    const std::pair<int32_t, int> cases[] = {
        {-1, 45}, {-46, 0}, {46, 0}, {INT32_MIN, 40}, {INT32_MAX, 5}, {45, 45},
    };
    for (const auto& [restored, hostIndex] : cases)
    {
        SCOPED_TRACE(restored);
        KelvonFMProcessor processor;
        const auto block = blockFromXml("<PARAMS program=\"" + juce::String(restored) + "\"/>");
        processor.setStateInformation(block.getData(), (int)block.getSize());
        EXPECT_EQ(processor.currentProgramNumber(), restored);
        EXPECT_EQ(processor.getCurrentProgram(), hostIndex);
        EXPECT_FALSE(processor.getProgramName(processor.getCurrentProgram()).isEmpty());

        const auto saved = stateOf(processor);
        const auto xml = juce::parseXML(juce::String::fromUTF8(static_cast<const char*>(saved.getData()) + 8));
        ASSERT_NE(xml, nullptr);
        EXPECT_EQ(xml->getStringAttribute("program"), juce::String(restored));
    }
}

namespace
{
std::unique_ptr<juce::XmlElement> documentOf(const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
}

// Every switch and choice, where a host can leave a value between two steps, and a few knobs.
std::vector<juce::RangedAudioParameter*> steppedAndSomeKnobs(KelvonFMProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> chosen;
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        const auto id = ranged->getParameterID();
        if (dynamic_cast<juce::AudioParameterBool*>(ranged) != nullptr ||
            dynamic_cast<juce::AudioParameterChoice*>(ranged) != nullptr || id == "gain" || id == "fb" ||
            id == "bendRange" || id == "op4_tl")
            chosen.push_back(ranged);
    }
    return chosen;
}

// Each parameter must read exactly the normalised form of the value its child holds.
void expectValuesFrom(KelvonFMProcessor& processor, const juce::XmlElement& document)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        const auto* child = document.getChildByAttribute("id", ranged->getParameterID());
        if (child == nullptr && leftOutAtItsDefault(*ranged))
            continue;
        ASSERT_NE(child, nullptr) << ranged->getParameterID();
        const auto stored = static_cast<float>(child->getDoubleAttribute("value"));
        EXPECT_EQ(ranged->getValue(), ranged->convertTo0to1(stored)) << ranged->getParameterID();
    }
}
} // namespace

// A switch keeps a normalised value between its steps as the host gave it (0.418 reads as off), and
// a restore whose stored plain value matches the current one must still replace it.
TEST(State, RestoreSetsEveryParameterToTheStoredValueEvenBetweenSteps)
{
    const std::pair<float, float> savedThenChanged[] = {
        {0.418f, 0.202f}, {0.202f, 0.418f}, {0.73f, 0.91f}, {1.0f, 0.6f}, {0.55f, 0.0f},
    };
    const std::vector<MidiEvent> notes{noteOnAt(0, 57), noteOnAt(100, 64), noteOffAt(6000, 57)};

    for (const auto& [saved, changed] : savedThenChanged)
    {
        SCOPED_TRACE(juce::String(saved) + " saved, then " + juce::String(changed));
        Harness target;
        const auto chosen = steppedAndSomeKnobs(*target);
        for (auto* parameter : chosen)
            parameter->setValueNotifyingHost(saved);
        const auto block = stateOf(*target);
        for (auto* parameter : chosen)
            parameter->setValueNotifyingHost(changed);

        target->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        const auto document = documentOf(block);
        ASSERT_NE(document, nullptr);
        expectValuesFrom(*target, *document);
        EXPECT_EQ(stateOf(*target), block);

        Harness fresh;
        fresh->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        EXPECT_EQ(valuesOf(*target), valuesOf(*fresh));
        const auto heard = target.render(9600, 512, notes);
        EXPECT_GT(rms(heard), 0.0);
        EXPECT_EQ(heard, fresh.render(9600, 512, notes));
    }
}

// A switch left between its steps on the side of its default must still return to the exact
// default when the state has no usable value for it (no child, or a non-finite one that is dropped).
TEST(State, SwitchesWithoutAStoredValueReturnExactlyToTheirDefaults)
{
    struct Case
    {
        const char* id;
        float hostValue;
        const char* stored; // nullptr: the child is removed
    };
    const Case cases[] = {
        {"lfoOn", 0.202f, nullptr},
        {"ladder", 0.73f, nullptr},
        {"op1_am", 0.418f, "nan"},
        {"op3_am", 0.3f, "inf"},
    };

    KelvonFMProcessor defaults;
    auto document = documentOf(stateOf(defaults));
    ASSERT_NE(document, nullptr);
    for (const auto& c : cases)
    {
        auto* child = document->getChildByAttribute("id", c.id);
        if (c.stored == nullptr)
            document->removeChildElement(child, true);
        else
            child->setAttribute("value", c.stored);
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*document, block);

    KelvonFMProcessor target;
    for (const auto& c : cases)
        target.parameterState.getParameter(c.id)->setValueNotifyingHost(c.hostValue);
    target.setStateInformation(block.getData(), static_cast<int>(block.getSize()));

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        const auto* parameter = target.parameterState.getParameter(c.id);
        EXPECT_EQ(parameter->getValue(), parameter->getDefaultValue());
    }
    EXPECT_EQ(valuesOf(target), valuesOf(defaults));
}

// Found by fuzzing: a value outside its parameter's range or between its steps reaches the parameter
// clamped and snapped, but the framework writes that back to the tree only when the parameter
// changes. A parameter that already held it kept the raw value in the tree ("ladder" 2.0, "op1_d2r"
// 0.2), and a second restore of the state saved next differed from the first. The saved state holds
// what the parameter holds, whatever it held before.
TEST(State, StoredValuesAreSavedAsTheParameterHoldsThem)
{
    const std::pair<const char*, const char*> cases[] = {
        {"ladder", "2.0"}, {"lfoOn", "-1"},    {"alg", "10.0"},    {"alg", "-3"},
        {"alg", "2.6"},    {"op1_d2r", "0.2"}, {"gain", "1e30"},   {"gain", "-400"},
        {"gain", "-7.46"}, {"op1_tl", "128"},  {"bendRange", "x"},
    };
    for (const auto& [id, stored] : cases)
        for (const bool alreadyThere : {false, true})
        {
            SCOPED_TRACE(juce::String(id) + " = " + stored + (alreadyThere ? ", already held" : ""));
            KelvonFMProcessor first;
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(first.getParameters()[0]);
            for (auto* p : first.getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p); ranged->getParameterID() == id)
                    parameter = ranged;
            ASSERT_EQ(parameter->getParameterID(), id);
            const auto held =
                parameter->convertFrom0to1(parameter->convertTo0to1(juce::String(stored).getFloatValue()));
            if (alreadyThere)
            {
                parameter->setValueNotifyingHost(parameter->convertTo0to1(held));
                stateOf(first); // settles the tree on that value, as any save does
            }

            const auto block =
                blockFromXml(juce::String("<PARAMS><PARAM id=\"") + id + "\" value=\"" + stored + "\"/></PARAMS>");
            first.setStateInformation(block.getData(), (int)block.getSize());
            EXPECT_EQ(parameter->convertFrom0to1(parameter->getValue()), held);

            const auto saved = stateOf(first);
            const auto document = juce::AudioProcessor::getXmlFromBinary(saved.getData(), (int)saved.getSize());
            ASSERT_NE(document, nullptr);
            const auto* child = document->getChildByAttribute("id", id);
            ASSERT_NE(child, nullptr);
            EXPECT_EQ(static_cast<float>(child->getDoubleAttribute("value")), held);

            KelvonFMProcessor second;
            second.setStateInformation(saved.getData(), (int)saved.getSize());
            EXPECT_EQ(stateOf(second), saved);
            EXPECT_EQ(valuesOf(second), valuesOf(first));
        }
}
