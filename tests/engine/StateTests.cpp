/*
 * Checks how the processor saves its state to a binary block and restores it: a magic number, a
 * length, XML text and a closing zero byte. editedProcessor supplies a source that differs from
 * the defaults, stateOf captures its block, and blockFromXml wraps XML written or altered by a
 * test. The blocks then go through setStateInformation. A block that cannot be read must leave the
 * processor untouched, while a readable one with gaps or odd values is accepted and defaults fill
 * in. Two tests also render audio after such a restore.
 */
#include "ProcessorTestHelpers.h"

using namespace testing_support;

namespace
{
juce::MemoryBlock stateOf(KelvonFMProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

// These are the host's normalised values, 0 to 1, in parameter order; p() in the tests below gives
// plain units instead.
std::vector<float> valuesOf(KelvonFMProcessor& processor)
{
    std::vector<float> values;
    for (auto* p : processor.getParameters())
        values.push_back(p->getValue());
    return values;
}

// lengthAdjust changes the length written in the header and not the data, so a test can make the
// two disagree.
juce::MemoryBlock blockFromXml(const juce::String& xmlText, int lengthAdjust = 0)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    // writeInt is little-endian, so the bytes come out as 56 43 32 21, the text "VC2!".
    out.writeInt(0x21324356);
    const auto utf8 = xmlText.toUTF8();
    // Counts bytes, not characters: the two differ as soon as the text holds an accent.
    const auto length = static_cast<int>(std::strlen(utf8));
    out.writeInt(length + lengthAdjust);
    out.write(utf8, (size_t)length);
    out.writeByte(0);
    // The stream may grow the block beyond what was written. flush trims it to size, which has to
    // happen before the block is returned.
    out.flush();
    return block;
}

// A processor moved away from every default, so a restore that resets anything shows.
std::unique_ptr<KelvonFMProcessor> editedProcessor()
{
    auto processor = std::make_unique<KelvonFMProcessor>();
    // The program goes first, because loading its sound sets the operator levels and would undo
    // the edits below.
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
    // Starts with 21 bytes of other text: the magic at offset 0 then proves that saving replaces
    // the contents and does not append.
    juce::MemoryBlock block("leftover that must go", 21);
    processor->getStateInformation(block);

    const auto* bytes = static_cast<const uint8_t*>(block.getData());
    const auto size = block.getSize();
    ASSERT_GT(size, 9u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 4), "VC2!");
    // The 9 bytes that are not text are the magic (4), the length (4) and the closing zero (1).
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), size - 9);
    EXPECT_EQ(bytes[size - 1], 0);

    const juce::String xml(juce::CharPointer_UTF8(reinterpret_cast<const char*>(bytes + 8)), size - 9);
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS program=\"33\""));
    EXPECT_FALSE(xml.containsChar('\n'));

    const auto doc = juce::parseXML(xml);
    ASSERT_NE(doc, nullptr);
    // The 50 values of a sound and the three parameters outside it: ladder, gain and bendRange.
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
    // Saving again gives the same bytes, so no value drifts on its way through text and back.
    EXPECT_EQ(stateOf(fresh), block);
}

TEST(State, RejectedBlocksChangeNothing)
{
    auto source = editedProcessor();
    const auto good = stateOf(*source);
    // Skips the 8 header bytes and leaves out the closing zero.
    const auto xml = juce::String::fromUTF8(static_cast<const char*>(good.getData()) + 8, (int)good.getSize() - 9);

    auto wrongMagic = good;
    static_cast<uint8_t*>(wrongMagic.getData())[2] = 'X';
    auto zeroLength = good;
    std::memset(static_cast<uint8_t*>(zeroLength.getData()) + 4, 0, 4);
    auto negativeLength = good;
    // Four bytes of 0xFF read as -1 in a signed integer.
    std::memset(static_cast<uint8_t*>(negativeLength.getData()) + 4, 0xFF, 4);

    // "cut short" fails because half of the XML is gone, not because its length is too large: a
    // length beyond the data is accepted below when the XML is whole.
    const std::pair<const char*, juce::MemoryBlock> rejected[] = {
        {"eight bytes", juce::MemoryBlock(good.getData(), 8)},
        {"empty", juce::MemoryBlock()},
        {"wrong magic", wrongMagic},
        {"zero length", zeroLength},
        {"negative length", negativeLength},
        {"not xml", blockFromXml("this is not xml at all")},
        {"root STATE", blockFromXml(xml.replace("PARAMS", "STATE"))},
        {"cut short", juce::MemoryBlock(good.getData(), good.getSize() / 2)},
    };
    for (const auto& [name, block] : rejected)
    {
        SCOPED_TRACE(name);
        KelvonFMProcessor target;
        // Any program but 0, so that a reset to the first one would show.
        target.setCurrentProgram(12);
        const auto before = valuesOf(target);
        target.setStateInformation(block.getData(), (int)block.getSize());
        EXPECT_EQ(target.getCurrentProgram(), 12);
        EXPECT_EQ(valuesOf(target), before);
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
        // Changes the opening and closing root tags; the search is case-sensitive.
        const auto block = blockFromXml(xml.replace("PARAMS", "params"));
        target.setStateInformation(block.getData(), (int)block.getSize());
        EXPECT_EQ(target.getCurrentProgram(), 33);
        EXPECT_NEAR(target.p("gain"), -7.5f, 1e-5f);
    }
    {
        SCOPED_TRACE("length beyond the data");
        KelvonFMProcessor target;
        // The header claims 5000 bytes more than there are, so the reader has to stop at the end
        // of the data.
        const auto block = blockFromXml(xml, 5000);
        target.setStateInformation(block.getData(), (int)block.getSize());
        EXPECT_EQ(target.getCurrentProgram(), 33);
    }
    {
        SCOPED_TRACE("no program attribute");
        KelvonFMProcessor target;
        // Set to 9 beforehand to show that a missing attribute means program 0, not the program
        // that was current.
        target.setCurrentProgram(9);
        const auto block = blockFromXml(xml.replace(" program=\"33\"", ""));
        target.setStateInformation(block.getData(), (int)block.getSize());
        EXPECT_EQ(target.getCurrentProgram(), 0);
        EXPECT_EQ(target.p("bendRange"), 11.0f);
    }
}

TEST(State, MissingParametersTakeTheirDefaults)
{
    auto source = editedProcessor();
    const auto good = stateOf(*source);
    // No length is passed, since the zero byte at the end of the block terminates the text.
    auto doc = juce::parseXML(juce::String::fromUTF8(static_cast<const char*>(good.getData()) + 8));
    ASSERT_NE(doc, nullptr);
    doc->removeChildElement(doc->getChildByAttribute("id", "op1_tl"), true);
    doc->removeChildElement(doc->getChildByAttribute("id", "op4_tl"), true);
    doc->setAttribute("program", 7);

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*doc, block);
    KelvonFMProcessor target;
    // Both values are moved off their defaults of 127 and 0, so a restore that merely skipped
    // missing parameters would leave 3 and 90.
    setPlain(target, "op1_tl", 3.0f);
    setPlain(target, "op4_tl", 90.0f);
    target.setStateInformation(block.getData(), (int)block.getSize());

    EXPECT_EQ(target.p("op1_tl"), 127.0f);
    EXPECT_EQ(target.p("op4_tl"), 0.0f);
    EXPECT_EQ(target.getCurrentProgram(), 7);
    EXPECT_EQ(target.getProgramName(target.getCurrentProgram()), juce::String::fromUTF8("Piano eléctrico"));
    EXPECT_EQ(target.p("alg"), source->p("alg")) << "the stored sound, not program 7's";
}

TEST(State, ValuesThatAreNotNumbersFallBackToDefaults)
{
    auto source = editedProcessor();
    const auto good = stateOf(*source);
    auto doc = juce::parseXML(juce::String::fromUTF8(static_cast<const char*>(good.getData()) + 8));
    ASSERT_NE(doc, nullptr);
    doc->getChildByAttribute("id", "gain")->setAttribute("value", "nan");
    doc->getChildByAttribute("id", "fb")->setAttribute("value", "-inf");
    // Too large for 32 bits; it is expected to end at INT32_MAX and not to wrap to some other
    // number.
    doc->setAttribute("program", "99999999999999999999");

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*doc, block);
    Harness h;
    h->setStateInformation(block.getData(), (int)block.getSize());

    EXPECT_EQ(h->p("gain"), 9.0f);
    EXPECT_EQ(h->p("fb"), 4.0f);
    EXPECT_EQ(h->currentProgram.load(), INT32_MAX);
    // Plays a note so that a non-finite value that slipped past the parameters would show in the
    // sound.
    const auto out = h.block(512, {noteOnAt(0, 60)});
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE(std::isfinite(out.getSample(0, i)));
}

// The framework binds a parameter to a child of any tag carrying its id, so a non-finite value
// must be dropped whatever the tag, and must not come back in a later save.
TEST(State, NonFiniteValuesAreDroppedWhateverTheTag)
{
    Harness h;
    // Two made-up tags with non-finite values next to one ordinary element, whose 12 must still be
    // restored.
    const auto block = blockFromXml(R"(<?xml version="1.0" encoding="UTF-8"?>)"
                                    R"(<PARAMS program="3"><X id="gain" value="nan"/>)"
                                    R"(<Y id="fb" value="inf"/><PARAM id="op1_tl" value="12"/></PARAMS>)");
    h->setStateInformation(block.getData(), (int)block.getSize());
    EXPECT_EQ(h->p("gain"), 9.0f);
    EXPECT_EQ(h->p("fb"), 4.0f);
    EXPECT_EQ(h->p("op1_tl"), 12.0f);

    const auto saved = stateOf(*h);
    // Reads the new save as text, so a bad value kept anywhere in the stored tree would be found,
    // whatever element holds it.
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
    // The restored number and the list position the host should see: -46 is a whole turn and gives
    // 0, while INT32_MIN gives 40.
    const std::pair<int32_t, int> cases[] = {
        {-1, 45}, {-46, 0}, {46, 0}, {INT32_MIN, 40}, {INT32_MAX, 5}, {45, 45},
    };
    for (const auto& [restored, hostIndex] : cases)
    {
        SCOPED_TRACE(restored);
        KelvonFMProcessor processor;
        // A root with no children is still an accepted state, so the program number is all that is
        // restored from it.
        const auto block = blockFromXml("<PARAMS program=\"" + juce::String(restored) + "\"/>");
        processor.setStateInformation(block.getData(), (int)block.getSize());
        // currentProgram holds the raw number, and getCurrentProgram wraps it into the list.
        EXPECT_EQ(processor.currentProgram.load(), restored);
        EXPECT_EQ(processor.getCurrentProgram(), hostIndex);
        EXPECT_FALSE(processor.getProgramName(processor.getCurrentProgram()).isEmpty());

        const auto saved = stateOf(processor);
        const auto xml = juce::parseXML(juce::String::fromUTF8(static_cast<const char*>(saved.getData()) + 8));
        ASSERT_NE(xml, nullptr);
        // The raw number, not the wrapped position, goes into the next save, so repeated saving
        // does not change it.
        EXPECT_EQ(xml->getStringAttribute("program"), juce::String(restored));
    }
}
