#include "engine/Controllers.h"
#include "engine/Engine.h"
#include "engine/FactoryPresets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

Bytes on(int channel, int note)
{
    return {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(note), 100};
}
Bytes off(int channel, int note)
{
    return {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(note), 0};
}
Bytes cc(int channel, int number, int value)
{
    return {static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(number), static_cast<uint8_t>(value)};
}

// An engine in Console mode with part n playing factory program 7 n + 1, prepared at 48 kHz.
struct ConsoleFixture : testing::Test
{
    engine::Engine e;

    ConsoleFixture()
    {
        e.setMode(engine::Mode::console);
        for (int p = 0; p < 6; ++p)
            e.setSound(p, factory::presets[7 * p + 1].sound);
        e.prepare(48000.0);
    }

    void midi(const Bytes& bytes) { e.handleMidi(bytes.data(), static_cast<int>(bytes.size())); }

    // The block and F-number the chip holds for a channel.
    std::pair<int, int> frequencyOf(int channel) const
    {
        return {e.chip().ch[channel].block, e.chip().ch[channel].fnum};
    }
    int keyedOperators(int channel) const
    {
        int mask = 0;
        for (int k = 0; k < 4; ++k)
            mask |= e.chip().ch[channel].op[k].key_on << k;
        return mask;
    }
};
} // namespace

TEST_F(ConsoleFixture, EachPartHasItsOwnChannelSoundAndMidiChannel)
{
    for (int p = 0; p < 6; ++p)
        EXPECT_EQ(e.chip().ch[p].algorithm, factory::presets[7 * p + 1].sound.alg) << "part " << p + 1;
    for (int p = 0; p < 6; ++p)
        midi(on(p, 60 + p));
    for (int p = 0; p < 6; ++p)
    {
        EXPECT_EQ(keyedOperators(p), 0xF) << "part " << p + 1;
        EXPECT_EQ(e.part(p).voices[0].note, 60 + p);
    }
    midi(on(7, 72)); // MIDI channel 8 plays nothing
    midi(on(13, 72));
    for (int p = 0; p < 6; ++p)
        EXPECT_EQ(e.part(p).voices[0].note, 60 + p);

    midi({0xC4, 20}); // program 20 into part 5 only
    EXPECT_EQ(e.chip().ch[4].algorithm, factory::presets[20].sound.alg);
    EXPECT_EQ(e.chip().ch[3].algorithm, factory::presets[22].sound.alg);
    EXPECT_EQ(keyedOperators(4), 0xF) << "a program change mid-note leaves the note sounding";
}

// Last-note priority: a new key takes the voice; letting go of it goes back to the most recent key
// still held, at its pitch and without a new attack.
TEST_F(ConsoleFixture, APartPlaysItsLastNote)
{
    midi(on(1, 60));
    const auto c4 = frequencyOf(1);
    midi(on(1, 64));
    midi(on(1, 67));
    const auto g4 = frequencyOf(1);
    EXPECT_NE(c4, g4);
    midi(off(1, 64)); // not sounding: nothing changes
    EXPECT_EQ(frequencyOf(1), g4);

    const auto phase = e.chip().ch[1].op[3].phase;
    midi(off(1, 67));
    EXPECT_EQ(frequencyOf(1), c4);
    EXPECT_EQ(keyedOperators(1), 0xF);
    EXPECT_GE(e.chip().ch[1].op[3].phase, phase) << "no new attack restarts the phase";

    midi(off(1, 60));
    EXPECT_EQ(keyedOperators(1), 0);
    EXPECT_EQ(e.part(1).voices[0].note, -1);
}

// Every controller of the map moves its field of the part of its channel, and operator controllers
// go by the order the registers lie in: the second of four is the operator at +4 (operator 3).
TEST_F(ConsoleFixture, EveryControllerOfTheMapReachesItsRegister)
{
    const int part = 3; // MIDI channel 4: chip channel 4, port 1, offset 0
    const int port = 1;
    const struct
    {
        int number, value;
        int reg; // the register of the first operator, or the channel's own
        int mask, shift, expected;
    } cases[] = {
        {14, 127, 0xB0, 0x07, 0, 7},   {14, 40, 0xB0, 0x07, 0, 2},    {15, 127, 0xB0, 0x38, 3, 7},
        {75, 90, 0xB4, 0x07, 0, 5},    {76, 64, 0xB4, 0x30, 4, 2},    {77, 32, 0xB4, 0xC0, 6, 1},
        {77, 127, 0xB4, 0xC0, 6, 3},   {16, 99, 0x40, 0x7F, 0, 99},   {20, 127, 0x30, 0x0F, 0, 15},
        {20, 8, 0x30, 0x0F, 0, 1},     {24, 80, 0x30, 0x70, 4, 5},    {39, 127, 0x50, 0xC0, 6, 3},
        {43, 20, 0x50, 0x1F, 0, 5},    {47, 127, 0x60, 0x1F, 0, 31},  {51, 64, 0x70, 0x1F, 0, 8},
        {55, 127, 0x80, 0xF0, 4, 15},  {59, 24, 0x80, 0x0F, 0, 3},    {70, 64, 0x60, 0x80, 7, 1},
        {90, 88, 0x90, 0x0F, 0, 11},   {90, 40, 0x90, 0x0F, 0, 0},
    };
    for (const auto& c : cases)
    {
        const auto found = controllers::find(c.number);
        ASSERT_NE(found.controller, nullptr) << c.number;
        const int count = found.controller->scope == controllers::Scope::op ? 4 : 1;
        for (int place = 0; place < count; ++place)
        {
            SCOPED_TRACE(testing::Message() << "CC " << c.number + place << " = " << c.value);
            engine::Engine fresh;
            fresh.setMode(engine::Mode::console);
            fresh.prepare(48000.0);
            const Bytes message = cc(part, c.number + place, c.value);
            fresh.handleMidi(message.data(), 3);
            const int reg = c.reg + 4 * place;
            EXPECT_EQ((fresh.written(port, reg) & c.mask) >> c.shift, c.expected) << std::hex << reg;
            for (int other = 0; other < 3; ++other)
                if (other != place && count == 4)
                {
                    const int untouched = c.reg + 4 * other;
                    EXPECT_EQ(fresh.written(port, untouched), fresh.lastSynced(port, untouched));
                    EXPECT_EQ(fresh.written(0, untouched), fresh.written(0, untouched + 1))
                        << "the other parts' channels keep their sound";
                }
        }
    }
}

TEST_F(ConsoleFixture, LfoControllersAreChipWide)
{
    midi(cc(4, 1, 127));
    EXPECT_EQ(e.written(0, 0x22), 0) << "the rate is not written while the LFO is off";
    midi(cc(2, 74, 127));
    EXPECT_EQ(e.written(0, 0x22), 0x0F);
    midi(cc(0, 1, 32));
    EXPECT_EQ(e.written(0, 0x22), 0x0A);
    midi({0xC0, 20}); // a program's own LFO fields do not reach the chip-wide LFO
    EXPECT_EQ(e.written(0, 0x22), 0x0A);
}

// Volume attenuates the carriers only, pan and the stereo bits share the output bits, and 121 puts
// them back.
TEST_F(ConsoleFixture, VolumePanAndReset)
{
    const auto& sound = factory::presets[1].sound; // part 1: algorithm 4, carriers operators 2 and 4
    ASSERT_EQ(sound.alg, 4);
    midi(cc(0, 7, 64));
    EXPECT_EQ(e.chip().ch[0].op[1].tl, sound.op[1].tl + 16) << "about 12 dB";
    EXPECT_EQ(e.chip().ch[0].op[3].tl, sound.op[3].tl + 16);
    EXPECT_EQ(e.chip().ch[0].op[0].tl, sound.op[0].tl) << "a modulator keeps its level";
    midi(cc(0, 7, 0));
    EXPECT_EQ(e.chip().ch[0].op[3].tl, 127);

    const std::pair<int, int> pans[] = {{0, 2}, {31, 2}, {32, 3}, {95, 3}, {96, 1}, {127, 1}};
    for (const auto& [value, bits] : pans)
    {
        midi(cc(0, 10, value));
        EXPECT_EQ(e.written(0, 0xB4) >> 6, bits) << "pan " << value;
    }
    midi({0xE0, 0x7F, 0x7F});
    midi(cc(0, 121, 0));
    EXPECT_EQ(e.written(0, 0xB4) >> 6, 3);
    EXPECT_EQ(e.chip().ch[0].op[3].tl, sound.op[3].tl);
    EXPECT_EQ(e.part(0).bendSemitones, 0.0f);
}

// CC 80 on channel 3 turns the chip's own channel-3 mode on; channels 11-13 then key operators 1-3
// alone at the frequencies of A9/AD, AA/AE and A8/AC, and channel 3's notes key operator 4.
TEST_F(ConsoleFixture, ChannelThreeSpecialMode)
{
    midi(on(10, 60)); // ignored while the mode is off
    EXPECT_EQ(keyedOperators(2), 0);
    midi(cc(0, 80, 127)); // only channel 3's CC 80 counts
    EXPECT_EQ(e.written(0, 0x27), -1);

    midi(cc(2, 80, 127));
    EXPECT_EQ(e.written(0, 0x27), 0x40);
    EXPECT_EQ(e.chip().ch3_mode, 1);

    midi(on(10, 69));
    EXPECT_EQ(keyedOperators(2), 0x1);
    EXPECT_EQ(e.chip().ch3_block[1], 4);
    EXPECT_EQ(e.chip().ch3_fnum[1], 1083) << "A9/AD";
    midi(on(11, 57));
    EXPECT_EQ(e.chip().ch3_fnum[2], 1083) << "AA/AE";
    EXPECT_EQ(e.chip().ch3_block[2], 3);
    midi(on(12, 81));
    EXPECT_EQ(e.chip().ch3_fnum[0], 1083) << "A8/AC";
    EXPECT_EQ(e.chip().ch3_block[0], 5);
    EXPECT_EQ(keyedOperators(2), 0x7);
    midi(on(2, 60));
    EXPECT_EQ(keyedOperators(2), 0xF);
    EXPECT_EQ(frequencyOf(2), (std::pair<int, int>{3, 1288})) << "channel 3's own notes set A2/A6";

    midi(off(11, 57));
    EXPECT_EQ(keyedOperators(2), 0xD);
    midi(off(2, 60));
    EXPECT_EQ(keyedOperators(2), 0x5);

    midi(cc(2, 80, 0));
    EXPECT_EQ(e.written(0, 0x27), 0);
    EXPECT_EQ(keyedOperators(2), 0) << "leaving the mode ends its notes";
    midi(on(2, 60));
    EXPECT_EQ(keyedOperators(2), 0xF) << "an ordinary part again";
}

// The chip sums its channels, so six parts played together sound as the sum of each played alone.
TEST(Console, SixPartsSoundAsTheSumOfEachAlone)
{
    const auto render = [](int only)
    {
        engine::Engine e;
        e.setMode(engine::Mode::console);
        e.setLadder(false); // the ladder's offset would count once per render
        for (int p = 0; p < 6; ++p)
            e.setSound(p, factory::presets[5 + 6 * p].sound);
        e.prepare(48000.0);
        std::vector<float> left(4800 * 4), right(left.size());
        for (int step = 0; step < 4; ++step)
        {
            for (int p = 0; p < 6; ++p)
                if (only < 0 || only == p)
                {
                    const Bytes message = step % 2 == 0 ? on(p, 48 + 5 * p + step) : off(p, 48 + 5 * p + step - 1);
                    e.handleMidi(message.data(), 3);
                }
            e.render(left.data() + 4800 * step, right.data() + 4800 * step, 4800);
        }
        left.insert(left.end(), right.begin(), right.end());
        return left;
    };

    const auto whole = render(-1);
    std::vector<double> sum(whole.size(), 0.0);
    for (int p = 0; p < 6; ++p)
    {
        const auto alone = render(p);
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] += alone[i];
    }
    double peak = 0.0, worst = 0.0;
    for (size_t i = 0; i < sum.size(); ++i)
    {
        peak = std::max(peak, std::abs(static_cast<double>(whole[i])));
        worst = std::max(worst, std::abs(sum[i] - whole[i]));
    }
    EXPECT_GT(peak, 0.05);
    EXPECT_LT(worst, 1e-5);
}

// Poly mode after Console mode is the instrument as it always was: one sound on six channels.
TEST(Console, BackToPolyPlaysOneSoundOnSixChannels)
{
    engine::Engine e;
    e.setSound(0, factory::presets[3].sound);
    e.prepare(48000.0);
    e.setMode(engine::Mode::console);
    const Bytes pan = cc(0, 10, 0);
    e.handleMidi(pan.data(), 3);
    e.setMode(engine::Mode::poly);
    for (int c = 0; c < 6; ++c)
    {
        EXPECT_EQ(e.written(c / 3, 0xB4 + c % 3), 0xC0);
        EXPECT_EQ(e.chip().ch[c].algorithm, factory::presets[3].sound.alg);
    }
    for (int n = 0; n < 6; ++n)
    {
        const Bytes note = on(9, 60 + n);
        e.handleMidi(note.data(), 3);
    }
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(e.part(0).voices[(size_t)c].note, 60 + c);
}

// In Poly mode the map's controllers, on any channel, move the one sound of all six channels; what
// only a console part has (volume, pan, output bits, channel 3's mode) does nothing.
TEST(Console, PolyControllersMoveTheSharedSound)
{
    engine::Engine e;
    e.setSound(0, factory::presets[0].sound);
    e.prepare(48000.0);
    const auto send = [&e](const Bytes& message) { e.handleMidi(message.data(), 3); };
    send(cc(9, 14, 127));
    send(cc(3, 17, 64)); // total level of the operator at +4
    send(cc(0, 74, 127));
    send(cc(0, 1, 48));
    for (int c = 0; c < 6; ++c)
    {
        EXPECT_EQ(e.chip().ch[c].algorithm, 7);
        EXPECT_EQ(e.chip().ch[c].op[2].tl, 64) << "operator 3 sits at +4";
    }
    EXPECT_EQ(e.part(0).sound.op[2].tl, 64);
    EXPECT_EQ(e.written(0, 0x22), 0x0B);

    send(cc(0, 7, 0));
    send(cc(0, 10, 0));
    send(cc(0, 77, 0));
    send(cc(2, 80, 127));
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(e.written(c / 3, 0xB4 + c % 3), 0xC0);
    EXPECT_EQ(e.chip().ch[0].op[3].tl, factory::presets[0].sound.op[3].tl);
    EXPECT_EQ(e.written(0, 0x27), -1);
}
