/*
 * Checks the envelope generator tick by tick: when ticks come, how far a level moves for a given
 * rate and counter value, and when one phase hands over to the next. A typical case resets the
 * chip, writes an operator patch, plants a phase and level straight into the operator, runs one
 * tick at a chosen counter value and compares the result; a few run whole samples and let the
 * ticks come by themselves. Levels count attenuation, so attack runs down from 1023 to 0 and the
 * other phases climb back.
 */
#include "ChipTestHelpers.h"

#include <vector>

using namespace chiptest;

namespace
{
constexpr int EG_CYCLE = 4095; // envelope counter values 1..4095

class EnvelopeTest : public ChipTest
{
protected:
    // Operator 1 of channel 1 with the given patch, playing at key code kc, placed in a chosen phase.
    ym2612_operator& prepare(const OperatorPatch& patch, int kc, int state, int level)
    {
        writeOperator(chip, 0, 0, patch);
        const auto f = frequencyForKeyCode(kc);
        setFrequency(chip, 0, f.fnum, f.block);
        auto& o = op(0, 0);
        // Phases are numbered 0 attack, 1 decay, 2 sustain and 3 release. Planting one replaces a
        // key-on, so a case can start anywhere in the envelope.
        o.env_state = state;
        o.env_level = level;
        return o;
    }

    // The high byte goes first because the chip latches it and applies it with the low-byte write.
    void setCh3Frequency(int index, int fnum, int block)
    {
        ym2612_write(chip, 0, 0xAC + index, (block << 3) | (fnum >> 8));
        ym2612_write(chip, 0, 0xA8 + index, fnum & 0xFF);
    }
};

// The reset leaves the counter at 1. Samples 1 and 2 only move the divider; sample 3 wraps it to 0
// and takes the counter to 2.
TEST_F(EnvelopeTest, TickRunsOnEveryThirdSample)
{
    for (int n = 1; n <= 30; ++n)
    {
        sample(chip);
        EXPECT_EQ(chip.eg_div, n % 3) << n;
        EXPECT_EQ(chip.eg_cnt, 1 + n / 3) << n;
    }
}

// The counter skips 0, so from 1 it takes 4094 ticks, one less than the cycle, to reach 4095
// again.
TEST_F(EnvelopeTest, CounterCyclesThroughOneTo4095)
{
    chip.eg_cnt = 4094;
    ym2612_detail::envelopeTick(chip);
    EXPECT_EQ(chip.eg_cnt, 4095);
    ym2612_detail::envelopeTick(chip);
    EXPECT_EQ(chip.eg_cnt, 1);

    for (int i = 0; i < EG_CYCLE - 1; ++i)
        ym2612_detail::envelopeTick(chip);
    EXPECT_EQ(chip.eg_cnt, 4095);
}

struct RateCase
{
    int rate; // d2r, or rr for the release table
    int ks;
    int keyCode;
    int egCount;
    int step;
};

// The r in the row notes is the effective rate, 2 * d2r + (kc >> (3 - ks)): d2r 11 with ks 3 and
// key code 1 gives 23. Slow rates act only on multiples of a power of two, and skip some of those:
// r 20 steps at 64, but not at 65 or 128. From r 48 the step itself grows, up to 8.
TEST_F(EnvelopeTest, SustainStepFollowsRateKeyScaleAndCounter)
{
    const RateCase cases[] = {
        // rate 0 never moves, whatever the key scaling
        {0, 3, 31, 8, 0},
        // r 2, r 3, and r 5 from ks 0 adding kc >> 3
        {1, 0, 0, 2048, 1},
        {1, 0, 0, 1024, 0},
        {1, 3, 1, 2048, 1},
        {1, 0, 31, 1024, 1},
        {1, 0, 31, 2048, 0},
        // r 4: one column per 1024 counts
        {2, 0, 0, 1024, 1},
        {2, 0, 0, 2048, 0},
        {2, 0, 0, 3072, 1},
        {2, 0, 0, 512, 0},
        // r 20, r 23, r 22
        {10, 0, 0, 64, 1},
        {10, 0, 0, 65, 0},
        {10, 0, 0, 128, 0},
        {11, 3, 1, 256, 1},
        {11, 3, 1, 512, 0},
        {11, 3, 0, 256, 0},
        {11, 3, 0, 320, 1},
        // r 27 from ks 1 adding kc >> 2, r 25 from ks 2 adding kc >> 1
        {10, 1, 31, 256, 0},
        {10, 1, 31, 288, 1},
        {10, 1, 31, 272, 0},
        {5, 2, 31, 64, 0},
        {5, 2, 31, 128, 1},
        // r 47 looks at every count; r 48 and 54 step 1 or 2, r 52 doubles, r 57 and 59 quadruple
        {23, 3, 1, 8, 0},
        {23, 3, 1, 9, 1},
        {24, 0, 0, 1, 1},
        {24, 0, 0, 2, 0},
        {26, 0, 0, 3, 2},
        {26, 0, 0, 4, 0},
        {27, 0, 0, 2, 2},
        {27, 0, 0, 4, 0},
        {28, 3, 1, 4, 4},
        {28, 3, 1, 2, 0},
        {29, 3, 1, 2, 4},
        {29, 3, 1, 8, 0},
        // r 60, 61 and 93: 8 on every tick
        {30, 0, 0, 8, 8},
        {30, 3, 1, 8, 8},
        {31, 3, 31, 8, 8},
        {31, 3, 31, 2048, 8},
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << "d2r " << tc.rate << " ks " << tc.ks << " kc " << tc.keyCode << " eg_cnt " << tc.egCount);
        ym2612_reset(chip);
        OperatorPatch patch;
        patch.d2r = tc.rate;
        patch.ks = tc.ks;
        auto& o = prepare(patch, tc.keyCode, 2, 100);
        tickAt(chip, tc.egCount);
        EXPECT_EQ(o.env_level, 100 + tc.step);
        EXPECT_EQ(o.env_state, 2);
    }
}

// The release rate is widened to 2 * rr + 1 before the usual doubling, so r is 4 * rr + 2 plus key
// scaling. rr 14 gives 58, and rr 0 gives 2, so a released note fades even then.
TEST_F(EnvelopeTest, ReleaseUsesTwiceTheRatePlusOne)
{
    const RateCase cases[] = {
        // rr 0 still releases, at r 2
        {0, 0, 0, 2048, 1},
        {0, 0, 0, 1024, 0},
        // r 6, 30, 58, 50 + 10 and 62
        {1, 0, 0, 1024, 1},
        {1, 0, 0, 512, 0},
        {7, 0, 0, 32, 1},
        {7, 0, 0, 64, 0},
        {14, 0, 0, 2, 4},
        {14, 0, 0, 4, 0},
        {12, 2, 20, 5, 8},
        {15, 0, 0, 8, 8},
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << "rr " << tc.rate << " ks " << tc.ks << " kc " << tc.keyCode << " eg_cnt " << tc.egCount);
        ym2612_reset(chip);
        OperatorPatch patch;
        patch.rr = tc.rate;
        patch.ks = tc.ks;
        auto& o = prepare(patch, tc.keyCode, 3, 100);
        tickAt(chip, tc.egCount);
        EXPECT_EQ(o.env_level, 100 + tc.step);
        EXPECT_EQ(o.env_state, 3);
    }
}

// At r 2 the level moves only on multiples of 2048, and 2048 is the only one the counter meets.
// The run of 3 * 4095 samples is 4095 ticks, one full cycle, so exactly one step may appear.
TEST_F(EnvelopeTest, SlowestRateMovesOncePerCounterCycle)
{
    struct Case
    {
        const char* name;
        int state;
        int d2r;
        int rr;
    };
    const Case cases[] = {{"sustain d2r 1", 2, 1, 15}, {"release rr 0", 3, 0, 0}};
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.name);
        ym2612_reset(chip);
        OperatorPatch patch;
        patch.d2r = tc.d2r;
        patch.rr = tc.rr;
        auto& o = prepare(patch, 0, tc.state, 100);

        std::vector<int> countersAtChange;
        for (int n = 0; n < 3 * EG_CYCLE; ++n)
        {
            const int before = o.env_level;
            sample(chip);
            if (o.env_level != before)
                countersAtChange.push_back(chip.eg_cnt);
        }
        EXPECT_EQ(countersAtChange, std::vector<int>{2048});
        EXPECT_EQ(o.env_level, 101);
    }
}

// A step of 8 from 1020 would give 1028. The decay case starts above its sustain level of 992 and
// turns to sustain on the first tick, so d1r and d2r are both 31 to step by 8 either way.
TEST_F(EnvelopeTest, LevelNeverPassesTheTop)
{
    for (int state : {1, 2, 3})
    {
        SCOPED_TRACE(state);
        ym2612_reset(chip);
        OperatorPatch patch;
        patch.d1r = 31;
        patch.d2r = 31;
        patch.sl = 15;
        auto& o = prepare(patch, 0, state, 1020);
        tickAt(chip, 8);
        EXPECT_EQ(o.env_level, 1023);
        tickAt(chip, 9);
        EXPECT_EQ(o.env_level, 1023);
    }
}

// No state is set: the reset leaves the operators in release, where rr 15 drives them. Their
// different starting levels would show one ticked twice, left out or mixed up with another.
TEST_F(EnvelopeTest, EveryOperatorOfEveryChannelIsTicked)
{
    for (int c = 0; c < 6; ++c)
        for (int k = 0; k < 4; ++k)
        {
            writeOperator(chip, c, k, OperatorPatch{}); // rr 15: 8 per tick
            op(c, k).env_level = 100 + c * 4 + k;
        }
    tickAt(chip, 8);
    for (int c = 0; c < 6; ++c)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(op(c, k).env_level, 108 + c * 4 + k) << "channel " << c << " op " << k;
}

// ar 31 gives r 62, which jumps to 0 in one step. The phase changes a tick later, because the tick
// looks for level 0 before it moves the level. sl 15 then keeps the operator in decay; sl 0 would
// carry it on to sustain.
TEST_F(EnvelopeTest, FastestAttackReachesFullLevelOnTheFirstTickThenDecays)
{
    OperatorPatch patch;
    patch.sl = 15;
    writeOperator(chip, 0, 0, patch);
    setFrequency(chip, 0, 0, 0);
    keyOn(chip, 0, 0x1);
    auto& o = op(0, 0);

    run(chip, 2);
    EXPECT_EQ(o.env_level, 1023);
    EXPECT_EQ(o.env_state, 0);
    run(chip, 1); // first tick
    EXPECT_EQ(o.env_level, 0);
    EXPECT_EQ(o.env_state, 0);
    run(chip, 3); // second tick
    EXPECT_EQ(o.env_level, 0);
    EXPECT_EQ(o.env_state, 1);
}

// Key scaling would add 31 to the rate here, yet ar 0 must not move at all. The run is 4096 ticks,
// so each counter value comes up at least once.
TEST_F(EnvelopeTest, ZeroAttackRateStaysSilentForever)
{
    OperatorPatch patch;
    patch.ar = 0;
    patch.ks = 3;
    writeAllOperators(chip, 0, patch);
    setAlgorithm(chip, 0, 7);
    setFrequency(chip, 0, 2047, 7);
    keyOn(chip, 0);

    for (int n = 0; n < 3 * EG_CYCLE + 3; ++n)
    {
        const auto f = sample(chip);
        ASSERT_EQ(f.left, 0.0f) << n;
    }
    for (const auto& o : chip.ch[0].op)
    {
        EXPECT_EQ(o.env_state, 0);
        EXPECT_EQ(o.env_level, 1023);
    }
}

// The expected levels follow level + ((~level * increment) >> 4). From 900 with increment 8, -901
// * 8 = -7208 shifts to -451 and leaves 449. Rounding down lets the level reach 0 instead of
// stalling just above it.
TEST_F(EnvelopeTest, AttackStepShrinksTowardsFullLevel)
{
    struct Case
    {
        int ar;
        int ks;
        int keyCode;
        int egCount;
        int from;
        int to;
    };
    const Case cases[] = {
        // r 62 and above jump straight to 0
        {31, 0, 0, 8, 1023, 0},
        {30, 3, 2, 8, 700, 0},
        // r 60 and 61: increment 8
        {30, 3, 1, 8, 1023, 511},
        {30, 3, 1, 8, 900, 449},
        {30, 0, 0, 8, 511, 255},
        // r 56: increment 4; r 52: increment 2, the shift rounding down
        {28, 0, 0, 1, 1023, 767},
        {26, 0, 0, 1, 1023, 895},
        {26, 0, 0, 1, 900, 787},
        // r 40: increment 1 on even counts only
        {20, 0, 0, 2, 1023, 959},
        {20, 0, 0, 2, 900, 843},
        {20, 0, 0, 3, 900, 900},
        {20, 0, 0, 4, 900, 900},
        // r 2 at count 2048 only; ar 0 never attacks
        {1, 0, 0, 2048, 1023, 959},
        {1, 0, 0, 1024, 1023, 1023},
        {0, 3, 31, 8, 1023, 1023},
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(::testing::Message() << "ar " << tc.ar << " ks " << tc.ks << " kc " << tc.keyCode << " eg_cnt "
                                          << tc.egCount << " from " << tc.from);
        ym2612_reset(chip);
        OperatorPatch patch;
        patch.ar = tc.ar;
        patch.ks = tc.ks;
        auto& o = prepare(patch, tc.keyCode, 0, tc.from);
        tickAt(chip, tc.egCount);
        EXPECT_EQ(o.env_level, tc.to);
        EXPECT_EQ(o.env_state, 0);
    }
}

// At r 61 the increment is 8 whatever the counter, so an odd level goes to (level - 1) / 2 and 1
// lands on 0. The tick that reaches 0 still reports attack; decay needs one more.
TEST_F(EnvelopeTest, AttackCurveHalvesTheRemainingDistance)
{
    OperatorPatch patch;
    patch.ar = 30;
    patch.ks = 3;
    patch.sl = 15;
    auto& o = prepare(patch, 1, 0, 1023); // r 61
    const int expected[] = {511, 255, 127, 63, 31, 15, 7, 3, 1, 0};
    int egCount = 100;
    for (int level : expected)
    {
        tickAt(chip, egCount++);
        EXPECT_EQ(o.env_level, level);
        EXPECT_EQ(o.env_state, 0);
    }
    tickAt(chip, egCount);
    EXPECT_EQ(o.env_state, 1);
}

// The phase change and the first decay step share a tick: the attack found at level 0 becomes
// decay, and d1r 31 adds 8 at once.
TEST_F(EnvelopeTest, AttackEndingAtZeroDecaysInTheSameTick)
{
    OperatorPatch patch;
    patch.d1r = 31;
    patch.ks = 3;
    patch.sl = 15;
    auto& o = prepare(patch, 31, 0, 0);
    tickAt(chip, 8);
    EXPECT_EQ(o.env_state, 1);
    EXPECT_EQ(o.env_level, 8);
}

// The sustain level is sl * 32, except that sl 15 means 992. Both decay and sustain rates are 0,
// so only the phase can change on either side of the limit.
TEST_F(EnvelopeTest, DecayTurnsIntoSustainAtTheSustainLevel)
{
    struct Case
    {
        int sl;
        int level;
        bool sustain;
    };
    const Case cases[] = {{0, 0, true},    {1, 31, false},   {1, 32, true},    {14, 447, false},
                          {14, 448, true}, {15, 500, false}, {15, 991, false}, {15, 992, true}};
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(::testing::Message() << "sl " << tc.sl << " level " << tc.level);
        ym2612_reset(chip);
        OperatorPatch patch;
        patch.sl = tc.sl;
        auto& o = prepare(patch, 0, 1, tc.level);
        tickAt(chip, 8);
        EXPECT_EQ(o.env_state, tc.sustain ? 2 : 1);
        EXPECT_EQ(o.env_level, tc.level);
    }
}

// One tick passes through two changes, since level 0 ends the attack and also meets sustain level
// 0. The level staying at 0 shows that d1r 31 was not applied on the way.
TEST_F(EnvelopeTest, SustainLevelZeroSkipsTheDecay)
{
    OperatorPatch patch;
    patch.d1r = 31;
    auto& o = prepare(patch, 0, 0, 0);
    tickAt(chip, 8);
    EXPECT_EQ(o.env_state, 2);
    EXPECT_EQ(o.env_level, 0); // d2r 0
}

// sl 2 puts the sustain level at 64, where the operator starts. Only one of the two rates is
// non-zero, so 72 or 64 tells which one the switching tick used.
TEST_F(EnvelopeTest, SwitchToSustainUsesTheSustainRateAtOnce)
{
    struct Case
    {
        int d1r;
        int d2r;
        int to;
    };
    for (const auto& tc : {Case{0, 31, 72}, Case{31, 0, 64}})
    {
        SCOPED_TRACE(::testing::Message() << "d1r " << tc.d1r << " d2r " << tc.d2r);
        ym2612_reset(chip);
        OperatorPatch patch;
        patch.d1r = tc.d1r;
        patch.d2r = tc.d2r;
        patch.sl = 2;
        auto& o = prepare(patch, 0, 1, 64);
        tickAt(chip, 8);
        EXPECT_EQ(o.env_state, 2);
        EXPECT_EQ(o.env_level, tc.to);
    }
}

// 60 is below the limit of 64, so the first tick takes a full decay step and overshoots to 68. The
// next finds 68, switches to sustain and, with d2r 0, leaves it there.
TEST_F(EnvelopeTest, DecayComparesTheLevelFromBeforeTheTick)
{
    OperatorPatch patch;
    patch.d1r = 31;
    patch.sl = 2;
    auto& o = prepare(patch, 0, 1, 60);
    tickAt(chip, 8);
    EXPECT_EQ(o.env_state, 1);
    EXPECT_EQ(o.env_level, 68);
    tickAt(chip, 9);
    EXPECT_EQ(o.env_state, 2);
    EXPECT_EQ(o.env_level, 68);
}

// With bit 3 of the code set, decay and sustain steps are four times as large and the ramp ends at
// 512: from 479 a step of 32 gives 511 and it goes on, from 480 it ends. Bit 0 then holds the
// level at 512; without it the attack begins again. Bit 1 toggles the inversion in place of the
// phase restart. Bit 4 marks that a hold has already made its one inversion.
TEST_F(EnvelopeTest, SsgEnvelopeStepsRepeatsAndHolds)
{
    struct Case
    {
        const char* name;
        int ssg;
        int state;
        int level;
        int inv;
        int rate; // 31: step 8 per tick, 0: no step
        int sl;
        int toLevel;
        int toState;
        int toInv;
        int toSsg;
        bool phaseRestarts;
    };
    const Case cases[] = {
        {"steps four times as fast", 0x8, 2, 100, 0, 31, 0, 132, 2, 0, 0x8, false},
        {"stops at 511", 0x8, 2, 479, 0, 31, 0, 511, 2, 0, 0x8, false},
        {"no step below 511", 0x8, 2, 300, 0, 0, 0, 300, 2, 0, 0x8, false},
        {"repeat restarts phase and attack", 0x8, 2, 480, 0, 31, 0, 512, 0, 0, 0x8, true},
        {"repeat from a level already past", 0x8, 2, 600, 0, 0, 0, 600, 0, 0, 0x8, true},
        {"repeat from decay", 0x8, 1, 480, 0, 31, 15, 512, 0, 0, 0x8, true},
        {"repeat ignores the hold flag", 0x18, 2, 480, 0, 31, 0, 512, 0, 0, 0x18, true},
        {"alternate toggles instead of restarting", 0xA, 2, 480, 0, 31, 0, 512, 0, 1, 0xA, false},
        {"alternate toggles back", 0xE, 2, 480, 1, 31, 0, 512, 0, 0, 0xE, false},
        {"hold pins at 512", 0x9, 2, 480, 0, 31, 0, 512, 2, 0, 0x9, false},
        {"hold pulls a higher level back", 0x9, 2, 700, 0, 0, 0, 512, 2, 0, 0x9, false},
        {"held decay still reaches sustain", 0x9, 1, 512, 0, 31, 10, 512, 2, 0, 0x9, false},
        {"held decay below the sustain level", 0x9, 1, 512, 0, 31, 15, 512, 1, 0, 0x9, false},
        {"hold with alternate inverts once", 0xB, 2, 480, 0, 31, 0, 512, 2, 1, 0x1B, false},
        {"hold after the flag is set", 0x1B, 2, 512, 0, 31, 0, 512, 2, 0, 0x1B, false},
        {"code 15 inverts back once", 0xF, 2, 480, 1, 31, 0, 512, 2, 0, 0x1F, false},
        {"release is a plain release", 0x8, 3, 100, 0, 31, 0, 108, 3, 0, 0x8, false},
        {"release passes 511", 0x9, 3, 508, 0, 31, 0, 516, 3, 0, 0x9, false},
        {"disabled codes are plain", 0x7, 2, 500, 0, 31, 0, 508, 2, 0, 0x7, false},
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.name);
        ym2612_reset(chip);
        OperatorPatch patch;
        patch.d1r = tc.rate;
        patch.d2r = tc.rate;
        patch.rr = tc.rate >> 1;
        patch.sl = tc.sl;
        patch.ssg = tc.ssg & 0xF;
        auto& o = prepare(patch, 0, tc.state, tc.level);
        // Set after the register write, because a row may start with bit 4 set, which the value
        // written to the register leaves out.
        o.ssg = tc.ssg;
        o.ssg_inv = tc.inv;
        // An envelope tick does not advance phases, so only a restart can change this value.
        o.phase = 12345;
        tickAt(chip, 8);
        EXPECT_EQ(o.env_level, tc.toLevel);
        EXPECT_EQ(o.env_state, tc.toState);
        EXPECT_EQ(o.ssg_inv, tc.toInv);
        EXPECT_EQ(o.ssg, tc.toSsg);
        EXPECT_EQ(o.phase, tc.phaseRestarts ? 0 : 12345);
    }
}

// The step from 1023 to 511 is that of a plain attack at r 61: the fourfold step belongs to decay
// and sustain.
TEST_F(EnvelopeTest, SsgAttackIgnoresTheSsgCode)
{
    OperatorPatch patch;
    patch.ar = 30;
    patch.ks = 3;
    patch.ssg = 0x8;
    auto& o = prepare(patch, 1, 0, 1023);
    tickAt(chip, 8);
    EXPECT_EQ(o.env_level, 511);
    EXPECT_EQ(o.env_state, 0);
}

// What is heard is measured at the output, with operator 1 as the only sounding carrier, against the
// same tone held at full level: held at 512 the operator is either inverted to full level or left 48 dB
// down, which the chip's output shows as at most a step or two.
TEST_F(EnvelopeTest, HoldWithAlternateInvertsOnlyOnTheFirstNoteAfterTheWrite)
{
    // Code 11 starts a note upright and code 15 inverted. The first hold toggles that, making 11
    // loud and 15 quiet, and sets bit 4. Later notes find the bit set, keep their starting
    // orientation and so sound the other way round.
    struct Case
    {
        int ssg;
        bool firstNoteLoud;
        bool laterNoteLoud;
    };
    const auto prepareTone = [&](const OperatorPatch& patch)
    {
        ym2612_reset(chip);
        chip.ladder = 0; // the ladder's offset would lift a silent output
        setAlgorithm(chip, 0, 7);
        setFrequency(chip, 0, 0x400, 1); // key code below 8: the rates are the patch's own
        writeOperator(chip, 0, 0, patch);
    };
    constexpr int measured = 2400; // more than two periods of the tone

    prepareTone(OperatorPatch{});
    keyOn(chip, 0, 0x1);
    run(chip, 300);
    const int fullPeak = peakTotal(chip, measured);
    ASSERT_GT(fullPeak, 200);

    for (const auto& tc : {Case{11, true, false}, Case{15, false, true}})
    {
        SCOPED_TRACE(tc.ssg);
        OperatorPatch patch;
        patch.d1r = 31;
        // The limit of 992 keeps the operator in decay up to 512. A limit below 512 would hand
        // over to sustain, where d2r 0 stops the ramp short.
        patch.sl = 15;
        patch.ssg = tc.ssg;
        prepareTone(patch);
        auto& o = op(0, 0);
        const auto playNote = [&]
        {
            keyOff(chip, 0);
            // 600 samples are 200 ticks of 8, more than the 1023 needed. The decay after key-on
            // climbs 32 per tick and needs only 16 ticks.
            run(chip, 600); // long enough to release to the bottom
            keyOn(chip, 0, 0x1);
            run(chip, 300); // attack, then the decay runs into the hold
        };
        const auto expectHeard = [&](bool loud)
        {
            // 48 dB down is about 1/256 of full level; the quiet bound of 1/64 leaves room for
            // rounding to whole output steps.
            const int peak = peakTotal(chip, measured);
            if (loud)
                EXPECT_GE(peak, fullPeak - 2) << "heard at full level";
            else
                EXPECT_LE(peak, fullPeak / 64) << "heard 48 dB down";
        };

        playNote();
        EXPECT_EQ(o.env_level, 512);
        EXPECT_EQ(o.ssg, tc.ssg | 0x10);
        expectHeard(tc.firstNoteLoud);

        playNote();
        EXPECT_EQ(o.env_level, 512);
        EXPECT_EQ(o.ssg, tc.ssg | 0x10);
        expectHeard(tc.laterNoteLoud);

        // Writing the code again, even unchanged, clears bit 4, so the next hold inverts once
        // more.
        writeOperatorReg(chip, 0, 0, 0x90, tc.ssg);
        playNote();
        expectHeard(tc.firstNoteLoud);
    }
}

// One slot at a time gets key code 31, and the operator that jumps to 0 shows which slot feeds it.
// Mode 0 ignores the slots, and operator 4 stays at 511 throughout because it follows the
// channel's own frequency.
TEST_F(EnvelopeTest, ChannelThreeSpecialFrequenciesScaleTheirOperatorsRates)
{
    // ar 30 with ks 3: r 60 (step to 511) at key code 0, r 62 (straight to 0) from key code 2 up.
    OperatorPatch patch;
    patch.ar = 30;
    patch.ks = 3;
    const int opOfSlot[3] = {2, 0, 1}; // A8 feeds operator 3, A9 operator 1, AA operator 2

    for (int loud = 0; loud < 3; ++loud)
        for (int mode : {0, 1, 3})
        {
            SCOPED_TRACE(::testing::Message() << "special index " << loud << " mode " << mode);
            ym2612_reset(chip);
            writeAllOperators(chip, 2, patch);
            setFrequency(chip, 2, 0, 0);
            for (int i = 0; i < 3; ++i)
            {
                if (i == loud)
                    setCh3Frequency(i, 0x7FF, 7); // key code 31
                else
                    setCh3Frequency(i, 0, 0);
            }
            ym2612_write(chip, 0, 0x27, mode << 6);
            keyOn(chip, 2);
            tickAt(chip, 8);
            for (int k = 0; k < 4; ++k)
            {
                const bool fast = mode != 0 && k == opOfSlot[loud];
                EXPECT_EQ(op(2, k).env_level, fast ? 0 : 511) << "op " << k;
            }
        }
}

// Key code 3 makes r 63, which jumps straight to 0; key code 0 would make r 60 and stop at 511.
// The level therefore tells whether vibrato got into the key code.
TEST_F(EnvelopeTest, VibratoDoesNotChangeTheRateKeyCode)
{
    // F-number 2047 block 0 has key code 3; shifted by vibrato to 2141 it would read as 0.
    OperatorPatch patch;
    patch.ar = 30;
    patch.ks = 3;
    writeOperator(chip, 0, 0, patch);
    setFrequency(chip, 0, 2047, 0);
    setPanning(chip, 0, true, true, 0, 7);
    ym2612_write(chip, 0, 0x22, 0x08);
    chip.lfo_cnt = 32;
    keyOn(chip, 0, 0x1);
    tickAt(chip, 8);
    EXPECT_EQ(op(0, 0).env_level, 0);
}
} // namespace
