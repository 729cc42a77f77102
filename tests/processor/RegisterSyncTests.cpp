/*
 * Changes plugin parameters, renders a block and checks what the parameter sync passed on to the
 * chip. Some tests compare two snapshots of the sync's write cache, taken on either side of a
 * one-sample block; others read the register mirror or the chip's own fields. The sync runs as
 * part of a block, so parameters are set first and the expectations come after a render.
 */
#include "ProcessorTestHelpers.h"

using namespace testing_support;

namespace
{
// The sync's write cache, index port * 256 + register.
std::array<int, 512> lastSynced(Harness& h)
{
    std::array<int, 512> cache{};
    // An entry below zero means the sync has not written that register. Index 328, for example, is
    // port 1, register 0x48.
    for (int i = 0; i < 512; ++i)
        cache[(size_t)i] = h->engineView().lastSynced(i / 256, i % 256);
    return cache;
}

// Register writes made by the next block, seen as the entries of the write cache that changed.
std::vector<std::pair<int, int>> writesOfNextBlock(Harness& h)
{
    // A register rewritten with the value it already held does not show up, and the pairs come out
    // in index order, not in the order of the writes.
    const auto before = lastSynced(h);
    h.block(1);
    const auto after = lastSynced(h);
    std::vector<std::pair<int, int>> writes;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i])
            writes.push_back({static_cast<int>(i), after[i]});
    return writes;
}

using Writes = std::vector<std::pair<int, int>>;
} // namespace

TEST(RegisterSync, PrepareWritesTheWholePatchAndTheFirstBlockNothing)
{
    Harness h;
    int known = 0;
    for (const auto v : lastSynced(h))
        known += v >= 0 ? 1 : 0;
    // Six channels with 30 registers each (seven for each of four operators, plus 0xB0 and 0xB4)
    // make 180; the LFO register 0x22 is the last one.
    EXPECT_EQ(known, 181);
    EXPECT_TRUE(writesOfNextBlock(h).empty());

    // Program 0 in channel 1: algorithm 0 with feedback 6; operator 2 (at +8) has multiple 3, level 30.
    EXPECT_EQ(h->registerByte(0xB0), 0x30);
    EXPECT_EQ(h->registerByte(0xB4), 0xC0);
    EXPECT_EQ(h->registerByte(0x38), 0x03);
    EXPECT_EQ(h->registerByte(0x48), 30);
    EXPECT_EQ(h->registerByte(0x4C), 0);
    EXPECT_EQ(h->registerByte(0x8C), 0x29); // operator 4: sl 2, rr 9
    EXPECT_EQ(h->engineView().chip().ch[4].op[1].mul, 3) << "every channel carries the patch";
}

TEST(RegisterSync, OneParameterChangeWritesItsRegisterInAllSixChannels)
{
    Harness h;
    setPlain(*h, "op2_tl", 99.0f);
    EXPECT_EQ(writesOfNextBlock(h),
              (Writes{{0x48, 99}, {0x49, 99}, {0x4A, 99}, {256 + 0x48, 99}, {256 + 0x49, 99}, {256 + 0x4A, 99}}));
    EXPECT_EQ(h->engineView().chip().ch[5].op[1].tl, 99);
}

TEST(RegisterSync, RegisterValuesFromParameters)
{
    struct Case
    {
        std::vector<std::pair<const char*, float>> set;
        int reg;
        int value;
    };
    // Operators 1 to 4 sit at +0, +8, +4 and +12, so op3's 0x50 register is 0x54, where ks 3 and
    // ar 17 pack to 3 << 6 | 17 = 0xD1. A nonzero ssg is stored as 8 + ssg - 1, so 8 gives 15.
    // 0xB4 keeps its two output bits (0xC0) set whatever ams and pms are.
    const Case cases[] = {
        {{{"alg", 4}, {"fb", 4}}, 0xB0, 0x24},
        {{{"ams", 0}, {"pms", 0}}, 0xB4, 0xC0},
        {{{"ams", 3}, {"pms", 7}}, 0xB4, 0xF7},
        {{{"op1_dt", 7}, {"op1_mul", 15}}, 0x30, 0x7F},
        {{{"op3_ks", 3}, {"op3_ar", 17}}, 0x54, 0xD1},
        {{{"op4_am", 1}, {"op4_d1r", 5}}, 0x6C, 0x85},
        {{{"op2_d2r", 31}}, 0x78, 31},
        {{{"op3_sl", 15}, {"op3_rr", 15}}, 0x84, 0xFF},
        {{{"op1_ssg", 0}}, 0x90, 0},
        {{{"op1_ssg", 1}}, 0x90, 8},
        {{{"op1_ssg", 8}}, 0x90, 15},
        {{{"lfoOn", 1}, {"lfoFreq", 5}}, 0x22, 0x0D},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "register " << std::hex << c.reg);
        Harness h;
        for (const auto& [id, v] : c.set)
            setPlain(*h, id, v);
        h.block(1);
        EXPECT_EQ(h->registerByte(c.reg), c.value);
        // The LFO register belongs to port 0 alone, so its port 1 entry must stay unwritten.
        EXPECT_EQ(h->engineView().lastSynced(1, c.reg), c.reg == 0x22 ? -1 : c.value) << "port 1";
    }
}

TEST(RegisterSync, LfoSwitchAndRate)
{
    Harness h;
    setPlain(*h, "lfoFreq", 6.0f);
    EXPECT_TRUE(writesOfNextBlock(h).empty()) << "the rate is not read while the LFO is off";

    setPlain(*h, "lfoOn", 1.0f);
    EXPECT_EQ(writesOfNextBlock(h), (Writes{{0x22, 0x0E}}));
    h.block(2000);
    EXPECT_GT(h->engineView().chip().lfo_cnt, 0);

    setPlain(*h, "lfoOn", 0.0f);
    // The rate parameter is still 6, yet the whole register goes to 0, not just the enable bit.
    EXPECT_EQ(writesOfNextBlock(h), (Writes{{0x22, 0}}));
    EXPECT_EQ(h->engineView().chip().lfo_cnt, 0) << "switching off resets the LFO step";
    EXPECT_TRUE(writesOfNextBlock(h).empty());
}

TEST(RegisterSync, LadderFollowsItsParameterEveryBlock)
{
    Harness h;
    EXPECT_EQ(h->engineView().chip().ladder, 1);
    setPlain(*h, "ladder", 0.0f);
    // The ladder flag reaches the chip without a register write, so the cache stays as it was;
    // this call also renders the block that carries the flag over.
    EXPECT_TRUE(writesOfNextBlock(h).empty());
    EXPECT_EQ(h->engineView().chip().ladder, 0);
}

TEST(RegisterSync, KeyAndFrequencyRegistersStayOutOfTheMirror)
{
    Harness h;
    h.render(4000, 256, {noteOnAt(0, 60), noteOnAt(100, 64), programAt(200, 9), noteOffAt(300, 60)});
    for (const int reg : {0x27, 0x28, 0x2A, 0x2B, 0xA0, 0xA1, 0xA4, 0xA8, 0xAC})
        EXPECT_EQ(h->registerByte(reg), 0) << std::hex << reg;
}
