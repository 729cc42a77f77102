#include "engine/Engine.h"
#include "engine/FactoryPresets.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// An engine as the instrument sets it up: program 0 on one part of six channels, prepared.
struct EngineFixture : testing::Test
{
    engine::Engine e;

    explicit EngineFixture(double rate = 48000.0)
    {
        e.setSound(0, factory::presets[0].sound);
        e.prepare(rate);
    }

    void midi(std::vector<uint8_t> bytes) { e.handleMidi(bytes.data(), static_cast<int>(bytes.size())); }
    void noteOn(int note, int channel = 0)
    {
        midi({static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(note), 100});
    }
    void noteOff(int note, int channel = 0)
    {
        midi({static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(note), 0});
    }
};
} // namespace

TEST_F(EngineFixture, ForcedSyncRewritesEverything)
{
    ym2612_reset(e.chip());
    e.sync(true);
    EXPECT_EQ(e.chip().ch[2].op[3].rr, 9);
    EXPECT_EQ(e.chip().ch[3].algorithm, 0);
    EXPECT_EQ(e.chip().ch[3].feedback, 6);
}

TEST_F(EngineFixture, RewritingSsgClearsTheHoldFlag)
{
    auto sound = factory::presets[0].sound;
    sound.op[0].ssg = 11; // hold with alternate
    e.setSound(0, sound);
    e.sync(false);
    e.chip().ch[0].op[0].ssg |= 16; // as if a hold had inverted
    sound.op[0].ssg = 15;
    e.setSound(0, sound);
    e.sync(false);
    EXPECT_EQ(e.chip().ch[0].op[0].ssg, 15);
}

TEST_F(EngineFixture, TheLadderIsSetAtEverySync)
{
    e.setLadder(false);
    e.chip().ladder = 1;
    e.sync(false);
    EXPECT_EQ(e.chip().ladder, 0);
}

// After 2^32 note events the clock wraps: the stamps of the newest notes are then small numbers.
TEST_F(EngineFixture, VoiceChoiceStaysInEventOrderAcrossTheClockWrap)
{
    auto& part = e.part(0);
    part.voiceClock = 0xFFFFFFFDu;
    for (int i = 0; i < 6; ++i)
        noteOn(60 + i); // stamps FFFFFFFE, FFFFFFFF, 0, 1, 2, 3
    EXPECT_EQ(part.voices[2].stamp, 0u);

    noteOn(70);
    EXPECT_EQ(part.voices[0].note, 70) << "the oldest note-on is stolen, not the smallest stamp";
    noteOn(71);
    EXPECT_EQ(part.voices[1].note, 71);

    noteOff(63);
    noteOff(62);
    noteOn(72);
    EXPECT_EQ(part.voices[3].note, 72) << "the voice released first is reused first";
}

// Parts are what Console mode builds on: each its own sound, channels and MIDI channel.
TEST_F(EngineFixture, EachPartPlaysItsOwnSoundOnItsOwnChannels)
{
    e.setNumParts(2);
    auto& first = e.part(0);
    first.midiChannel = 0;
    first.numVoices = 2;
    first.channels = {0, 4};
    auto& second = e.part(1);
    second.midiChannel = 9;
    second.numVoices = 1;
    second.channels = {2};
    e.setSound(1, factory::presets[23].sound);
    e.sync(false);

    EXPECT_EQ(e.chip().ch[4].algorithm, factory::presets[0].sound.alg);
    EXPECT_EQ(e.chip().ch[2].algorithm, factory::presets[23].sound.alg);
    EXPECT_NE(factory::presets[0].sound.alg, factory::presets[23].sound.alg);

    noteOn(60, 9);
    EXPECT_EQ(second.voices[0].note, 60);
    EXPECT_EQ(e.chip().ch[2].op[0].key_on, 1);
    noteOn(62, 0);
    noteOn(64, 0);
    EXPECT_EQ(e.chip().ch[4].op[0].key_on, 1) << "the first part's second voice is chip channel 5";
    noteOn(65, 3);
    EXPECT_EQ(first.voices[0].note, 62) << "no part listens to MIDI channel 4";

    midi({0xC9, 7}); // program 7 on the second part only
    EXPECT_EQ(e.chip().ch[2].algorithm, factory::presets[7].sound.alg);
    EXPECT_EQ(e.chip().ch[0].algorithm, factory::presets[0].sound.alg);

    midi({0xE0, 0, 0x40 + 0x20}); // a bend on MIDI channel 1 moves the first part only
    EXPECT_NE(first.bendSemitones, 0.0f);
    EXPECT_EQ(second.bendSemitones, 0.0f);
}

TEST_F(EngineFixture, AProgramChangeTellsItsListener)
{
    std::vector<std::pair<int, int>> told;
    e.onProgramChange = [&told](int part, int program) { told.emplace_back(part, program); };
    midi({0xC3, 50});
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{0, 4}}));
    EXPECT_EQ(e.chip().ch[5].algorithm, factory::presets[4].sound.alg);
}

// DAC bytes sound at their own chip samples, not once per run, and each goes through the door. At
// the chip's own rate each host sample is the previous chip sample, so the reference is a copy of the
// chip run one sample at a time.
struct DacFixture : EngineFixture
{
    DacFixture()
        : EngineFixture(YM_CHIP_RATE)
    {
    }
};

TEST_F(DacFixture, DacBytesPlayAtTheirSampleTimes)
{
    e.write(0, 0x2B, 0x80);
    e.write(1, 0xB6, 0xC0);
    const uint64_t start = e.chipSamples();
    std::vector<DacByte> bytes;
    for (uint64_t t : {0u, 1u, 2u, 37u, 255u, 256u, 257u, 600u, 601u, 1500u})
        bytes.push_back({start + t, static_cast<uint8_t>((t * 53 + 11) & 0xFF)});
    bytes.push_back({start + 1500, 0x80}); // two at one time: the last one holds

    auto reference = e.chip();
    std::vector<float> expected;
    size_t next = 0;
    float previous = reference.cur_out[0];
    for (uint64_t t = 0; t < 2000; ++t)
    {
        expected.push_back(previous);
        while (next < bytes.size() && bytes[next].chipSample == start + t)
            ym2612_write(reference, 0, 0x2A, bytes[next++].value);
        float left = 0.0f, right = 0.0f;
        chipSample(reference, left, right);
        previous = left;
    }

    DacFeed feed{bytes.data(), bytes.size()};
    std::vector<float> left(2000), right(2000);
    for (const int n : {1, 700, 1299}) // runs that end on and between the byte times
    {
        const auto done = static_cast<size_t>(e.chipSamples() - start);
        e.render(left.data() + done, right.data() + done, n, &feed);
    }
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(left[i], expected[i]) << "sample " << i;
    EXPECT_EQ(feed.next, bytes.size());
    EXPECT_EQ(e.written(0, 0x2A), 0x80) << "the bytes go through the door";
}
