/*
 * Checks how the YM2612 emulation turns frequency registers into phase steps and how the LFO bends
 * them. Tests write registers or set fields on the fixture's chip, then either run samples and
 * read the phase accumulators, or ask ym2612_detail for a value directly. An increment starts as
 * the F-number shifted by its block and halved, then takes detune, then the multiple. The LFO is
 * covered through its sample divider and through the tremolo and vibrato triangles read from its
 * step.
 */
#include "ChipTestHelpers.h"

using namespace chiptest;

namespace
{
class PhaseTest : public ChipTest
{
protected:
    // Phase step of every operator of a channel, read from the accumulators after one sample.
    void expectStep(int channel, const int (&expected)[4])
    {
        // Accumulators carry over between samples, so comparing against saved start values lets a
        // caller repeat the check without a reset. The 20-bit mask matches steps that wrap.
        int before[4];
        for (int k = 0; k < 4; ++k)
            before[k] = op(channel, k).phase;
        sample(chip);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(op(channel, k).phase, (before[k] + expected[k]) & 0xFFFFF)
                << "channel " << channel << " op " << k;
    }

    void setCh3Frequency(int index, int fnum, int block)
    {
        // The high byte must go first: it only fills a latch, which the low-byte write then uses.
        // F-number 900 in block 5 is sent as 0x2B, 0x84.
        ym2612_write(chip, 0, 0xAC + index, (block << 3) | (fnum >> 8));
        ym2612_write(chip, 0, 0xA8 + index, fnum & 0xFF);
    }
};

TEST_F(PhaseTest, IncrementFromFrequencyMultipleAndDetune)
{
    struct Case
    {
        int fnum;
        int block;
        int dt;
        int mul;
        int increment;
    };
    // The base for 1083 in block 4 is (1083 << 4) >> 1 = 8664, and multiple 0 halves it to 4332.
    // Halving truncates each time: 3 gives 1, then 0. Detune comes before the multiple, so the
    // wrapped 131070 is then halved to 65535 or doubled to 262140.
    const Case cases[] = {
        {1083, 4, 0, 1, 8664},    {1083, 4, 0, 0, 4332}, {1083, 4, 0, 2, 17328}, {1083, 4, 0, 15, 129960},
        {2047, 7, 0, 15, 916544}, // the product keeps 20 bits
        {0x7FF, 0, 0, 1, 1023},   {3, 0, 0, 1, 1},       {3, 0, 0, 0, 0},        {1083, 4, 1, 1, 8667},
        {1083, 4, 2, 1, 8670},    {1083, 4, 3, 1, 8673}, {1083, 4, 4, 1, 8664},  {1083, 4, 5, 1, 8661},
        {1083, 4, 6, 1, 8658},    {1083, 4, 7, 1, 8655}, {0, 0, 7, 1, 131070}, // 0 - 2 wraps in 17 bits
        {0, 0, 7, 0, 65535},      {0, 0, 7, 2, 262140},
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << "fnum " << tc.fnum << " block " << tc.block << " dt " << tc.dt << " mul " << tc.mul);
        ym2612_reset(chip);
        OperatorPatch patch;
        patch.dt = tc.dt;
        patch.mul = tc.mul;
        writeAllOperators(chip, 4, patch);
        setFrequency(chip, 4, tc.fnum, tc.block);
        // Repeated samples prove accumulation; the 916544 case also wraps the accumulator on the
        // second one, to 784512.
        for (int n = 1; n <= 3; ++n)
            expectStep(4, {tc.increment, tc.increment, tc.increment, tc.increment});
    }
}

TEST_F(PhaseTest, DetuneFollowsTheKeyCode)
{
    // Rows are the detune magnitude, dt & 3, and columns the key code. Bit 2 of dt only picks the
    // sign.
    const int dtTab[4][32] = {
        {0},
        {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
        {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
        {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
    };
    for (int dt = 0; dt < 8; ++dt)
        for (int kc = 0; kc < 32; ++kc)
        {
            SCOPED_TRACE(::testing::Message() << "dt " << dt << " kc " << kc);
            ym2612_reset(chip);
            const auto f = frequencyForKeyCode(kc);
            OperatorPatch patch;
            patch.dt = dt;
            writeOperator(chip, 1, 3, patch);
            setFrequency(chip, 1, f.fnum, f.block);
            const int base = (f.fnum << f.block) >> 1;
            const int d = dtTab[dt & 3][kc];
            sample(chip);
            EXPECT_EQ(op(1, 3).phase, ((dt & 4) ? base - d : base + d) & 0x1FFFF);
        }
}

TEST_F(PhaseTest, VibratoShiftsTheFrequencyBeforeKeyCodeAndBase)
{
    struct Case
    {
        int lfoOn;
        int pms;
        int lfoCount;
        int fnum;
        int block;
        int dt;
        int increment;
    };
    // In the first case (2141 << 3) >> 1 = 8564 plus detune 5 for key code 12 gives 8569;
    // unshifted, 8188 plus 7 for key code 15 gives 8195. The key code drops the carry out of 11
    // bits, but the base keeps it.
    const Case cases[] = {
        // 2047 becomes 2141; the key code comes from 2141 & 0x7FF = 93: 12 instead of 15
        {1, 7, 32, 2047, 3, 3, 8569},
        // no shift with the LFO off, with pms 0 or where the triangle crosses zero
        {0, 7, 32, 2047, 3, 3, 8195},
        {1, 0, 32, 2047, 3, 3, 8195},
        {1, 7, 0, 2047, 3, 3, 8195},
        {1, 7, 64, 2047, 3, 3, 8195},
        // negative half: -94.7 rounds down to -95
        {1, 7, 96, 2047, 3, 0, 7808},
        {1, 4, 120, 1083, 4, 0, 8640},
        // small depths
        {1, 1, 16, 1083, 4, 0, 8672},
        {1, 5, 48, 1000, 2, 0, 2010},
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << "lfo " << tc.lfoOn << " pms " << tc.pms << " step " << tc.lfoCount << " fnum " << tc.fnum);
        ym2612_reset(chip);
        OperatorPatch patch;
        patch.dt = tc.dt;
        writeOperator(chip, 0, 2, patch);
        setFrequency(chip, 0, tc.fnum, tc.block);
        setPanning(chip, 0, true, true, 0, tc.pms);
        chip.lfo_on = tc.lfoOn;
        chip.lfo_cnt = tc.lfoCount;
        EXPECT_EQ(ym2612_detail::phaseIncrement(chip, 0, 2), tc.increment);
    }
}

TEST_F(PhaseTest, VibratoDepthPerSensitivity)
{
    struct Case
    {
        int pms;
        int lfoCount; // the vibrato value equals the step below 32
        int fnum;
        int increment; // block 1: the shifted F-number itself
    };
    // Each case sits on a rounding edge, so a depth factor one off in either direction shows.
    const Case cases[] = {
        {1, 25, 1981, 1984}, {1, 32, 2047, 2050}, {2, 29, 2000, 2007}, {2, 29, 1992, 1998}, {3, 19, 2044, 2051},
        {3, 27, 2047, 2056}, {4, 29, 2047, 2062}, {4, 29, 2046, 2060}, {5, 23, 2047, 2064}, {5, 27, 2047, 2066},
        {6, 23, 2046, 2080}, {6, 25, 2047, 2083}, {7, 24, 2047, 2118}, {7, 23, 2045, 2112},
    };
    // With the shift computed as (step * fnum * factor) >> 21, the first two cases fix the pms 1
    // factor at 128: 25 * 1981 * 127 would give 2 instead of 3, and 32 * 2047 * 129 would give 4
    // instead of 3.
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(::testing::Message() << "pms " << tc.pms << " step " << tc.lfoCount << " fnum " << tc.fnum);
        ym2612_reset(chip);
        setFrequency(chip, 3, tc.fnum, 1);
        setPanning(chip, 3, true, true, 0, tc.pms);
        // Detune 0, multiple 1. Reset leaves the multiple at 0, which would halve the increment.
        writeOperatorReg(chip, 3, 1, 0x30, 0x01);
        chip.lfo_on = 1;
        chip.lfo_cnt = tc.lfoCount;
        EXPECT_EQ(ym2612_detail::phaseIncrement(chip, 3, 1), tc.increment);
    }
}

TEST_F(PhaseTest, TremoloUsesTheStepBeforeAndVibratoTheStepAfterTheLfoAdvances)
{
    ym2612_write(chip, 0, 0x22, 0x0F); // a step every 5 samples
    OperatorPatch patch;
    patch.am = 1;
    writeOperator(chip, 0, 0, patch);
    setFrequency(chip, 0, 2047, 3);
    setPanning(chip, 0, true, true, 3, 7);
    // The sub count is now one short of the divider, so the sample checked below moves the step
    // from 0 to 1.
    run(chip, 4);
    ASSERT_EQ(chip.lfo_cnt, 0);

    auto& o = op(0, 0);
    o.env_state = 2; // held at full level: sustain at rate 0
    o.env_level = 0;
    o.phase = 255 << 10;
    // Two copies are needed because opCalc advances the phase of the operator it is given. Both
    // are taken after the setup, to start where the chip will.
    ym2612_operator expected = o;
    ym2612_operator afterStep = o;
    const int increment = (2049 << 3) >> 1; // step 1 adds (1 * 2047 * 3031) >> 21 = 2
    // 126 is the tremolo value of step 0 and 124 that of step 1, while the increment already holds
    // the vibrato of step 1.
    const int o1 = opCalc(expected, increment, 0, 126);
    ASSERT_NE(o1, opCalc(afterStep, increment, 0, 124)) << "the two tremolo steps must be told apart";

    sample(chip);
    EXPECT_EQ(chip.lfo_cnt, 1);
    EXPECT_EQ(o.fb_out1, o1);
    EXPECT_EQ(o.phase, expected.phase);
}

TEST_F(PhaseTest, Channel3SpecialModeGivesOperatorsOneToThreeTheirOwnFrequency)
{
    for (int mode : {0, 1, 2, 3})
    {
        SCOPED_TRACE(mode);
        ym2612_reset(chip);
        OperatorPatch patch;
        patch.dt = 3; // makes each operator's key code visible
        writeAllOperators(chip, 2, patch);
        writeAllOperators(chip, 5, patch);
        setFrequency(chip, 2, 1000, 2);
        setFrequency(chip, 5, 1000, 2);
        setCh3Frequency(0, 300, 1);
        setCh3Frequency(1, 600, 3);
        setCh3Frequency(2, 900, 5);
        ym2612_write(chip, 0, 0x27, mode << 6);

        const int own = 2000 + 4;   // key code 9
        const int fromA8 = 300 + 2; // key code 4
        const int fromA9 = 2400 + 5;
        const int fromAA = 14400 + 12;
        // In array order the operators use A9, AA, A8 and the channel's own frequency, in any
        // nonzero mode. Each constant is base plus detune: 900 in block 5 gives 14400, and key
        // code 21 adds 12.
        const int expected[4] = {mode ? fromA9 : own, mode ? fromAA : own, mode ? fromA8 : own, own};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(ym2612_detail::phaseIncrement(chip, 2, k), expected[k]) << "op " << k;
        expectStep(2, expected);
        // Channel 5 holds the same position on port 1 and must ignore the mode.
        expectStep(5, {own, own, own, own});
    }
}

TEST_F(PhaseTest, LfoStepsAfterItsDividerCountOfSamples)
{
    const int divider[8] = {108, 77, 71, 67, 62, 44, 8, 5};
    for (int rate = 0; rate < 8; ++rate)
    {
        SCOPED_TRACE(rate);
        ym2612_reset(chip);
        ym2612_write(chip, 0, 0x22, 0x08 | rate);
        run(chip, divider[rate] - 1);
        EXPECT_EQ(chip.lfo_cnt, 0);
        EXPECT_EQ(chip.lfo_sub, divider[rate] - 1);
        run(chip, 1);
        EXPECT_EQ(chip.lfo_cnt, 1);
        EXPECT_EQ(chip.lfo_sub, 0);
        run(chip, divider[rate]);
        EXPECT_EQ(chip.lfo_cnt, 2);
    }
}

TEST_F(PhaseTest, FastestLfoPeriodIs640Samples)
{
    ym2612_write(chip, 0, 0x22, 0x0F);
    // 128 steps of 5 samples make 640; the second period crosses the wrap from step 127 to 0.
    for (int n = 1; n <= 2 * 640; ++n)
    {
        sample(chip);
        ASSERT_EQ(chip.lfo_cnt, (n / 5) & 127) << n;
    }
}

TEST_F(PhaseTest, LfoStandsStillWhileOff)
{
    ym2612_write(chip, 0, 0x22, 0x07);
    run(chip, 1000);
    EXPECT_EQ(chip.lfo_cnt, 0);
    EXPECT_EQ(chip.lfo_sub, 0);
}

TEST_F(PhaseTest, RestartedLfoBeginsAtStepZeroWithTheOldSubCount)
{
    ym2612_write(chip, 0, 0x22, 0x08);
    run(chip, 300);
    ASSERT_EQ(chip.lfo_cnt, 2);
    ASSERT_EQ(chip.lfo_sub, 84);

    ym2612_write(chip, 0, 0x22, 0x00);
    run(chip, 50);
    EXPECT_EQ(chip.lfo_cnt, 0);
    EXPECT_EQ(chip.lfo_sub, 84);

    ym2612_write(chip, 0, 0x22, 0x08);
    // The kept 84 leaves 24 of the 108 samples until the next step.
    run(chip, 23);
    EXPECT_EQ(chip.lfo_cnt, 0);
    run(chip, 1);
    EXPECT_EQ(chip.lfo_cnt, 1);
    EXPECT_EQ(chip.lfo_sub, 0);
}

TEST_F(PhaseTest, SubCountAboveAFasterDividerStepsAtOnce)
{
    ym2612_write(chip, 0, 0x22, 0x08);
    run(chip, 50);
    ym2612_write(chip, 0, 0x22, 0x0F);
    // The count is already 50, so the divider check has to be "at least 5", not "equal to 5". The
    // excess is dropped: the count becomes 0, not 45.
    run(chip, 1);
    EXPECT_EQ(chip.lfo_cnt, 1);
    EXPECT_EQ(chip.lfo_sub, 0);
}

TEST_F(PhaseTest, TremoloIsAnInvertedTriangle)
{
    // Steps 0 to 63 give 2 * (63 - step) and steps 64 to 127 give 2 * (step - 64), so step 100
    // gives 72.
    const int steps[][2] = {{0, 126}, {1, 124}, {32, 62}, {63, 0}, {64, 0}, {65, 2}, {100, 72}, {127, 126}};
    chip.lfo_on = 1;
    for (const auto& s : steps)
    {
        chip.lfo_cnt = s[0];
        EXPECT_EQ(ym2612_detail::amValue(chip), s[1]) << "step " << s[0];
    }
    chip.lfo_on = 0;
    chip.lfo_cnt = 40;
    EXPECT_EQ(ym2612_detail::amValue(chip), 0);
}

TEST_F(PhaseTest, VibratoIsATriangleRisingFromZero)
{
    // The value is step up to 32, then 64 - step through zero down to -32 at 96, then step - 128.
    const int steps[][2] = {{0, 0},  {1, 1},   {31, 31},  {32, 32},  {33, 31},  {63, 1},
                            {64, 0}, {65, -1}, {95, -31}, {96, -32}, {97, -31}, {127, -1}};
    for (const auto& s : steps)
        EXPECT_EQ(ym2612_detail::pmValue(s[0]), s[1]) << "step " << s[0];
}
} // namespace
