#include "chip/ym2612_internal.h"

using namespace ym2612_detail;

namespace
{
// Shortcuts derived from YM_LOGSIN and YM_EXP, so that an operator sample takes two lookups:
// fullWaveE[x & 0x3FF] is the quarter-sine attenuation of wave position x (quarters mirrored),
// plus negativeHalf in the negative half of the wave; signedOutputOfE[e + 4 × attenuation] is
// then the signed output. negativeHalf is one more than the largest e of the chip's own levels
// (2137 + 1023 × 4), so the two halves never overlap. Kept private to this file (and const) so the
// compiler knows that nothing the chip writes can change them.
constexpr int negativeHalf = 2137 + 1023 * 4 + 1;

struct OperatorTables
{
    uint16_t fullWaveE[1024];
    int16_t signedOutputOfE[2 * negativeHalf];

    OperatorTables()
    {
        const auto& base = expTables();
        for (int x = 0; x < 1024; ++x)
        {
            const int j = (x & 0x100) ? (~x & 0xFF) : (x & 0xFF);
            fullWaveE[x] = static_cast<uint16_t>(base.logsin[j] + ((x & 0x200) ? negativeHalf : 0));
        }
        for (int e = 0; e < negativeHalf; ++e)
        {
            const int magnitude = ((base.exp[~e & 0xFF] | 0x400) << 2) >> (e >> 8);
            signedOutputOfE[e] = static_cast<int16_t>(magnitude);
            signedOutputOfE[negativeHalf + e] = static_cast<int16_t>(-magnitude);
        }
    }
};

const OperatorTables tables;

// A channel's output after the ladder, output[ladder on][out + 256] for out = the clamped sum >> 5
// (-256..255): the ladder moves every output but 0 four steps away from 0. One lookup per channel.
struct LadderTables
{
    int16_t output[2][512];

    constexpr LadderTables()
        : output()
    {
        for (int out = -256; out < 256; ++out)
        {
            output[0][out + 256] = static_cast<int16_t>(out);
            output[1][out + 256] = static_cast<int16_t>(out + 4 * ((out > 0) - (out < 0)));
        }
    }
};

constexpr LadderTables ladderTables;

// One operator sample for attenuations the chip itself produces (0..1023, so e never reaches
// 8192): the quarter-sine and exponent steps come from the derived tables in one lookup each,
// since this runs 24 times per chip sample.
inline int operatorOutput(ym2612_operator& op, int increment, int modulation, int attenuation4)
{
    const int32_t p = op.phase;
    const int32_t x = (p >> 10) + modulation;
    op.phase = (p + increment) & 0xFFFFF;

    return tables.signedOutputOfE[tables.fullWaveE[x & 0x3FF] + attenuation4];
}
} // namespace

int opCalc(ym2612_operator& op, int increment, int modulation, int attenuation)
{
    // Below 0 would shift by a negative amount: treat it as full level. From 2048 up every e is
    // at least 8192, so the cap changes no result and keeps the product in range.
    attenuation = attenuation < 0 ? 0 : (attenuation > 2048 ? 2048 : attenuation);
    if (attenuation <= 1023)
        return operatorOutput(op, increment, modulation, attenuation * 4);

    const int32_t p = op.phase;
    const int32_t x = (p >> 10) + modulation;
    op.phase = (p + increment) & 0xFFFFF;
    const int j = (x & 0x100) ? (~x & 0xFF) : (x & 0xFF);
    const int e = YM_LOGSIN[j] + attenuation * 4;
    const int magnitude = e >= 8192 ? 0 : ((YM_EXP[~e & 0xFF] | 0x400) << 2) >> (e >> 8);
    return (x & 0x200) ? -magnitude : magnitude;
}

namespace
{
// Envelope and inversion of one operator plus its level offset (total level and tremolo), × 4 as
// the output table takes it.
inline int attenuation4(const ym2612_operator& op, int levelOffset)
{
    int v = op.env_level;
    if (op.ssg_inv && op.env_state != 3)
        v = (512 - v) & 1023;
    const int a = v + levelOffset;
    return (a > 1023 ? 1023 : a) * 4;
}

// The eight algorithms as masks (0 or all ones) selecting which outputs feed each operator and
// the channel sum. Operator 1 hears only its own feedback.
struct Routing
{
    int32_t into2From1;
    int32_t into3From1, into3From2;
    int32_t into4From1, into4From2, into4From3;
    int32_t sum1, sum2, sum3; // operator 4 is always summed
};

constexpr int32_t Y = -1;
constexpr Routing ROUTING[8] = {
    {Y, 0, Y, 0, 0, Y, 0, 0, 0}, // 1 -> 2 -> 3 -> 4
    {0, Y, Y, 0, 0, Y, 0, 0, 0}, // (1 + 2) -> 3 -> 4
    {0, 0, Y, Y, 0, Y, 0, 0, 0}, // 2 -> 3, (1 + 3) -> 4
    {Y, 0, 0, 0, Y, Y, 0, 0, 0}, // 1 -> 2, (2 + 3) -> 4
    {Y, 0, 0, 0, 0, Y, 0, Y, 0}, // 1 -> 2, 3 -> 4, out 2 + 4
    {Y, Y, 0, Y, 0, 0, 0, Y, Y}, // 1 -> 2, 3, 4
    {Y, 0, 0, 0, 0, 0, 0, Y, Y}, // 1 -> 2, out 2 + 3 + 4
    {0, 0, 0, 0, 0, 0, Y, Y, Y}, // four carriers
};
} // namespace

namespace
{
void refreshIncrements(ym2612_chip& chip, int c, int pm)
{
    const auto& channel = chip.ch[c];
    // All operators share the channel's frequency except in channel-3 special mode. A vibrato value
    // of 0 adds nothing, so a channel without vibrato is made with pm 0.
    const auto pb = phaseBase(channel.fnum, channel.block, pm, channel.pms, true);
    for (int k = 0; k < 4; ++k)
        chip.op_increment[c][k] = operatorIncrement(pb, channel.op[k].dt, channel.op[k].mul);
    if (usesCh3Frequency(chip, c, 0))
    {
        for (int k = 0; k < 3; ++k)
        {
            const int slot = CH3_SLOT[k];
            const auto own = phaseBase(chip.ch3_fnum[slot], chip.ch3_block[slot], pm, channel.pms, true);
            chip.op_increment[c][k] = operatorIncrement(own, channel.op[k].dt, channel.op[k].mul);
        }
    }
    chip.increment_pm[c] = pm;
}

void refreshLevelOffsets(ym2612_chip& chip, int am)
{
    for (int c = 0; c < 6; ++c)
    {
        const auto& channel = chip.ch[c];
        // amShift[0] is 8 and the tremolo value stays below 256, so sensitivity 0 adds nothing.
        const int amAdd = am >> amShift[channel.ams];
        for (int k = 0; k < 4; ++k)
            chip.op_level_offset[c][k] = channel.op[k].tl * 8 + (amAdd & -channel.op[k].am_on);
    }
    chip.level_offset_am = am;
}

// Every operator's attenuation × 4 for the envelope as it stands. Within one render nothing but
// the envelope tick and the tremolo value changes its inputs, so it is recomputed only then.
void computeAttenuations(const ym2612_chip& chip, int (&attenuation)[6][4])
{
    for (int c = 0; c < 6; ++c)
        for (int k = 0; k < 4; ++k)
            attenuation[c][k] = attenuation4(chip.ch[c].op[k], chip.op_level_offset[c][k]);
}

// What the mix reads of the channel registers, gathered once per render: within one render no
// register changes. Feedback is a shift and a mask (0 when off), panning masks of 0 or all ones.
struct MixSetup
{
    Routing routing[6];
    int feedbackShift[6];
    int32_t feedbackMask[6];
    int32_t leftMask[6];
    int32_t rightMask[6];
    const int16_t* ladder; // the ladder's table, indexed by out + 256
    bool dacOn;
    int dacSum;

    explicit MixSetup(const ym2612_chip& chip)
    {
        for (int c = 0; c < 6; ++c)
        {
            const auto& channel = chip.ch[c];
            routing[c] = ROUTING[channel.algorithm];
            feedbackShift[c] = channel.feedback != 0 ? 10 - channel.feedback : 0;
            feedbackMask[c] = channel.feedback != 0 ? -1 : 0;
            leftMask[c] = -channel.left;
            rightMask[c] = -channel.right;
        }
        ladder = ladderTables.output[chip.ladder ? 1 : 0] + 256;
        dacOn = chip.dac_on != 0;
        dacSum = (chip.dac_data - 128) * 64;
    }
};

// The six channels are evaluated operator by operator across channels rather than channel by
// channel: each channel's modulation chain is serial, so interleaving six independent chains
// lets the processor overlap them. Operators only touch their own state, so the results are
// those of evaluating each channel in turn.
inline void mixOperators(ym2612_chip& chip, const MixSetup& setup, const int (&attenuation)[6][4], float& outLeft,
                         float& outRight)
{
    const auto& increment = chip.op_increment;

    int o1[6], o2[6], o3[6];
    for (int c = 0; c < 6; ++c)
    {
        auto& op1 = chip.ch[c].op[0];
        const int fb = ((op1.fb_out1 + op1.fb_out2) >> setup.feedbackShift[c]) & setup.feedbackMask[c];
        op1.fb_out2 = op1.fb_out1;
        o1[c] = operatorOutput(op1, increment[c][0], fb, attenuation[c][0]);
        op1.fb_out1 = o1[c];
    }
    for (int c = 0; c < 6; ++c)
    {
        const auto& r = setup.routing[c];
        o2[c] = operatorOutput(chip.ch[c].op[1], increment[c][1], (o1[c] & r.into2From1) >> 1, attenuation[c][1]);
    }
    for (int c = 0; c < 6; ++c)
    {
        const auto& r = setup.routing[c];
        const int modulation = ((o1[c] & r.into3From1) + (o2[c] & r.into3From2)) >> 1;
        o3[c] = operatorOutput(chip.ch[c].op[2], increment[c][2], modulation, attenuation[c][2]);
    }

    int leftTotal = 0;
    int rightTotal = 0;
    for (int c = 0; c < 6; ++c)
    {
        const auto& r = setup.routing[c];
        const int modulation = ((o1[c] & r.into4From1) + (o2[c] & r.into4From2) + (o3[c] & r.into4From3)) >> 1;
        const int o4 = operatorOutput(chip.ch[c].op[3], increment[c][3], modulation, attenuation[c][3]);

        int sum = (o1[c] & r.sum1) + (o2[c] & r.sum2) + (o3[c] & r.sum3) + o4;
        sum = sum < -8192 ? -8192 : (sum > 8191 ? 8191 : sum);

        if (c == 5 && setup.dacOn)
            sum = setup.dacSum;

        const int out = setup.ladder[sum >> 5];

        leftTotal += out & setup.leftMask[c];
        rightTotal += out & setup.rightMask[c];
    }

    outLeft = static_cast<float>(leftTotal) / 1536.0f;
    outRight = static_cast<float>(rightTotal) / 1536.0f;
}
} // namespace

void chipRender(ym2612_chip& chip, float* left, float* right, int n, const ym2612_dac_byte* dac, int dacCount)
{
    MixSetup setup(chip);
    int nextDac = 0;
    EnvelopeRates rates;
    bool ratesKnown = false; // worked out at the first tick: a short render may have none
    int attenuation[6][4];
    bool attenuationsCurrent = false;
    int incrementsCheckedPm = staleIncrements; // every channel's increments are current for this value

    for (int i = 0; i < n; ++i)
    {
        const int am = amValue(chip);

        if (++chip.eg_div == 3)
        {
            chip.eg_div = 0;
            if (!ratesKnown)
            {
                rates = envelopeRates(chip);
                ratesKnown = true;
            }
            if (envelopeTick(chip, rates))
                attenuationsCurrent = false;
        }

        lfoStep(chip);

        // Increments move only with the vibrato value and the registers, level offsets with the
        // tremolo value and the registers.
        const int pm = chip.lfo_on != 0 ? pmValue(chip.lfo_cnt) : 0;
        if (pm != incrementsCheckedPm)
        {
            for (int c = 0; c < 6; ++c)
            {
                const int channelPm = chip.ch[c].pms != 0 ? pm : 0;
                if (chip.increment_pm[c] != channelPm)
                    refreshIncrements(chip, c, channelPm);
            }
            incrementsCheckedPm = pm;
        }
        if (chip.level_offset_am != am)
        {
            refreshLevelOffsets(chip, am);
            attenuationsCurrent = false;
        }
        if (!attenuationsCurrent)
        {
            computeAttenuations(chip, attenuation);
            attenuationsCurrent = true;
        }

        // The DAC byte reaches only channel 6's output, so it needs nothing above redone.
        while (nextDac < dacCount && dac[nextDac].at <= i)
        {
            chip.dac_data = dac[nextDac++].value;
            setup.dacSum = (chip.dac_data - 128) * 64;
        }

        mixOperators(chip, setup, attenuation, left[i], right[i]);
    }
    while (nextDac < dacCount)
        chip.dac_data = dac[nextDac++].value; // due after the last sample: as written after it
}

void chipSample(ym2612_chip& chip, float& outLeft, float& outRight)
{
    chipRender(chip, &outLeft, &outRight, 1);
}
