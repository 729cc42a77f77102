#pragma once

// Register-level model of the Yamaha YM2612: six channels of four operators, two write ports,
// one output sample per call at the chip's own rate of 53267 Hz. Plain records and free
// functions; no allocation, no exceptions, invalid writes are ignored.

#include <cstdint>

constexpr int YM_CHIP_RATE = 53267;

// Offset of operators 1..4 inside a register block (0x30, 0x40 ... 0x90): operator 2 sits at +8 and
// operator 3 at +4.
constexpr int YM_OPERATOR_OFFSET[4] = {0, 8, 4, 12};

struct ym2612_operator
{
    int32_t phase;     // 20-bit phase accumulator
    int32_t env_level; // attenuation 0 (loudest) .. 1023
    int32_t env_state; // 0 attack, 1 decay, 2 sustain, 3 release
    int32_t key_on;
    int32_t dt;  // bit 2 subtracts, bits 1-0 select the DT_TAB row
    int32_t mul; // 0 means one half
    int32_t tl;
    int32_t ks;
    int32_t ar;
    int32_t d1r;
    int32_t d2r;
    int32_t rr;
    int32_t sl;
    int32_t am_on;
    int32_t ssg;     // bits 3-0 as written; bit 4 is set once a hold has inverted the output
    int32_t ssg_inv; // SSG-EG inversion currently in effect
    int32_t fb_out1; // last output (feedback uses operator 1's)
    int32_t fb_out2; // output before that
};

struct ym2612_channel
{
    ym2612_operator op[4]; // operator-number order: op[0] is operator 1
    int32_t fnum;
    int32_t block;
    int32_t algorithm;
    int32_t feedback;
    int32_t ams;
    int32_t pms;
    int32_t left;
    int32_t right;
    int32_t key_code;
};

struct ym2612_chip
{
    ym2612_channel ch[6];
    int32_t fnum_latch[2];
    int32_t ch3_fnum[3];
    int32_t ch3_block[3];
    int32_t ch3_latch;
    int32_t ch3_mode;
    int32_t lfo_on;
    int32_t lfo_freq;
    int32_t lfo_cnt;
    int32_t lfo_sub;
    int32_t dac_on;
    int32_t dac_data;
    int32_t ladder;
    int32_t eg_cnt;
    int32_t eg_div;

    // Derived from the registers and kept so that a sample recomputes them only when they move: each
    // operator's phase increment, with the vibrato value it was made for, and its total level plus
    // tremolo, with the tremolo value. ym2612_write marks them stale, so the registers are changed
    // through it.
    int32_t op_increment[6][4];
    int32_t increment_pm[6];
    int32_t op_level_offset[6][4];
    int32_t level_offset_am;

    // The host's resampler state lives here so one record holds everything a voice engine needs;
    // the chip itself never reads or writes these.
    double host_rate;
    double resample_pos;
    float prev_out[2];
    float cur_out[2];
};

// Quarter-sine attenuation in 1/256 octave, and the 10-bit fraction of 2^x; built once at start-up.
extern const uint16_t (&YM_LOGSIN)[256];
extern const uint16_t (&YM_EXP)[256];

void ym2612_reset(ym2612_chip& chip);
void ym2612_write(ym2612_chip& chip, int port, int reg, int value);
void chipSample(ym2612_chip& chip, float& outLeft, float& outRight);
// A byte for the DAC (register 0x2A), written just before sample `at` of a render.
struct ym2612_dac_byte
{
    int32_t at;
    uint8_t value;
};

// n samples in a row, as n calls of chipSample give them but faster: within one call the envelope
// fields are changed only by the chip itself, and the DAC by the bytes given (in order of `at`), as
// if each were written between two single samples.
void chipRender(ym2612_chip& chip, float* left, float* right, int n, const ym2612_dac_byte* dac = nullptr,
                int dacCount = 0);
int opCalc(ym2612_operator& op, int increment, int modulation, int attenuation);
