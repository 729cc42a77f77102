/*
 * Tests the drum kit of part 6 in Console mode: loading a sound into a slot, playing the kit by
 * MIDI, and saving and restoring it. WAV files are built in memory, so the tests need no files on
 * disk. A source processor loads one and gives its state; that state, whole or with one attribute
 * or element spoiled, then goes into a new processor, which must either match the source or stay
 * unchanged. Refusal is checked by comparing saved states before and after the attempt.
 */
#include "ProcessorState.h"
#include "ProcessorTestHelpers.h"

#include <cmath>
#include <functional>

using namespace testing_support;

namespace
{
// A mono 16-bit WAV file, written byte by byte: `seconds` of a decaying 200 Hz tone at `rate`.
std::vector<uint8_t> wavFile(int rate, double seconds)
{
    // The product is cut to whole frames: 22050 Hz for 0.5 s gives 11025. The header sizes below
    // are computed from this count, so it must match the number of samples the loop writes.
    const auto frames = static_cast<uint32_t>(rate * seconds);
    std::vector<uint8_t> b;
    // Exactly four characters are copied without the terminator, which is why "fmt " needs its
    // trailing space.
    const auto text = [&b](const char* s)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(s[i]));
    };
    // WAV numbers are little-endian, so the low byte goes first whatever the host's byte order.
    const auto u32 = [&b](uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const auto u16 = [&b](uint32_t v)
    {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    text("RIFF");
    // The RIFF size leaves out its own 8-byte chunk header: 11025 frames make 22050 data bytes, a
    // size field of 22086 and a file of 22094 bytes.
    u32(36 + frames * 2);
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * 2);
    u16(2);
    u16(16);
    text("data");
    u32(frames * 2);
    for (uint32_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        // The cast goes through int16_t because converting a negative double straight to an
        // unsigned type is undefined. The peak of 24000 stays inside the 16-bit range.
        u16(static_cast<uint16_t>(
            static_cast<int16_t>(24000.0 * std::exp(-t * 8.0) * std::sin(2.0 * M_PI * 200.0 * t))));
    }
    return b;
}

MidiEvent controllerOn(int position, int channel, int number, int value)
{
    return {position,
            {static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(number), static_cast<uint8_t>(value)}};
}

// Channel index 5 is part 6. Controller 78 comes at position 0, ahead of the first hit at 10, so
// the drum switch is on before a note arrives. Beats are 6000 samples apart with key 42 halfway
// between; the last hit falls at 10 + 42000 + 3000 = 45010, inside a render of 48000.
std::vector<MidiEvent> drumPattern()
{
    std::vector<MidiEvent> song{controllerOn(0, 5, 78, 127)};
    for (int beat = 0; beat < 8; ++beat)
    {
        song.push_back(noteOnAt(10 + 6000 * beat, beat % 2 == 0 ? 36 : 38, 120, 5));
        song.push_back(noteOnAt(10 + 6000 * beat + 3000, 42, 80, 5));
    }
    return song;
}

// A processor in Console mode whose part 6 plays the kit: the default kit, or one with a sound of the
// test's own in slot 0.
struct DrumHarness : Harness
{
    // This sets the mode only; the drum switch is turned on by the controller that opens
    // drumPattern().
    DrumHarness()
    {
        setPlain(**this, "mode", 1.0f);
        block(0);
    }
};
} // namespace

// The kit is heard through the DAC: part 6's hits sound where the FM part was silent, and the
// switch and the kit, a sound of the user's included, come back whole from a saved state.
TEST(DrumPart, AStateKeepsTheSwitchAndTheKit)
{
    DrumHarness source;
    EXPECT_TRUE(source->kitIsDefault());
    const auto wav = wavFile(22050, 0.5);
    // An empty string means the sound was taken; otherwise the text is the error.
    ASSERT_EQ(source->loadSlotSample(0, wav.data(), wav.size(), "boom"), "");
    EXPECT_FALSE(source->kitIsDefault());
    EXPECT_EQ(source->kit().slots[0].name, "boom");
    EXPECT_EQ(source->kit().slots[0].key, 36) << "the slot keeps its key";
    // The sound is converted to the kit's rate, so its length follows the duration, not the 11025
    // frames of the file. Two samples are allowed for rounding.
    EXPECT_NEAR(static_cast<double>(source->kit().slots[0].sample.size()), drums::kitRate * 0.5, 2.0);

    const auto heard = source.render(48000, 480, drumPattern());
    EXPECT_TRUE(source->drumPartNow());
    EXPECT_GT(rms(heard), 0.01);

    const auto saved = stateOf(*source);
    // A plain Harness, not a DrumHarness, so that Console mode and the drum switch can come only
    // from the state.
    Harness fresh;
    fresh->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    fresh.block(1);
    EXPECT_TRUE(fresh->drumPartNow());
    EXPECT_EQ(fresh->kit().slots[0].sample, source->kit().slots[0].sample);
    EXPECT_EQ(fresh->kit().slots[3].name, "Closed hat");
    EXPECT_EQ(stateOf(*fresh), saved);

    source->prepareToPlay(48000.0, 480); // both from a reset chip
    fresh->prepareToPlay(48000.0, 480);
    const auto again = source.render(48000, 480, drumPattern());
    EXPECT_EQ(fresh.render(48000, 480, drumPattern()), again);

    // Our own kit is not written into a state: it is made again at start.
    DrumHarness plain;
    // One block of 480 samples is enough, since the switching controller sits at position 0.
    plain.render(480, 480, drumPattern());
    const auto small = stateOf(*plain);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(small.getData(), static_cast<int>(small.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getChildByName("KIT"), nullptr);
    EXPECT_EQ(xml->getChildByName("CONSOLE")->getIntAttribute("drums"), 1);
}

// A kit that is not whole refuses the whole state, which then changes nothing.
TEST(DrumPart, ADamagedKitIsRefusedWhole)
{
    DrumHarness source;
    const auto wav = wavFile(14700, 0.1);
    // Without a loaded sound the state would have no KIT element to damage.
    ASSERT_EQ(source->loadSlotSample(9, wav.data(), wav.size(), "tick"), "");
    const auto saved = stateOf(*source);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    ASSERT_NE(xml, nullptr);
    ASSERT_NE(xml->getChildByName("KIT"), nullptr);

    // One byte over the limit, so the length alone is wrong while the encoding stays valid.
    const juce::String tooLong =
        juce::MemoryBlock(std::vector<uint8_t>(drums::maxSampleBytes + 1, 128).data(), drums::maxSampleBytes + 1)
            .toBase64Encoding();
    const struct
    {
        const char* what;
        // One case captures tooLong, which a plain function pointer could not hold.
        std::function<void(juce::XmlElement&)> damage;
    } cases[] = {
        {"slot 16", [](juce::XmlElement& k) { k.getChildElement(0)->setAttribute("index", 16); }},
        {"a slot twice", [](juce::XmlElement& k) { k.getChildElement(1)->setAttribute("index", 0); }},
        {"key 200", [](juce::XmlElement& k) { k.getChildElement(2)->setAttribute("key", 200); }},
        {"level -1", [](juce::XmlElement& k) { k.getChildElement(3)->setAttribute("level", -1); }},
        {"pitch 30", [](juce::XmlElement& k) { k.getChildElement(3)->setAttribute("pitch", 30); }},
        {"a sample not base64", [](juce::XmlElement& k) { k.getChildElement(4)->setAttribute("sample", "AAA@"); }},
        {"a sample too long",
         [&tooLong](juce::XmlElement& k) { k.getChildElement(4)->setAttribute("sample", tooLong); }},
        {"a name missing", [](juce::XmlElement& k) { k.getChildElement(5)->removeAttribute("name"); }},
        {"a child of another kind", [](juce::XmlElement& k) { k.addChildElement(new juce::XmlElement("PART")); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case damages its own copy, so faults do not add up from one case to the next.
        juce::XmlElement damaged(*xml);
        c.damage(*damaged.getChildByName("KIT"));
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(damaged, block);

        Harness target;
        // A value set beforehand makes the target differ from the source and from a new processor,
        // so a partial load or a reset would show up in the comparison.
        setPlain(*target, "op2_ar", 3.0f);
        const auto before = stateOf(*target);
        target->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        EXPECT_EQ(stateOf(*target), before);
        EXPECT_TRUE(target->kitIsDefault());
    }

    // The kit is left whole here and only the switch is out of range. The saved mode is 1, so a
    // mode of 0 shows that the rest of the state was not applied either.
    juce::XmlElement drumsTwo(*xml);
    drumsTwo.getChildByName("CONSOLE")->setAttribute("drums", 2);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(drumsTwo, block);
    Harness target;
    target->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(target->p("mode"), 0.0f) << "a drum switch of 2 refuses the state";
}

// A file the kit cannot use is refused with one line and the kit stays as it was.
TEST(DrumPart, AFileThatIsNoSoundChangesNothing)
{
    DrumHarness h;
    const auto before = h->kit().slots[2].sample;
    const std::vector<uint8_t> text{'h', 'e', 'l', 'l', 'o'};
    // A well-formed file of 40000 frames, unlike the five bytes of text, so the two cases reach
    // refusal for different reasons.
    const auto long5s = wavFile(8000, 5.0);
    for (const auto* file : {&text, &long5s})
    {
        const auto error = h->loadSlotSample(2, file->data(), file->size(), "x");
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(h->kit().slots[2].sample, before);
        EXPECT_TRUE(h->kitIsDefault());
    }
}
