#pragma once

// Shared set-up for the chip tests: a freshly reset chip, register writers that hide the chip's
// operator ordering, and a way back from the float outputs to the integer totals behind them.

#include "chip/ym2612_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <cstring>

namespace chiptest
{
// One operator's register values, defaulting to a plain sine that jumps to full level and holds it.
struct OperatorPatch
{
    int dt = 0;
    int mul = 1;
    int tl = 0;
    int ks = 0;
    int ar = 31;
    int d1r = 0;
    int d2r = 0;
    int rr = 15;
    int sl = 0;
    int am = 0;
    int ssg = 0;
};

// Channel 0..5 and operator index 0..3 (operator 1..4) to the port and register of the group at base.
inline void writeOperatorReg(ym2612_chip& chip, int channel, int op, int base, int value)
{
    ym2612_write(chip, channel / 3, base + YM_OPERATOR_OFFSET[op] + channel % 3, value);
}

inline void writeOperator(ym2612_chip& chip, int channel, int op, const OperatorPatch& p)
{
    writeOperatorReg(chip, channel, op, 0x30, (p.dt << 4) | p.mul);
    writeOperatorReg(chip, channel, op, 0x40, p.tl);
    writeOperatorReg(chip, channel, op, 0x50, (p.ks << 6) | p.ar);
    writeOperatorReg(chip, channel, op, 0x60, (p.am << 7) | p.d1r);
    writeOperatorReg(chip, channel, op, 0x70, p.d2r);
    writeOperatorReg(chip, channel, op, 0x80, (p.sl << 4) | p.rr);
    writeOperatorReg(chip, channel, op, 0x90, p.ssg);
}

inline void writeAllOperators(ym2612_chip& chip, int channel, const OperatorPatch& p)
{
    for (int k = 0; k < 4; ++k)
        writeOperator(chip, channel, k, p);
}

inline void setFrequency(ym2612_chip& chip, int channel, int fnum, int block)
{
    ym2612_write(chip, channel / 3, 0xA4 + channel % 3, (block << 3) | (fnum >> 8));
    ym2612_write(chip, channel / 3, 0xA0 + channel % 3, fnum & 0xFF);
}

struct Frequency
{
    int fnum;
    int block;
};

// A frequency with the given key code: the block carries kc >> 2, F-number bits 10 and 9-7 the rest.
inline Frequency frequencyForKeyCode(int kc)
{
    static constexpr int fnumForLowBits[4] = {0x000, 0x380, 0x400, 0x480};
    return {fnumForLowBits[kc & 3], kc >> 2};
}

inline void setAlgorithm(ym2612_chip& chip, int channel, int algorithm, int feedback = 0)
{
    ym2612_write(chip, channel / 3, 0xB0 + channel % 3, (feedback << 3) | algorithm);
}

inline void setPanning(ym2612_chip& chip, int channel, bool left, bool right, int ams = 0, int pms = 0)
{
    ym2612_write(chip, channel / 3, 0xB4 + channel % 3, (left ? 0x80 : 0) | (right ? 0x40 : 0) | (ams << 4) | pms);
}

// Register 0x28 value keying the operators in opMask (bit 0 = operator 1) of channel 0..5.
inline int keyValue(int channel, int opMask)
{
    return (opMask << 4) | ((channel / 3) << 2) | (channel % 3);
}

inline void keyOn(ym2612_chip& chip, int channel, int opMask = 0xF)
{
    ym2612_write(chip, 0, 0x28, keyValue(channel, opMask));
}

inline void keyOff(ym2612_chip& chip, int channel)
{
    keyOn(chip, channel, 0);
}

struct Frame
{
    float left;
    float right;
};

inline Frame sample(ym2612_chip& chip)
{
    Frame f{};
    chipSample(chip, f.left, f.right);
    return f;
}

inline void run(ym2612_chip& chip, int samples)
{
    for (int i = 0; i < samples; ++i)
        sample(chip);
}

// The integer sum of channel outputs behind one float output.
inline int toTotal(float out)
{
    return static_cast<int>(std::lround(out * 1536.0f));
}

// The loudest left output total over a run of samples: how loud a steady tone is heard.
inline int peakTotal(ym2612_chip& chip, int samples)
{
    int peak = 0;
    for (int i = 0; i < samples; ++i)
        peak = std::max(peak, std::abs(toTotal(sample(chip).left)));
    return peak;
}

// Runs one envelope tick that sees the counter at egCount (the tick advances the counter first).
inline void tickAt(ym2612_chip& chip, int egCount)
{
    chip.eg_cnt = egCount == 1 ? 4095 : egCount - 1;
    ym2612_detail::envelopeTick(chip);
}

// Compares everything the chip itself keeps: the integer fields up to eg_div, with no padding between.
inline bool sameChipState(const ym2612_chip& a, const ym2612_chip& b)
{
    return std::memcmp(&a, &b, offsetof(ym2612_chip, eg_div) + sizeof(int32_t)) == 0;
}

class ChipTest : public ::testing::Test
{
protected:
    void SetUp() override { ym2612_reset(chip); }

    ym2612_operator& op(int channel, int k) { return chip.ch[channel].op[k]; }

    ym2612_chip chip{};
};
} // namespace chiptest
