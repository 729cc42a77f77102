/*
 * Checks how register writes to the YM2612 emulation land in its state. Several tests compare the
 * whole chip: they apply the expected change to a copy, write the register and require both to be
 * equal, so a stray change to another channel or operator fails too. Frequency writes depend on
 * order, since a high byte waits in a latch until a low byte completes it. The last tests follow
 * key-on and key-off edges into the phase and envelope fields.
 */
#include "ChipTestHelpers.h"

#include <cstring>

using namespace chiptest;

namespace
{
using RegisterTest = ChipTest;

// Whether the chip decodes a write at all; everything else must leave it untouched.
bool isDecoded(int port, int reg)
{
    // Global registers answer on port 0 only. This branch must come before the column test, which
    // would reject 0x27 and 0x2B because their low two bits are 3.
    if (reg < 0x30)
        return port == 0 && (reg == 0x22 || reg == 0x27 || reg == 0x28 || reg == 0x2A || reg == 0x2B);
    // Each port serves three channels, selected by the low two bits, so the fourth column
    // addresses nothing.
    if ((reg & 3) == 3)
        return false;
    if (reg < 0xA8)
        return true; // operators, A0-A2 and A4-A6
    if (reg < 0xB0)
        return port == 0; // channel-3 special frequencies exist on port 0 only
    return reg < 0xB8;
}

TEST_F(RegisterTest, ResetPutsEveryFieldIntoThePowerOnState)
{
    // A nonzero fill makes any field that the reset skips stand out, including those whose reset
    // value is 0.
    std::memset(&chip, 0x5A, sizeof(chip));
    ym2612_reset(chip);

    for (int c = 0; c < 6; ++c)
    {
        SCOPED_TRACE(c);
        const auto& ch = chip.ch[c];
        for (const auto& o : ch.op)
        {
            // Attenuation is at its maximum and the envelope is in state 3, the one that key-off
            // leads to.
            EXPECT_EQ(o.env_level, 1023);
            EXPECT_EQ(o.env_state, 3);
            for (int32_t v : {o.phase, o.key_on, o.dt, o.mul, o.tl, o.ks, o.ar, o.d1r, o.d2r, o.rr, o.sl, o.am_on,
                              o.ssg, o.ssg_inv, o.fb_out1, o.fb_out2})
                EXPECT_EQ(v, 0);
        }
        EXPECT_EQ(ch.left, 1);
        EXPECT_EQ(ch.right, 1);
        for (int32_t v : {ch.fnum, ch.block, ch.algorithm, ch.feedback, ch.ams, ch.pms, ch.key_code})
            EXPECT_EQ(v, 0);
    }
    for (int32_t v : {chip.fnum_latch[0], chip.fnum_latch[1], chip.ch3_fnum[0], chip.ch3_fnum[1], chip.ch3_fnum[2],
                      chip.ch3_block[0], chip.ch3_block[1], chip.ch3_block[2], chip.ch3_latch, chip.ch3_mode,
                      chip.lfo_on, chip.lfo_freq, chip.lfo_cnt, chip.lfo_sub, chip.dac_on, chip.eg_div})
        EXPECT_EQ(v, 0);
    // 128 is the middle of the unsigned 8-bit DAC range.
    EXPECT_EQ(chip.dac_data, 128);
    EXPECT_EQ(chip.ladder, 1);
    EXPECT_EQ(chip.eg_cnt, 1);
    EXPECT_EQ(chip.host_rate, 48000.0);
    EXPECT_EQ(chip.resample_pos, 0.0);
    for (float v : {chip.prev_out[0], chip.prev_out[1], chip.cur_out[0], chip.cur_out[1]})
        EXPECT_EQ(v, 0.0f);
}

TEST_F(RegisterTest, OnlyDecodedRegistersChangeTheChip)
{
    const ym2612_chip fresh = chip;
    for (int port = 0; port < 2; ++port)
        for (int reg = 0; reg < 256; ++reg)
        {
            SCOPED_TRACE(::testing::Message() << "port " << port << " reg 0x" << std::hex << reg);
            // Each write starts from the same state, because repeating a value already stored
            // would change nothing and look undecoded. For the same reason the written values
            // differ from the reset state.
            chip = fresh;
            // 0xFF in 0x28 addresses no channel, so key channel 1 instead.
            ym2612_write(chip, port, reg, reg == 0x28 ? 0xF0 : 0xFF);
            EXPECT_EQ(!sameChipState(chip, fresh), isDecoded(port, reg));
        }
}

TEST_F(RegisterTest, OnlyTheLowEightBitsOfRegisterAndValueCount)
{
    ym2612_write(chip, 0, 0x1A0, 0x1FF);
    EXPECT_EQ(chip.ch[0].fnum, 0xFF);
    ym2612_write(chip, 0, 0x328, 0x1F0);
    EXPECT_EQ(op(0, 3).key_on, 1);
}

// One register write and the change it should make, which the test applies to a copy of the chip.
struct OperatorRegisterCase
{
    int base;
    int value;
    void (*apply)(ym2612_operator&);
};

TEST_F(RegisterTest, OperatorRegistersFillTheAddressedOperatorOnly)
{
    // The second value for a register mixes its fields or sets bits that belong to none. 0xDA is 1
    // 101 1010: the top bit is ignored, detune is 5 and the multiple 10. A field that a lambda
    // leaves out must keep its reset value.
    const OperatorRegisterCase cases[] = {
        {0x30, 0xFF,
         [](ym2612_operator& o)
         {
             o.dt = 7;
             o.mul = 15;
         }},
        {0x30, 0xDA,
         [](ym2612_operator& o)
         {
             o.dt = 5;
             o.mul = 10;
         }},
        {0x40, 0xFF, [](ym2612_operator& o) { o.tl = 127; }},
        {0x40, 0x85, [](ym2612_operator& o) { o.tl = 5; }},
        {0x50, 0xFF,
         [](ym2612_operator& o)
         {
             o.ks = 3;
             o.ar = 31;
         }},
        {0x50, 0x6A,
         [](ym2612_operator& o)
         {
             o.ks = 1;
             o.ar = 10;
         }},
        {0x60, 0xFF,
         [](ym2612_operator& o)
         {
             o.am_on = 1;
             o.d1r = 31;
         }},
        {0x60, 0x6A, [](ym2612_operator& o) { o.d1r = 10; }},
        {0x70, 0xFF, [](ym2612_operator& o) { o.d2r = 31; }},
        {0x70, 0xE3, [](ym2612_operator& o) { o.d2r = 3; }},
        {0x80, 0xFF,
         [](ym2612_operator& o)
         {
             o.sl = 15;
             o.rr = 15;
         }},
        {0x80, 0x5C,
         [](ym2612_operator& o)
         {
             o.sl = 5;
             o.rr = 12;
         }},
        {0x90, 0xFF, [](ym2612_operator& o) { o.ssg = 15; }},
        {0x90, 0xF9, [](ym2612_operator& o) { o.ssg = 9; }},
    };
    // Register offsets +0, +4, +8, +0xC address operators 1, 3, 2, 4.
    const int opOfOffset[4] = {0, 2, 1, 3};
    const ym2612_chip fresh = chip;

    for (const auto& tc : cases)
        for (int port = 0; port < 2; ++port)
            for (int c = 0; c < 3; ++c)
                for (int slot = 0; slot < 4; ++slot)
                {
                    // Slots are four registers apart, with the channel added inside the slot. Port
                    // 1, c 2, slot 1 and base 0x40 give register 0x46, which is channel 5,
                    // operator index 2.
                    const int reg = tc.base + slot * 4 + c;
                    SCOPED_TRACE(::testing::Message()
                                 << "port " << port << " reg 0x" << std::hex << reg << " value 0x" << tc.value);
                    chip = fresh;
                    ym2612_chip expected = fresh;
                    tc.apply(expected.ch[port * 3 + c].op[opOfOffset[slot]]);
                    ym2612_write(chip, port, reg, tc.value);
                    EXPECT_TRUE(sameChipState(chip, expected));
                }
}

TEST_F(RegisterTest, SsgWriteReplacesTheWholeFieldAndClearsTheHoldFlag)
{
    // The hold flag, bit 4, lies above the four bits the register carries, so the test sets it in
    // the field directly. Merging the write into the old value would leave 0x1B.
    op(4, 1).ssg = 0x1B;
    writeOperatorReg(chip, 4, 1, 0x90, 0x0B);
    EXPECT_EQ(op(4, 1).ssg, 0x0B);
}

struct ChannelRegisterCase
{
    int base;
    int value;
    void (*apply)(ym2612_channel&);
};

TEST_F(RegisterTest, ChannelRegistersFillTheAddressedChannelOnly)
{
    // Bits 7 and 6 of 0xB4 are left and right, both on after reset, so a case names a side only
    // where it goes off. 0x2D is 00 10 1 101: both sides off, ams 2, pms 5. Bit 3 belongs to no
    // field, as the 0x08 case confirms.
    const ChannelRegisterCase cases[] = {
        {0xB0, 0xFF,
         [](ym2612_channel& c)
         {
             c.feedback = 7;
             c.algorithm = 7;
         }},
        {0xB0, 0xEB,
         [](ym2612_channel& c)
         {
             c.feedback = 5;
             c.algorithm = 3;
         }},
        {0xB4, 0xFF,
         [](ym2612_channel& c)
         {
             c.ams = 3;
             c.pms = 7;
         }},
        {0xB4, 0x80, [](ym2612_channel& c) { c.right = 0; }},
        {0xB4, 0x40, [](ym2612_channel& c) { c.left = 0; }},
        {0xB4, 0x2D,
         [](ym2612_channel& c)
         {
             c.left = 0;
             c.right = 0;
             c.ams = 2;
             c.pms = 5;
         }},
        {0xB4, 0x08,
         [](ym2612_channel& c)
         {
             c.left = 0;
             c.right = 0;
         }},
    };
    const ym2612_chip fresh = chip;

    for (const auto& tc : cases)
        for (int channel = 0; channel < 6; ++channel)
        {
            SCOPED_TRACE(::testing::Message()
                         << "channel " << channel << " reg 0x" << std::hex << tc.base << " value 0x" << tc.value);
            chip = fresh;
            ym2612_chip expected = fresh;
            tc.apply(expected.ch[channel]);
            ym2612_write(chip, channel / 3, tc.base + channel % 3, tc.value);
            EXPECT_TRUE(sameChipState(chip, expected));
        }
}

TEST_F(RegisterTest, GlobalRegistersDecodeTheirBits)
{
    struct Case
    {
        int reg;
        int value;
        // A pointer to member lets one table check different fields; a register with two fields
        // takes two rows per value.
        int32_t ym2612_chip::*field;
        int expected;
    };
    // In 0x22, bit 3 enables the LFO and the bits below it are the rate: 0x0D is on with rate 5,
    // while 0xF3 is off but still stores rate 3. 0x27 takes the mode from bits 7-6, so 0x3F gives
    // 0.
    const Case cases[] = {
        {0x22, 0x0D, &ym2612_chip::lfo_on, 1},   {0x22, 0x0D, &ym2612_chip::lfo_freq, 5},
        {0x22, 0xF3, &ym2612_chip::lfo_on, 0},   {0x22, 0xF3, &ym2612_chip::lfo_freq, 3},
        {0x27, 0xC0, &ym2612_chip::ch3_mode, 3}, {0x27, 0x80, &ym2612_chip::ch3_mode, 2},
        {0x27, 0x40, &ym2612_chip::ch3_mode, 1}, {0x27, 0x3F, &ym2612_chip::ch3_mode, 0},
        {0x2A, 0x00, &ym2612_chip::dac_data, 0}, {0x2A, 0xFF, &ym2612_chip::dac_data, 255},
        {0x2B, 0x80, &ym2612_chip::dac_on, 1},   {0x2B, 0x7F, &ym2612_chip::dac_on, 0},
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(::testing::Message() << "reg 0x" << std::hex << tc.reg << " value 0x" << tc.value);
        ym2612_reset(chip);
        ym2612_write(chip, 0, tc.reg, tc.value);
        EXPECT_EQ(chip.*tc.field, tc.expected);
    }
}

TEST_F(RegisterTest, StoppingTheLfoClearsItsStepButKeepsTheSubCount)
{
    ym2612_write(chip, 0, 0x22, 0x0F);
    chip.lfo_cnt = 40;
    chip.lfo_sub = 3;

    ym2612_write(chip, 0, 0x22, 0x0E); // still running: nothing is reset
    EXPECT_EQ(chip.lfo_cnt, 40);
    EXPECT_EQ(chip.lfo_sub, 3);
    EXPECT_EQ(chip.lfo_freq, 6);

    // Clearing bit 3 resets the step, yet the rate is still taken from the low bits.
    ym2612_write(chip, 0, 0x22, 0x07);
    EXPECT_EQ(chip.lfo_on, 0);
    EXPECT_EQ(chip.lfo_freq, 7);
    EXPECT_EQ(chip.lfo_cnt, 0);
    EXPECT_EQ(chip.lfo_sub, 3);

    ym2612_write(chip, 0, 0x22, 0x08);
    EXPECT_EQ(chip.lfo_on, 1);
    EXPECT_EQ(chip.lfo_freq, 0);
    EXPECT_EQ(chip.lfo_cnt, 0);
    EXPECT_EQ(chip.lfo_sub, 3);
}

TEST_F(RegisterTest, HighFrequencyByteOnlyLatches)
{
    ym2612_write(chip, 0, 0xA4, 0x24);
    EXPECT_EQ(chip.fnum_latch[0], 0x24);
    EXPECT_EQ(chip.fnum_latch[1], 0);
    for (const auto& ch : chip.ch)
    {
        EXPECT_EQ(ch.fnum, 0);
        EXPECT_EQ(ch.block, 0);
        EXPECT_EQ(ch.key_code, 0);
    }

    // The latched 0x24 holds block 4 and top bits 4, so the low byte completes 0x43B, which is
    // 1083. Key code 18 is 4 * 4 + 2.
    ym2612_write(chip, 0, 0xA0, 0x3B);
    EXPECT_EQ(chip.ch[0].fnum, 1083);
    EXPECT_EQ(chip.ch[0].block, 4);
    EXPECT_EQ(chip.ch[0].key_code, 18);
}

TEST_F(RegisterTest, LowFrequencyByteUsesTheLatchOfItsOwnPort)
{
    ym2612_write(chip, 1, 0xA0, 0x55); // port 1 latch still at its reset value
    EXPECT_EQ(chip.ch[3].fnum, 0x55);
    EXPECT_EQ(chip.ch[3].block, 0);

    ym2612_write(chip, 0, 0xA5, 0xFF); // bits 7-6 are not part of the block
    ym2612_write(chip, 0, 0xA1, 0xFF);
    EXPECT_EQ(chip.ch[1].fnum, 2047);
    EXPECT_EQ(chip.ch[1].block, 7);
    EXPECT_EQ(chip.ch[1].key_code, 31);

    // The three channels of a port share the latch, and it survives the low-byte write.
    ym2612_write(chip, 0, 0xA2, 0x00);
    EXPECT_EQ(chip.ch[2].fnum, 0x700);
    EXPECT_EQ(chip.ch[2].block, 7);

    // 0x0A is block 1 with top bits 2, giving 0x201. The last two checks confirm that channels
    // written earlier, on either port, do not follow the new latch.
    ym2612_write(chip, 1, 0xA6, 0x0A);
    ym2612_write(chip, 1, 0xA2, 0x01);
    EXPECT_EQ(chip.ch[5].fnum, 0x201);
    EXPECT_EQ(chip.ch[5].block, 1);
    EXPECT_EQ(chip.ch[2].fnum, 0x700);
    EXPECT_EQ(chip.ch[3].fnum, 0x55);
}

TEST_F(RegisterTest, KeyCodeFollowsBlockAndTopFrequencyBits)
{
    struct Case
    {
        int fnum;
        int block;
        int keyCode;
    };
    // The key code is block * 4 plus a value from the top F-number bits: 0 below 0x380, 1 up to
    // 0x3FF, 2 up to 0x47F and 3 above. Cases sit on both sides of these borders: in block 1,
    // 0x47F gives 6 and 0x480 gives 7.
    const Case cases[] = {
        {0x000, 0, 0}, {0x37F, 0, 0},  {0x380, 0, 1},  {0x3FF, 2, 9},  {0x400, 0, 2}, {0x47F, 1, 6},
        {0x480, 1, 7}, {0x500, 3, 15}, {0x600, 5, 23}, {0x7FF, 7, 31}, {1083, 4, 18}, {0x2FF, 6, 24},
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(::testing::Message() << "fnum 0x" << std::hex << tc.fnum << std::dec << " block " << tc.block);
        setFrequency(chip, 4, tc.fnum, tc.block);
        EXPECT_EQ(chip.ch[4].fnum, tc.fnum);
        EXPECT_EQ(chip.ch[4].block, tc.block);
        EXPECT_EQ(chip.ch[4].key_code, tc.keyCode);
    }
}

TEST_F(RegisterTest, ChannelThreeSpecialFrequenciesShareTheirOwnLatch)
{
    ym2612_write(chip, 0, 0xAC, 0x2C);
    EXPECT_EQ(chip.ch3_latch, 0x2C);
    EXPECT_EQ(chip.ch3_fnum[0], 0);

    ym2612_write(chip, 0, 0xA8, 0x11);
    ym2612_write(chip, 0, 0xA9, 0x22);
    // 0xAE fills the same latch as 0xAC. It comes after two low bytes, so those keep block 5 and
    // only 0xAA picks up block 1 and top bits 3.
    ym2612_write(chip, 0, 0xAE, 0x0B);
    ym2612_write(chip, 0, 0xAA, 0x33);
    EXPECT_EQ(chip.ch3_fnum[0], 0x411);
    EXPECT_EQ(chip.ch3_block[0], 5);
    EXPECT_EQ(chip.ch3_fnum[1], 0x422);
    EXPECT_EQ(chip.ch3_block[1], 5);
    EXPECT_EQ(chip.ch3_fnum[2], 0x333);
    EXPECT_EQ(chip.ch3_block[2], 1);

    // The channel latch and the special latch never feed each other.
    ym2612_write(chip, 0, 0xA6, 0x3F);
    // The special latch still holds 0x0B, giving 0x301 in block 1, while the 0xA2 write takes 0x3F
    // from the channel latch and gives 0x705 in block 7.
    ym2612_write(chip, 0, 0xA8, 0x01);
    ym2612_write(chip, 0, 0xA2, 0x05);
    EXPECT_EQ(chip.ch3_fnum[0], 0x301);
    EXPECT_EQ(chip.ch3_block[0], 1);
    EXPECT_EQ(chip.ch[2].fnum, 0x705);
    EXPECT_EQ(chip.ch[2].block, 7);
    EXPECT_EQ(chip.fnum_latch[0], 0x3F);
    EXPECT_EQ(chip.ch3_latch, 0x0B);
}

TEST_F(RegisterTest, KeyRegisterAddressesChannelAndOperators)
{
    struct Case
    {
        int value;
        int channel;
        int opMask;
    };
    // Bits 4 to 7 select operators 1 to 4. The low three bits select the channel with a gap after
    // 2, so 4, 5 and 6 mean channels 3, 4 and 5. 0xA4 keys operators 2 and 4 of channel 3.
    const Case cases[] = {
        {0x10, 0, 0x1}, {0x20, 0, 0x2}, {0x40, 0, 0x4}, {0x80, 0, 0x8}, {0xF1, 1, 0xF},
        {0x52, 2, 0x5}, {0xA4, 3, 0xA}, {0xF5, 4, 0xF}, {0x36, 5, 0x3},
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(::testing::Message() << "value 0x" << std::hex << tc.value);
        ym2612_reset(chip);
        ym2612_write(chip, 0, 0x28, tc.value);
        for (int c = 0; c < 6; ++c)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(op(c, k).key_on, c == tc.channel ? (tc.opMask >> k) & 1 : 0)
                    << "channel " << c << " op " << k;
    }
}

TEST_F(RegisterTest, KeyWriteForChannelBitsThreeIsIgnored)
{
    const ym2612_chip fresh = chip;
    // Channel codes 3 and 7 name no channel. The chip is not restored between writes, since each
    // must leave it unchanged.
    for (int value : {0xF3, 0xF7, 0x13})
    {
        ym2612_write(chip, 0, 0x28, value);
        EXPECT_TRUE(sameChipState(chip, fresh)) << std::hex << value;
    }
}

TEST_F(RegisterTest, KeyOnEdgeRestartsPhaseAndAttackFromTheCurrentLevel)
{
    struct Case
    {
        int ssg;
        int expectedInv;
    };
    // Only an enabled SSG-EG with its attack bit starts inverted; the hold flag stays as it was.
    const Case cases[] = {{0x00, 0}, {0x04, 0}, {0x08, 0}, {0x0C, 1}, {0x0B, 0}, {0x0F, 1}, {0x1C, 1}, {0x17, 0}};
    // Bit 3 enables SSG-EG, bit 2 is its attack bit and bit 4 the hold flag. 0x17 has the attack
    // bit without the enable bit, so it does not start inverted.
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(::testing::Message() << "ssg 0x" << std::hex << tc.ssg);
        ym2612_reset(chip);
        for (int k = 0; k < 4; ++k)
        {
            op(0, k).phase = 12345 + k;
            op(0, k).env_level = 700 - k;
            op(0, k).env_state = 2;
            op(0, k).ssg = tc.ssg;
            // Starts at the opposite of the expected value, so the key-on has to write it.
            op(0, k).ssg_inv = 1 - tc.expectedInv;
        }
        keyOn(chip, 0);
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(op(0, k).key_on, 1);
            EXPECT_EQ(op(0, k).phase, 0);
            EXPECT_EQ(op(0, k).env_state, 0);
            EXPECT_EQ(op(0, k).env_level, 700 - k);
            EXPECT_EQ(op(0, k).ssg_inv, tc.expectedInv);
            EXPECT_EQ(op(0, k).ssg, tc.ssg);
        }
    }
}

TEST_F(RegisterTest, OnlyEdgesOfTheKeyBitsAct)
{
    ym2612_write(chip, 0, 0x28, 0xF0);
    for (auto& o : chip.ch[0].op)
    {
        o.phase = 999;
        o.env_state = 2;
        o.env_level = 300;
    }
    // The phase and envelope state differ from what a key-on sets, so an unwanted restart would
    // show.
    const ym2612_chip held = chip;
    ym2612_write(chip, 0, 0x28, 0xF0);
    EXPECT_TRUE(sameChipState(chip, held));

    // Releasing operator 1 alone leaves the others sounding.
    ym2612_write(chip, 0, 0x28, 0xE0);
    EXPECT_EQ(op(0, 0).env_state, 3);
    EXPECT_EQ(op(0, 0).key_on, 0);
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ(op(0, k).env_state, 2);

    // No sample runs between release and key-on, so the level is still 300 when the attack begins.
    ym2612_write(chip, 0, 0x28, 0x00);
    ym2612_write(chip, 0, 0x28, 0xF0);
    for (const auto& o : chip.ch[0].op)
    {
        EXPECT_EQ(o.phase, 0);
        EXPECT_EQ(o.env_state, 0);
        EXPECT_EQ(o.env_level, 300);
    }
}

TEST_F(RegisterTest, KeyOffWithoutAKeyedOperatorChangesNothing)
{
    // If the key-off acted here, the inverted level 412 would become 100. With key_on at 0 there
    // is no edge.
    op(1, 2).env_state = 1;
    op(1, 2).env_level = 412;
    op(1, 2).ssg_inv = 1;
    const ym2612_chip before = chip;
    keyOff(chip, 1);
    EXPECT_TRUE(sameChipState(chip, before));
}

TEST_F(RegisterTest, KeyOffKeepsTheHeardLevelOfAnInvertedEnvelope)
{
    struct Case
    {
        int inv;
        int stored;
        int expected;
    };
    // An inverted level is converted as (512 - stored) & 1023: 412 becomes 100, and 600 gives -88,
    // which wraps to 936. Levels that are not inverted stay as they are.
    const Case cases[] = {{1, 412, 100}, {1, 0, 512}, {1, 512, 0}, {1, 600, 936}, {0, 412, 412}, {0, 0, 0}};
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(::testing::Message() << "inv " << tc.inv << " stored " << tc.stored);
        ym2612_reset(chip);
        keyOn(chip, 3);
        auto& o = op(3, 2);
        o.env_state = 2;
        o.env_level = tc.stored;
        o.ssg = 0x1F;
        o.ssg_inv = tc.inv;
        keyOff(chip, 3);
        EXPECT_EQ(o.env_level, tc.expected);
        EXPECT_EQ(o.env_state, 3);
        // The inversion is now part of the level, so a flag left set would apply it twice.
        EXPECT_EQ(o.ssg_inv, 0);
        EXPECT_EQ(o.ssg, 0x1F);
        EXPECT_EQ(o.key_on, 0);
    }
}
} // namespace
