// Random and mutated input where hosts and files meet the processor: no crash, no sanitizer
// report, only finite samples, and a rejected state block changes nothing.

#include "ProcessorState.h"
#include "ProcessorTestHelpers.h"

using namespace testing_support;

namespace
{
// Returns a damaged copy and leaves the source alone, so each round starts again from a good
// block. The source must be longer than its eight header bytes.
juce::MemoryBlock mutate(const juce::MemoryBlock& source, juce::Random& random)
{
    juce::MemoryBlock block(source);
    auto* bytes = static_cast<uint8_t*>(block.getData());
    switch (random.nextInt(5))
    {
        case 0: // flip a few bytes anywhere, header included
            for (int i = 0, n = 1 + random.nextInt(8); i < n; ++i)
                bytes[random.nextInt((int)block.getSize())] = static_cast<uint8_t>(random.nextInt(256));
            break;
        case 1: // cut short
            // The new length is drawn from 0 up to one less than the old, so an empty block is
            // among the inputs.
            block.setSize((size_t)random.nextInt((int)block.getSize()));
            break;
        case 2: // a random length field
            // JUCE stores a four-byte magic number first and the XML's length in bytes 4 to 7, so
            // this makes the length disagree with the text behind it.
            if (block.getSize() >= 8)
                for (int i = 4; i < 8; ++i)
                    bytes[i] = static_cast<uint8_t>(random.nextInt(256));
            break;
        case 3: // garble attribute values inside the XML
            for (int i = 0, n = 1 + random.nextInt(20); i < n; ++i)
            {
                // Starts past the header and spares the last byte, the text's terminator: in a
                // block of 100 bytes it hits 8 to 98. The characters can spell nan or inf, or
                // break the markup.
                const auto at = 8 + random.nextInt(juce::jmax(1, (int)block.getSize() - 9));
                bytes[at] = static_cast<uint8_t>("0123456789.-e+naif\"<>/ "[random.nextInt(23)]);
            }
            break;
        default: // noise behind a valid magic number
        {
            block.setSize(8 + (size_t)random.nextInt(400));
            // setSize may move the storage, so the pointer is fetched again here instead of using
            // bytes.
            for (size_t i = 4; i < block.getSize(); ++i)
                static_cast<uint8_t*>(block.getData())[i] = static_cast<uint8_t>(random.nextInt(256));
            std::memcpy(block.getData(), "VC2!", 4);
            break;
        }
    }
    return block;
}
} // namespace

TEST(Fuzz, MutatedStateBlocks)
{
    juce::Random random(20261213);
    KelvonFMProcessor source;
    source.setCurrentProgram(23);
    juce::MemoryBlock good;
    source.getStateInformation(good);

    // One harness lives through all rounds, so an accepted block's values are the starting point
    // of the next round.
    Harness h;
    for (int round = 0; round < 1500; ++round)
    {
        const auto block = mutate(good, random);
        const auto before = valuesOf(*h);
        const auto programBefore = h->getCurrentProgram();

        h->setStateInformation(block.getData(), (int)block.getSize());

        // JUCE's own parser decides which blocks count as rejected. One that still parses as
        // PARAMS may change values, so it only has to pass the range check below.
        const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize());
        if (xml == nullptr || !xml->hasTagName("PARAMS"))
        {
            ASSERT_EQ(valuesOf(*h), before) << "round " << round;
            ASSERT_EQ(h->getCurrentProgram(), programBefore) << "round " << round;
        }
        // NaN fails both comparisons, so this catches it too.
        for (const auto v : valuesOf(*h))
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << "round " << round;

        if (round % 50 == 0)
        {
            const auto out = h.block(256, {noteOnAt(0, 40 + round % 40)});
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    ASSERT_TRUE(std::isfinite(out.getSample(ch, i)));
        }
    }
}

TEST(Fuzz, RandomMidiStreamsAndAutomation)
{
    juce::Random random(53267);
    Harness h(44100.0, 256);
    const auto& parameters = h->getParameters();

    // About six seconds of audio in blocks of varying size.
    for (int blockIndex = 0; blockIndex < 1000; ++blockIndex)
    {
        const int n = 1 + random.nextInt(511);
        std::vector<MidiEvent> events;
        for (int e = 0, count = random.nextInt(12); e < count; ++e)
        {
            // Positions run from -10 to n + 9, so some events lie before the block and some past
            // its end.
            MidiEvent event{random.nextInt(n + 20) - 10, {}};
            const int length = 1 + random.nextInt(4);
            for (int b = 0; b < length; ++b)
                event.bytes.push_back(static_cast<uint8_t>(random.nextInt(256)));
            // Gives a status from 0x80 to 0xEF. The length stays random, so such a message may
            // still lack data bytes or carry some above 127.
            if (random.nextBool()) // make it look like a channel message more often
                event.bytes[0] = static_cast<uint8_t>(0x80 | random.nextInt(0x70));
            events.push_back(event);
        }
        if (random.nextInt(8) == 0)
            parameters[random.nextInt(parameters.size())]->setValueNotifyingHost(random.nextFloat());

        const auto out = h.block(n, events, 1 + random.nextInt(3));
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE(std::isfinite(out.getSample(ch, i))) << "block " << blockIndex;
        for (const auto& v : h->engineView().part(0).voices)
            ASSERT_TRUE(v.note >= -1 && v.note < 256);
        ASSERT_LT(h->getCurrentProgram(), 46);
    }
}
