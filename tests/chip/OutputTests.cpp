/*
 * Checks the path from an operator's phase to the chip's stereo output. The first tests need no
 * chip: they compare the sine and exponent tables with their formulas, then opCalc with the
 * tables. The rest run a whole chip, often with an operator frozen at a chosen waveform position,
 * and follow the signal through feedback, algorithm wiring, clamping, reduction, ladder offset,
 * DAC, panning and the final sum. Channel sums are compared as integers recovered by toTotal or as
 * exact floats, while operator 1's raw output is read from fb_out1.
 */
#include "ChipTestHelpers.h"

#include <algorithm>

using namespace chiptest;

namespace
{
// Output of one operator placed at waveform position x (top ten phase bits), phase left untouched.
int outputAt(int x, int modulation, int attenuation)
{
    // A fresh operator with increment 0 makes the result depend on the arguments alone.
    ym2612_operator o{};
    o.phase = (x & 0x3FF) << 10;
    return opCalc(o, 0, modulation, attenuation);
}

// The anchors pin the table without floating point. Sampling at i + 0.5 keeps the sine above 0 at
// entry 0, where the logarithm would otherwise be infinite. 256 units stand for one halving of the
// amplitude.
TEST(ChipTables, LogSineIsTheQuarterSineAttenuation)
{
    const int anchors[][2] = {{0, 2137},  {1, 1731}, {2, 1543}, {3, 1419}, {64, 352},
                              {128, 127}, {192, 29}, {254, 0},  {255, 0}};
    for (const auto& a : anchors)
        EXPECT_EQ(YM_LOGSIN[a[0]], a[1]) << a[0];
    for (int i = 0; i < 256; ++i)
    {
        const double v = -std::log2(std::sin((i + 0.5) / 256.0 * std::acos(-1.0) / 2.0)) * 256.0;
        EXPECT_EQ(YM_LOGSIN[i], static_cast<int>(std::lround(v))) << i;
    }
}

// The table leaves out the leading 1 of the power, which its reader adds back as 0x400. Entry 128
// is (1.41421 - 1) * 1024 = 424.
TEST(ChipTables, ExponentIsTheFractionOfAPowerOfTwo)
{
    const int anchors[][2] = {{0, 0}, {1, 3}, {2, 6}, {64, 194}, {128, 424}, {192, 698}, {255, 1018}};
    for (const auto& a : anchors)
        EXPECT_EQ(YM_EXP[a[0]], a[1]) << a[0];
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(YM_EXP[i], static_cast<int>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0))) << i;
}

// The peak is (1018 + 1024) * 4 = 8168. Each attenuation unit adds 4 to the log value and 256
// there is one halving, so 64 units give 4084. Modulation is added to the position and wraps at
// 1024: 0 - 769 reads position 255.
TEST(OperatorOutput, ValuesAtChosenPositions)
{
    struct Case
    {
        int x;
        int modulation;
        int attenuation;
        int expected;
    };
    const Case cases[] = {
        {255, 0, 0, 8168},        {256, 0, 0, 8168},   {767, 0, 0, -8168}, {768, 0, 0, -8168},  {255, 0, 32, 5776},
        {255, 0, 64, 4084},       {255, 0, 128, 2042}, {0, 0, 0, 25},      {511, 0, 0, 25},     {512, 0, 0, -25},
        {1023, 0, 0, -25},        {1, 0, 16, 63},      {0, 255, 0, 8168},  {100, 155, 0, 8168}, {0, -1, 0, -25},
        {0, 1024 + 255, 0, 8168}, {0, -769, 0, 8168},  {300, -300, 0, 25},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(outputAt(tc.x, tc.modulation, tc.attenuation), tc.expected)
            << "x " << tc.x << " modulation " << tc.modulation << " attenuation " << tc.attenuation;
}

// 0xFFD55 plus 0x800 is 0x100555, which wraps to 0x555 in 20 bits. The increment 0xFFFFF then acts
// as -1, and the output still comes from the position before it, 1.
TEST(OperatorOutput, UsesThePhaseFromBeforeItsStep)
{
    ym2612_operator o{};
    o.phase = 0xFFC00 + 0x155; // position 1023
    EXPECT_EQ(opCalc(o, 0x800, 0, 0), -25);
    EXPECT_EQ(o.phase, 0x555);
    EXPECT_EQ(opCalc(o, 0xFFFFF, 0, 0), outputAt(1, 0, 0));
    EXPECT_EQ(o.phase, 0x554);
}

TEST(OperatorOutput, FollowsTheTablesAtEveryPositionAndAttenuation)
{
    for (int x = 0; x < 1024; ++x)
        for (int a = 0; a < 1024; ++a)
        {
            // Bit 8 marks the second quarter of each half wave, which reads the table backwards:
            // position 256 uses entry 255 again. Bit 9 gives the sign.
            const int j = (x & 0x100) ? (~x & 0xFF) : (x & 0xFF);
            const int e = YM_LOGSIN[j] + a * 4;
            // The high bits of e are whole halvings, done by the shift. Its low byte is inverted
            // because the exponent table rises while attenuation lowers the output: e = 0 reads
            // entry 255.
            const int magnitude = e >= 8192 ? 0 : ((YM_EXP[~e & 0xFF] | 0x400) << 2) >> (e >> 8);
            const int expected = (x & 0x200) ? -magnitude : magnitude;
            const int got = outputAt(x, 0, a);
            if (got != expected)
            {
                // Stopping at the first mismatch avoids up to a million failure messages from one
                // wrong table entry.
                ADD_FAILURE() << "position " << x << " attenuation " << a << ": " << got << ", expected " << expected;
                return;
            }
        }
}

// Attenuation 1023 adds 4092 to the log value, at least 15 halvings, and the peak of 8168 is gone
// after 13.
TEST(OperatorOutput, FullAttenuationIsSilentAtEveryPosition)
{
    for (int x = 0; x < 1024; ++x)
        EXPECT_EQ(outputAt(x, 0, 1023), 0) << x;
}

// Which operators feed each operator's modulation input (bit k = operator k + 1) and which are summed.
struct Wiring
{
    // A mask names only operators before its own, so their outputs of the same sample are ready in
    // index order. Operator 1's mask is 0 because its input is feedback.
    int modulators[4];
    int carriers;
};

constexpr Wiring WIRING[8] = {
    {{0, 0b0001, 0b0010, 0b0100}, 0b1000}, {{0, 0, 0b0011, 0b0100}, 0b1000}, {{0, 0, 0b0010, 0b0101}, 0b1000},
    {{0, 0b0001, 0, 0b0110}, 0b1000},      {{0, 0b0001, 0, 0b0100}, 0b1010}, {{0, 0b0001, 0b0001, 0b0001}, 0b1110},
    {{0, 0b0001, 0, 0}, 0b1110},           {{0, 0, 0, 0}, 0b1111},
};

// A channel's clamped 14-bit sum, computed on a copy of its operators.
int referenceSum(ym2612_channel& ch, const int (&increment)[4], const int (&attenuation)[4])
{
    auto& op1 = ch.op[0];
    // Feedback 0 switches the path off altogether; it is not a shift by 10.
    const int fb = ch.feedback != 0 ? (op1.fb_out1 + op1.fb_out2) >> (10 - ch.feedback) : 0;
    // The older output has to move first, since fb_out1 is overwritten with the new one below.
    op1.fb_out2 = op1.fb_out1;
    int o[4];
    o[0] = opCalc(op1, increment[0], fb, attenuation[0]);
    op1.fb_out1 = o[0];

    const auto& wiring = WIRING[ch.algorithm];
    int sum = (wiring.carriers & 1) ? o[0] : 0;
    for (int k = 1; k < 4; ++k)
    {
        int modulation = 0;
        for (int j = 0; j < k; ++j)
            if ((wiring.modulators[k] >> j) & 1)
                modulation += o[j];
        // Halving turns the modulators' sum into waveform positions: a single one at its peak of
        // 8168 shifts by 4084, almost four periods.
        o[k] = opCalc(ch.op[k], increment[k], modulation >> 1, attenuation[k]);
        if ((wiring.carriers >> k) & 1)
            sum += o[k];
    }
    return std::clamp(sum, -8192, 8191);
}

class MixTest : public ChipTest
{
protected:
    // Holds operator k of a channel at a fixed waveform position and envelope level: the channel plays
    // F-number 0, so nothing moves, and sustain at rate 0 keeps the level.
    void hold(int channel, int k, int x, int level = 0)
    {
        // The position is not masked here, so x has to be within 0..1023.
        auto& o = op(channel, k);
        o.phase = x << 10;
        o.env_level = level;
        o.env_state = 2;
    }

    // The channel's operator 4 alone reaches the output.
    void soloFourth(int channel, int x, int tl = 0)
    {
        // Algorithm 7 sums all four operators, but the other three stay at the silent level the
        // reset gave them.
        setAlgorithm(chip, channel, 7);
        writeOperatorReg(chip, channel, 3, 0x40, tl);
        hold(channel, 3, x);
    }
};

TEST_F(MixTest, EveryAlgorithmConnectsItsOperatorsAsWired)
{
    const int mul[4] = {1, 2, 3, 1};
    const int tl[4] = {6, 10, 4, 8};
    // F-number 600 in block 3 gives 4800 / 2 = 2400 phase units per sample, so the operators step
    // by 2400, 4800, 7200 and 2400. Their total levels all differ, so a swapped pair shows.
    const int base = (600 << 3) >> 1;

    for (int algorithm = 0; algorithm < 8; ++algorithm)
        for (int feedback : {0, 5})
        {
            SCOPED_TRACE(::testing::Message() << "algorithm " << algorithm << " feedback " << feedback);
            ym2612_reset(chip);
            chip.ladder = 0;
            int increment[4];
            int attenuation[4];
            for (int k = 0; k < 4; ++k)
            {
                OperatorPatch patch;
                patch.mul = mul[k];
                patch.tl = tl[k];
                writeOperator(chip, 0, k, patch);
                increment[k] = mul[k] * base;
                attenuation[k] = tl[k] * 8;
            }
            setAlgorithm(chip, 0, algorithm, feedback);
            setFrequency(chip, 0, 600, 3);
            keyOn(chip, 0);
            run(chip, 6); // full level, sustained at rate 0
            for (const auto& o : chip.ch[0].op)
                ASSERT_EQ(o.env_level, 0);

            for (int n = 0; n < 500; ++n)
            {
                // Copied before each sample, so both sides start from the same state and the first
                // sample that differs is the one reported.
                ym2612_channel expected = chip.ch[0];
                const int out = referenceSum(expected, increment, attenuation) >> 5;
                const auto f = sample(chip);
                bool same = toTotal(f.left) == out && toTotal(f.right) == out;
                for (int k = 0; k < 4; ++k)
                    same = same && chip.ch[0].op[k].phase == expected.op[k].phase;
                same = same && chip.ch[0].op[0].fb_out1 == expected.op[0].fb_out1 &&
                       chip.ch[0].op[0].fb_out2 == expected.op[0].fb_out2;
                if (!same)
                {
                    ADD_FAILURE() << "sample " << n << ": output " << toTotal(f.left) << ", expected " << out;
                    break;
                }
            }
        }
}

// The modulation is the sum shifted right by 10 - feedback: 3000 >> 3 = 375 at feedback 7.
// Negative sums round down, so -3001 >> 3 is -376.
TEST_F(MixTest, FeedbackFeedsTheLastTwoOutputsOfOperatorOne)
{
    struct Case
    {
        int feedback;
        int out1;
        int out2;
        int modulation;
    };
    const Case cases[] = {
        {7, 1000, 2000, 375},    {4, 1000, 2000, 46},   {1, 1000, 2000, 5},
        {7, -1000, -2001, -376}, {6, 8168, 8168, 1021}, {0, 1000, 2000, 0},
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(::testing::Message() << "feedback " << tc.feedback << " outputs " << tc.out1 << ", " << tc.out2);
        ym2612_reset(chip);
        setAlgorithm(chip, 0, 7, tc.feedback);
        hold(0, 0, 0);
        op(0, 0).fb_out1 = tc.out1;
        op(0, 0).fb_out2 = tc.out2;
        sample(chip);
        EXPECT_EQ(op(0, 0).fb_out2, tc.out1);
        EXPECT_EQ(op(0, 0).fb_out1, outputAt(0, tc.modulation, 0));
    }
}

// Attenuation is the envelope level plus eight per tl step plus tremolo, capped at 1023. Inversion
// first replaces the level with (512 - level) & 0x3FF: 412 gives 100, and 600 gives -88, which
// wraps to 936. The tremolo stands at 126 here, added whole by ams 3, as 63 by ams 2 and as 15 by
// ams 1.
TEST_F(MixTest, AttenuationCombinesEnvelopeTotalLevelAndTremolo)
{
    struct Case
    {
        const char* name;
        int level;
        int state;
        int inv;
        int tl;
        int lfo; // register 0x22
        int am;
        int ams;
        int attenuation;
    };
    const Case cases[] = {
        {"envelope", 100, 2, 0, 0, 0, 0, 0, 100},
        {"total level counts eight", 100, 2, 0, 10, 0, 0, 0, 180},
        {"inverted", 412, 2, 1, 0, 0, 0, 0, 100},
        {"inverted wraps", 600, 2, 1, 0, 0, 0, 0, 936},
        {"inversion ends in release", 412, 3, 1, 0, 0, 0, 0, 412},
        {"capped", 100, 2, 0, 127, 0, 0, 0, 1023},
        {"tremolo ams 3", 100, 2, 0, 0, 0x08, 1, 3, 226},
        {"tremolo ams 2", 100, 2, 0, 0, 0x08, 1, 2, 163},
        {"tremolo ams 1", 100, 2, 0, 0, 0x08, 1, 1, 115},
        {"tremolo needs ams", 100, 2, 0, 0, 0x08, 1, 0, 100},
        {"tremolo needs the operator switch", 100, 2, 0, 0, 0x08, 0, 3, 100},
        {"tremolo needs the LFO", 100, 2, 0, 0, 0x00, 1, 3, 100},
        {"tremolo capped", 1000, 2, 0, 0, 0x08, 1, 3, 1023},
    };
    // The peak tells nearby attenuations apart; the wave's quietest position shows the cap.
    for (const auto& tc : cases)
        for (int x : {255, 0})
        {
            SCOPED_TRACE(::testing::Message() << tc.name << ", position " << x);
            ym2612_reset(chip);
            ym2612_write(chip, 0, 0x22, tc.lfo);
            OperatorPatch patch;
            patch.tl = tc.tl;
            patch.am = tc.am;
            patch.rr = 0;
            writeOperator(chip, 0, 0, patch);
            setAlgorithm(chip, 0, 7);
            setPanning(chip, 0, true, true, tc.ams, 0);
            hold(0, 0, x, tc.level);
            // hold puts the operator in sustain, so the row's own state has to be written after
            // it.
            op(0, 0).env_state = tc.state;
            op(0, 0).ssg_inv = tc.inv;
            sample(chip);
            // The raw output is compared, because the later reduction would hide small
            // differences.
            EXPECT_EQ(op(0, 0).fb_out1, outputAt(x, 0, tc.attenuation));
        }
}

// The first two samples come before any tick, so they are silent and leave the phase at 17328,
// position 16. The third must already play that position at full level; ticking after the
// operators would leave it at 0.
TEST_F(MixTest, EnvelopeTickComesBeforeTheOperatorsOfItsSample)
{
    OperatorPatch patch;
    writeOperator(chip, 0, 0, patch);
    setAlgorithm(chip, 0, 7);
    setFrequency(chip, 0, 1083, 4);
    keyOn(chip, 0, 0x1);
    run(chip, 2);
    EXPECT_EQ(op(0, 0).fb_out1, 0);
    run(chip, 1); // the tick of this sample brings the level to 0
    EXPECT_EQ(op(0, 0).fb_out1, outputAt((2 * 8664) >> 10, 0, 0));
    EXPECT_NE(op(0, 0).fb_out1, 0);
}

// Four carriers in step reach 4 * 8168 = 32672, which is clamped to 8191 and reduced to 8191 >> 5
// = 255. The negative side gives -8192 >> 5 = -256, and the ladder moves each 4 further out.
TEST_F(MixTest, SumIsClampedBeforeTheReduction)
{
    for (int ladder : {0, 1})
    {
        SCOPED_TRACE(ladder);
        ym2612_reset(chip);
        chip.ladder = ladder;
        writeAllOperators(chip, 0, OperatorPatch{});
        setAlgorithm(chip, 0, 7);
        setFrequency(chip, 0, 1024, 0); // half a position per sample: every position is visited
        keyOn(chip, 0);
        run(chip, 6);
        int highest = 0;
        int lowest = 0;
        for (int n = 0; n < 2048; ++n)
        {
            const int out = toTotal(sample(chip).left);
            highest = std::max(highest, out);
            lowest = std::min(lowest, out);
        }
        EXPECT_EQ(highest, ladder ? 259 : 255);
        EXPECT_EQ(lowest, ladder ? -260 : -256);
    }
}

// One carrier alone gives 8168 >> 5 = 255, the same top as a clamped sum, and the ladder, on after
// a reset, makes it 259.
TEST_F(MixTest, SingleCarrierPeaksAt259OverFullScale)
{
    writeOperator(chip, 0, 3, OperatorPatch{});
    setAlgorithm(chip, 0, 7);
    setFrequency(chip, 0, 1024, 0);
    keyOn(chip, 0, 0x8);
    run(chip, 6);
    float highest = 0.0f;
    for (int n = 0; n < 2048; ++n)
    {
        const auto f = sample(chip);
        EXPECT_EQ(f.left, f.right);
        highest = std::max(highest, f.left);
    }
    EXPECT_EQ(highest, 259.0f / 1536.0f);
}

// The offset of 4 follows the reduced value, not the raw one: +25 reduces to 0 and stays there,
// while -25 reduces to -1 and becomes -5.
TEST_F(MixTest, LadderMovesEveryNonZeroOutputAwayFromZero)
{
    struct Case
    {
        int x;
        int tl;
        int plain;
        int laddered;
    };
    // Position 0 gives +25 (reduced to 0), position 512 gives -25 (reduced to -1), position 1 at
    // attenuation 16 gives +63 (reduced to +1).
    const Case cases[] = {{0, 0, 0, 0}, {1, 2, 1, 5}, {512, 0, -1, -5}, {255, 0, 255, 259}, {767, 0, -256, -260}};
    for (const auto& tc : cases)
        for (int ladder : {0, 1})
        {
            SCOPED_TRACE(::testing::Message() << "position " << tc.x << " ladder " << ladder);
            ym2612_reset(chip);
            chip.ladder = ladder;
            soloFourth(1, tc.x, tc.tl);
            const auto f = sample(chip);
            const int expected = ladder ? tc.laddered : tc.plain;
            EXPECT_EQ(toTotal(f.left), expected);
            EXPECT_EQ(f.left, static_cast<float>(expected) / 1536.0f);
        }
}

// The DAC gives (data - 128) * 2, so 255 becomes 254 and 0 becomes -256, with the ladder offset on
// top as for FM. It also follows channel 6's panning, which is why the right side stays at 0.
TEST_F(MixTest, DacReplacesChannelSix)
{
    struct Case
    {
        int data;
        int ladder;
        int out;
    };
    const Case cases[] = {{128, 0, 0},  {128, 1, 0}, {255, 0, 254}, {255, 1, 258}, {0, 0, -256},
                          {0, 1, -260}, {129, 1, 6}, {127, 0, -2},  {127, 1, -6}};
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(::testing::Message() << "data " << tc.data << " ladder " << tc.ladder);
        ym2612_reset(chip);
        chip.ladder = tc.ladder;
        soloFourth(5, 255); // channel 6's own FM at its peak
        setPanning(chip, 5, true, false);
        ym2612_write(chip, 0, 0x2A, tc.data);
        ym2612_write(chip, 0, 0x2B, 0x80);
        const auto f = sample(chip);
        EXPECT_EQ(toTotal(f.left), tc.out);
        EXPECT_EQ(toTotal(f.right), 0);
    }
}

// Channel 3 gives 255 and channel 6 gives -256. Data written before the enable bit changes
// nothing; afterwards 254 takes the place of -256 alone.
TEST_F(MixTest, DacLeavesOtherChannelsAndStaysOutUntilEnabled)
{
    chip.ladder = 0;
    soloFourth(2, 255);
    soloFourth(5, 767);
    ym2612_write(chip, 0, 0x2A, 0xFF);
    EXPECT_EQ(toTotal(sample(chip).left), 255 - 256);

    ym2612_write(chip, 0, 0x2B, 0x80);
    EXPECT_EQ(toTotal(sample(chip).left), 255 + 254);
}

// Channels 0 and 4 sit on different ports, so the panning registers of both are covered.
TEST_F(MixTest, PanningSendsEachChannelToItsSides)
{
    struct Case
    {
        bool left;
        bool right;
    };
    const Case cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (int channel : {0, 4})
        for (const auto& tc : cases)
        {
            SCOPED_TRACE(::testing::Message() << "channel " << channel << " left " << tc.left << " right " << tc.right);
            ym2612_reset(chip);
            chip.ladder = 0;
            soloFourth(channel, 255);
            setPanning(chip, channel, tc.left, tc.right);
            const auto f = sample(chip);
            EXPECT_EQ(toTotal(f.left), tc.left ? 255 : 0);
            EXPECT_EQ(toTotal(f.right), tc.right ? 255 : 0);
        }
}

// Six channels at 259 make 1554, more than the 1536 that maps to 1.0, so the output may pass full
// scale.
TEST_F(MixTest, ChannelOutputsAddUpWithoutAFinalClamp)
{
    for (int c = 0; c < 6; ++c)
        soloFourth(c, 255);
    auto f = sample(chip);
    EXPECT_EQ(f.left, 1554.0f / 1536.0f);
    EXPECT_EQ(f.right, 1554.0f / 1536.0f);

    // Left now hears channels 0, 1, 2 and 5, right hears 0, 2, 3 and 5, with channel 3 turned to
    // its negative peak of -260.
    setPanning(chip, 1, true, false);
    setPanning(chip, 3, false, true);
    setPanning(chip, 4, false, false);
    hold(3, 3, 767);
    f = sample(chip);
    EXPECT_EQ(toTotal(f.left), 4 * 259);
    EXPECT_EQ(toTotal(f.right), 3 * 259 - 260);
}

TEST_F(MixTest, EveryOperatorRunsWhateverItsRoutingAndLevel)
{
    // Algorithm 0 sends only operator 4 out, the panning sends the channel nowhere, and nothing is
    // keyed; the phases still advance.
    int increment[6][4];
    for (int c = 0; c < 6; ++c)
    {
        setPanning(chip, c, false, false);
        setFrequency(chip, c, 500 + 100 * c, 3);
        for (int k = 0; k < 4; ++k)
        {
            OperatorPatch patch;
            patch.mul = k + 1;
            writeOperator(chip, c, k, patch);
            increment[c][k] = (k + 1) * (((500 + 100 * c) << 3) >> 1);
        }
    }
    run(chip, 300);
    // The largest increment is 4 * 4000 = 16000, which makes 4800000 after 300 samples, so the
    // 20-bit wrap is covered too.
    for (int c = 0; c < 6; ++c)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(op(c, k).phase, (300 * increment[c][k]) & 0xFFFFF) << "channel " << c << " op " << k;
}
} // namespace
