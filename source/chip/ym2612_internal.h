#pragma once

// Constant tables and the steps chipSample is built from. Shared by the chip's own sources and
// by the tests that look at one step at a time.

#include "chip/ym2612.h"

// Constant tables; visible here so the compiler can fold them into the code that reads them.
inline constexpr uint8_t EG_STEP[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
};

inline constexpr uint8_t DT_TAB[4][32] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

inline constexpr int32_t PMS_K[8] = {0, 128, 254, 379, 530, 758, 1516, 3031};
inline constexpr uint8_t LFO_DIV[8] = {108, 77, 71, 67, 62, 44, 8, 5};
inline constexpr int32_t amShift[4] = {8, 3, 1, 0};
inline constexpr uint8_t SLOT_OF_REG[4] = {0, 2, 1, 3};
inline constexpr uint8_t CH3_SLOT[3] = {1, 2, 0};

namespace ym2612_detail
{
// YM_LOGSIN and YM_EXP, built on first use by their rounding rules.
struct ExpTables
{
    uint16_t logsin[256];
    uint16_t exp[256];
};
const ExpTables& expTables();

// The detune with its sign applied: signedDetune[dt][kc].
struct SignedDetuneTable
{
    int32_t value[8][32];
};

constexpr SignedDetuneTable makeSignedDetune()
{
    SignedDetuneTable table{};
    for (int dt = 0; dt < 8; ++dt)
        for (int kc = 0; kc < 32; ++kc)
            table.value[dt][kc] = (dt & 4) ? -DT_TAB[dt & 3][kc] : DT_TAB[dt & 3][kc];
    return table;
}

inline constexpr SignedDetuneTable signedDetune = makeSignedDetune();

// Key code of an F-number and block: block × 4 + bit 10 × 2 + the "N" bit from bits 9-7.
inline int keyCode(int fnum, int block)
{
    const int f11 = (fnum >> 10) & 1;
    const int high3 = (fnum >> 7) & 7;
    const int n = f11 ? (high3 != 0) : (high3 == 7);
    return block * 4 + f11 * 2 + n;
}

// Whether operator index k of channel index c takes its frequency from the channel-3 special set.
inline bool usesCh3Frequency(const ym2612_chip& chip, int c, int k)
{
    return c == 2 && k < 3 && chip.ch3_mode != 0;
}

// Tremolo value from the LFO counter as it stands (0 while the LFO is off).
inline int amValue(const ym2612_chip& chip)
{
    if (!chip.lfo_on)
        return 0;
    const int c = chip.lfo_cnt;
    return c < 64 ? (63 - c) * 2 : (c - 64) * 2;
}

// Vibrato value, a triangle over -32..+32 starting at 0 and rising first.
inline int pmValue(int lfoCount)
{
    if (lfoCount < 32)
        return lfoCount;
    if (lfoCount < 96)
        return 64 - lfoCount;
    return lfoCount - 128;
}

// Envelope increment for an effective rate r at the current envelope counter.
inline int envelopeIncrement(int r, int egCount)
{
    if (r < 2)
        return 0;
    if (r < 48)
    {
        const int s = 11 - (r >> 2);
        if ((egCount & ((1 << s) - 1)) != 0)
            return 0;
        return EG_STEP[r & 3][(egCount >> s) & 7];
    }
    if (r < 60)
        return EG_STEP[r & 3][egCount & 7] << ((r >> 2) - 12);
    return 8;
}

// Frequency part of the phase increment shared by a channel's operators: F-number and block after
// vibrato, giving the key code for detune and the unshifted base.
struct PhaseBase
{
    int keyCode;
    uint32_t base;
    const int32_t* detune; // signedDetune's column for keyCode: detune[dt * 32]
};

// Twice the multiple, with 1 for mul 0 (one half): the increment is (twiceMul × base) >> 1.
inline constexpr uint32_t TWICE_MUL[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};

inline PhaseBase phaseBase(int fnum, int block, int pmValueNow, int pms, bool vibrato)
{
    int32_t f = fnum;
    if (vibrato && pms != 0)
        f += static_cast<int32_t>((static_cast<int64_t>(pmValueNow) * f * PMS_K[pms]) >> 21);
    PhaseBase pb;
    pb.keyCode = keyCode(f & 0x7FF, block);
    pb.base = (static_cast<uint32_t>(f & 0xFFF) << block) >> 1;
    pb.detune = &signedDetune.value[0][pb.keyCode];
    return pb;
}

// Detune and multiple applied to a base: the 20-bit increment one operator adds per sample.
inline int operatorIncrement(const PhaseBase& pb, int dt, int mul)
{
    // A subtraction below 0 wraps within the 17 bits.
    const uint32_t base = (pb.base + static_cast<uint32_t>(pb.detune[dt * 32])) & 0x1FFFF;
    return static_cast<int>(((TWICE_MUL[mul] * base) >> 1) & 0xFFFFF);
}

// Marks derived values of ym2612_chip out of date: a vibrato and a tremolo value no LFO gives.
constexpr int32_t staleIncrements = -1000;
constexpr int32_t staleLevelOffsets = -1;

inline void markIncrementsStale(ym2612_chip& chip, int c)
{
    chip.increment_pm[c] = staleIncrements;
}

inline void markAllIncrementsStale(ym2612_chip& chip)
{
    for (auto& pm : chip.increment_pm)
        pm = staleIncrements;
}

inline void markLevelOffsetsStale(ym2612_chip& chip)
{
    chip.level_offset_am = staleLevelOffsets;
}

// Phase increment of operator k (0..3) of channel c (0..5), with the LFO counter as it stands.
int phaseIncrement(const ym2612_chip& chip, int c, int k);

// One envelope tick: advances eg_cnt, then every operator of every channel.
void envelopeTick(ym2612_chip& chip);

// Per operator, what a tick reads of the registers: the key code, and the smallest effective rate at
// which the next tick can change the operator (see pendingRate). A render computes them once, since
// no register changes within it, and keeps the pending rates up to date as its ticks move operators.
struct EnvelopeRates
{
    int32_t keyCode[6][4];
    int32_t pending[6][4];
};
EnvelopeRates envelopeRates(const ym2612_chip& chip);
// One tick that steps only the operators whose pending rate the tick's counter can move; returns
// whether any operator was stepped.
bool envelopeTick(ym2612_chip& chip, EnvelopeRates& rates);

// One LFO step (a chip sample's worth) while the LFO runs.
inline void lfoStep(ym2612_chip& chip)
{
    if (!chip.lfo_on)
        return;
    if (++chip.lfo_sub >= LFO_DIV[chip.lfo_freq])
    {
        chip.lfo_sub = 0;
        chip.lfo_cnt = (chip.lfo_cnt + 1) & 127;
    }
}
} // namespace ym2612_detail
