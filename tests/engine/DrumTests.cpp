#include "engine/Engine.h"
#include "engine/FactoryPresets.h"
#include "vgm/vgm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

Bytes hit(int note, int velocity = 127)
{
    return {0x95, static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)};
}
Bytes cc78(int value)
{
    return {0xB5, 78, static_cast<uint8_t>(value)};
}

drums::Slot slotOf(int key, std::vector<uint8_t> sample, int level = 127)
{
    drums::Slot s;
    s.name = "test";
    s.key = key;
    s.level = level;
    s.sample = std::move(sample);
    return s;
}

// An engine in Console mode at 44.1 kHz whose part 6 plays a kit of the test's own samples; what it
// writes to the DAC is read back from a VGM recording, with the times the bytes were written at.
struct DrumFixture : testing::Test
{
    engine::Engine e;
    drums::Kit kit;

    DrumFixture()
    {
        e.setMode(engine::Mode::console);
        for (int p = 0; p < 6; ++p)
            e.setSound(p, factory::presets[1].sound);
        e.setKit(&kit);
        e.prepare(44100.0);
        e.recorder().start();
        e.startOfBlock();
    }

    void midi(const Bytes& bytes) { e.handleMidi(bytes.data(), static_cast<int>(bytes.size())); }
    void render(int n)
    {
        std::vector<float> left((size_t)n), right((size_t)n);
        e.render(left.data(), right.data(), n);
    }

    // The DAC bytes of the recording, and their times in 44100ths.
    std::vector<vgm::Event> dacBytes()
    {
        e.recorder().stop();
        e.startOfBlock();
        EXPECT_TRUE(e.recorder().collect());
        const auto file = e.recorder().finish({});
        const auto read = vgm::read(file.data(), file.size());
        EXPECT_TRUE(read.log.has_value()) << read.error;
        std::vector<vgm::Event> bytes;
        if (!read.log.has_value())
            return bytes;
        for (const auto& event : vgm::eventsOf(*read.log))
            if (event.port == 0 && event.reg == 0x2A)
                bytes.push_back(event);
        return bytes;
    }
    static std::vector<uint8_t> valuesOf(const std::vector<vgm::Event>& events, size_t from = 0)
    {
        std::vector<uint8_t> values;
        for (size_t i = from; i < events.size(); ++i)
            values.push_back(events[i].value);
        return values;
    }
};
} // namespace

// The DAC byte stream of a hit is the slot's sample, byte for byte, one byte every third 44100th (the
// kit's 14700 Hz), then silence; a slot an octave up plays every other byte.
TEST_F(DrumFixture, AHitPlaysItsSampleThroughTheDacByteForByte)
{
    std::vector<uint8_t> ramp;
    for (int i = 0; i < 300; ++i)
        ramp.push_back(static_cast<uint8_t>((i * 7) & 0xFF));
    kit.slots[0] = slotOf(36, ramp);
    kit.slots[1] = slotOf(38, ramp);
    kit.slots[1].pitch = 12;
    e.setKit(&kit);
    midi(cc78(127));
    EXPECT_EQ(e.written(0, 0x2B), 0x80) << "the DAC takes channel 6";

    render(100);
    midi(hit(36));
    render(2000);
    midi(hit(38));
    render(2000);

    const auto bytes = dacBytes();
    // The first byte is the silence written as the DAC is switched on.
    ASSERT_EQ(bytes.size(), 1 + (ramp.size() + 1) + (ramp.size() / 2 + 1));
    auto expected = ramp;
    expected.push_back(0x80);
    for (size_t i = 0; i < ramp.size(); i += 2)
        expected.push_back(ramp[i]);
    expected.push_back(0x80);
    EXPECT_EQ(valuesOf(bytes, 1), expected);

    EXPECT_GE(bytes[1].sample, 100u);
    EXPECT_LT(bytes[1].sample, 104u) << "the hit starts at the kit's next tick";
    for (size_t i = 2; i < 1 + ramp.size() + 1; ++i)
        EXPECT_EQ(bytes[i].sample - bytes[i - 1].sample, 3u) << "byte " << i;
}

// Hits sounding together are summed and saturated before the 8-bit DAC: four loud ones clip at the
// top or bottom rather than wrap round; two quiet ones add exactly; velocity scales the level.
TEST_F(DrumFixture, HitsMixWithSaturationAndVelocity)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<uint8_t, int>> hits; // constant sample value, velocity
        uint8_t expected;
    };
    const Case cases[] = {
        {"four loud ones clip high", {{250, 127}, {250, 127}, {250, 127}, {250, 127}}, 255},
        {"four loud ones clip low", {{5, 127}, {5, 127}, {5, 127}, {5, 127}}, 0},
        {"two quiet ones add", {{158, 127}, {108, 127}}, 128 + 30 - 20},
        {"velocity 64 of +100", {{228, 64}}, static_cast<uint8_t>(128 + 100 * 127 * 64 / (127 * 127))},
        {"two hits at +100", {{228, 127}, {228, 127}}, 255},
    };
    for (const auto& c : cases)
    {
        engine::Engine engine;
        drums::Kit k;
        for (size_t i = 0; i < c.hits.size(); ++i)
            k.slots[i] = slotOf(40 + static_cast<int>(i), std::vector<uint8_t>(200, c.hits[i].first));
        engine.setMode(engine::Mode::console);
        engine.setKit(&k);
        engine.prepare(44100.0);
        engine.setDrumPart(true);
        for (size_t i = 0; i < c.hits.size(); ++i)
            engine.drumHit(40 + static_cast<int>(i), c.hits[i].second);
        std::vector<float> out(200);
        engine.render(out.data(), nullptr, 200);
        EXPECT_EQ(engine.written(0, 0x2A), c.expected) << c.what;
    }
}

// A hit of a slot that sounds restarts it; a fifth slot takes the voice that started longest ago.
TEST_F(DrumFixture, RetriggerRestartsAndAFifthSlotTakesTheOldestVoice)
{
    std::vector<uint8_t> rising(400);
    for (size_t i = 0; i < rising.size(); ++i)
        rising[i] = static_cast<uint8_t>(129 + i / 4);
    kit.slots[0] = slotOf(36, rising);
    e.setKit(&kit);
    midi(cc78(127));
    midi(hit(36));
    render(300); // about 100 bytes in
    midi(hit(36));
    render(3000);
    const auto bytes = dacBytes();
    const auto restart =
        std::adjacent_find(bytes.begin() + 1, bytes.end(),
                           [](const vgm::Event& a, const vgm::Event& b) { return b.value < a.value; }) +
        1;
    ASSERT_LT(restart, bytes.end());
    EXPECT_LT(restart - bytes.begin(), 110) << "the second hit started the sample again";
    EXPECT_EQ(valuesOf(bytes, static_cast<size_t>(restart - bytes.begin())).size(), rising.size() + 1)
        << "one voice: after the restart the sample plays once to its end";

    engine::Engine engine;
    drums::Kit k;
    for (int i = 0; i < 5; ++i)
        k.slots[(size_t)i] = slotOf(60 + i, std::vector<uint8_t>(1000, static_cast<uint8_t>(129 + i)));
    engine.setMode(engine::Mode::console);
    engine.setKit(&k);
    engine.prepare(44100.0);
    engine.setDrumPart(true);
    for (int i = 0; i < 5; ++i)
        engine.drumHit(60 + i, 127);
    std::vector<float> out(30);
    engine.render(out.data(), nullptr, 30);
    EXPECT_EQ(engine.written(0, 0x2A), 128 + 2 + 3 + 4 + 5) << "slots 2 to 5 sound, the first was taken";
}

// Part 6's switch: its notes play the kit while the DAC has channel 6 and FM is silent there; back
// off, 0x2B is cleared and the FM part plays as it did. Poly mode and other channels ignore it.
TEST_F(DrumFixture, PartSixSwitchesBetweenFmAndTheKit)
{
    kit.slots[0] = slotOf(36, std::vector<uint8_t>(3000, 200));
    e.setKit(&kit);
    const auto keyed = [this] { return e.chip().ch[5].op[3].key_on; };

    midi({0xB4, 78, 127}); // channel 5 is not the drum part
    EXPECT_FALSE(e.drumPart());
    midi(hit(36));
    EXPECT_TRUE(keyed()) << "an FM note on channel 6";

    midi(cc78(64));
    EXPECT_TRUE(e.drumPart());
    EXPECT_FALSE(keyed()) << "switching to the kit ends the FM note";
    midi(hit(36));
    EXPECT_FALSE(keyed());
    render(500);
    EXPECT_EQ(e.written(0, 0x2A), 200);

    midi(cc78(63));
    EXPECT_FALSE(e.drumPart());
    EXPECT_EQ(e.written(0, 0x2B), 0x00);
    midi(hit(36));
    EXPECT_TRUE(keyed()) << "the FM part is back";

    engine::Engine poly;
    poly.setKit(&kit);
    poly.prepare(44100.0);
    const Bytes on = cc78(127);
    poly.handleMidi(on.data(), 3);
    EXPECT_FALSE(poly.drumPart());
    EXPECT_NE(poly.written(0, 0x2B), 0x80);
}

// The kit's bytes do not depend on the host's rate or block size: the same hits give the same DAC
// stream at 44.1, 48 and 96 kHz, in blocks of 1 to 4096.
TEST(Drums, TheStreamDoesNotDependOnTheHostRateOrBlocks)
{
    drums::Kit k;
    std::vector<uint8_t> noise(2000);
    uint32_t x = 1;
    for (auto& b : noise)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    k.slots[0] = slotOf(36, noise, 90);
    k.slots[1] = slotOf(38, std::vector<uint8_t>(noise.rbegin(), noise.rend()), 110);

    const auto stream = [&k](double rate, int block)
    {
        engine::Engine engine;
        engine.setMode(engine::Mode::console);
        engine.setKit(&k);
        engine.prepare(rate);
        engine.setDrumPart(true);
        engine.recorder().start();
        engine.startOfBlock();
        std::vector<float> out((size_t)block);
        const auto total = static_cast<int64_t>(rate * 0.6);
        for (int64_t at = 0; at < total; at += block)
        {
            if (at <= total / 6 && at + block > total / 6)
                engine.drumHit(36, 100);
            if (at <= total / 2 && at + block > total / 2)
                engine.drumHit(38, 127);
            engine.render(out.data(), nullptr, block);
        }
        engine.recorder().stop();
        engine.startOfBlock();
        engine.recorder().collect();
        const auto file = engine.recorder().finish({});
        std::vector<uint8_t> values;
        const auto read = vgm::read(file.data(), file.size());
        if (!read.log.has_value())
            return values;
        for (const auto& event : vgm::eventsOf(*read.log))
            if (event.reg == 0x2A)
                values.push_back(event.value);
        return values;
    };
    const auto reference = stream(44100.0, 512);
    EXPECT_EQ(reference.size(), 1 + 2 * (noise.size() + 1));
    for (const auto& [rate, block] : std::vector<std::pair<double, int>>{{48000.0, 1}, {96000.0, 4096}, {44100.0, 7}})
        EXPECT_EQ(stream(rate, block), reference) << rate << " Hz, blocks of " << block;
}
