#include "chip/ym2612_internal.h"

namespace ym2612_detail
{
namespace
{
constexpr int attack = 0;
constexpr int decay = 1;
constexpr int sustain = 2;
constexpr int release = 3;

// The envelope counter of one tick, with the smallest effective rate that can move a level on it:
// a rate r below 48 steps only when the counter's low 11 - r / 4 bits are all zero, so on most ticks
// the slow rates are known to give 0 without looking at the step table.
struct TickClock
{
    int egCount;
    int minimumRate;

    explicit TickClock(int count)
        : egCount(count)
    {
        int zeros = 0;
        while (zeros < 11 && (count & (1 << zeros)) == 0)
            ++zeros;
        minimumRate = 4 * (11 - zeros);
    }

    int increment(int r) const { return r < minimumRate ? 0 : envelopeIncrement(r, egCount); }
};

inline void tickOperator(ym2612_operator& op, int keyCode, const TickClock& clock)
{
    // A finished release stays at 1023 whatever its rate: the common case of an idle operator.
    if (op.env_state == release && op.env_level >= 1023)
        return;

    const int ksr = keyCode >> (3 - op.ks);

    if (op.env_state == attack)
    {
        if (op.env_level != 0)
        {
            if (op.ar == 0)
                return;
            const int r = 2 * op.ar + ksr;
            if (r >= 62)
            {
                op.env_level = 0;
                return;
            }
            const int i = clock.increment(r);
            if (i != 0)
            {
                // The step shrinks as the level approaches 0: the exponential attack curve.
                const int level = op.env_level + ((~op.env_level * i) >> 4);
                op.env_level = level < 0 ? 0 : level;
            }
            return;
        }
        op.env_state = decay;
    }

    int rate;
    if (op.env_state == decay)
    {
        const int sustainLevel = op.sl == 15 ? 992 : op.sl * 32;
        if (op.env_level >= sustainLevel)
        {
            op.env_state = sustain;
            rate = op.d2r;
        }
        else
        {
            rate = op.d1r;
        }
    }
    else if (op.env_state == sustain)
    {
        rate = op.d2r;
    }
    else
    {
        rate = op.rr * 2 + 1;
    }

    const int i = rate == 0 ? 0 : clock.increment(2 * rate + ksr);

    if ((op.ssg & 8) && op.env_state != release)
    {
        if (op.env_level <= 511)
        {
            op.env_level += 4 * i;
            if (op.env_level <= 511)
                return;
        }
        if (op.ssg & 1)
        {
            if ((op.ssg & 2) && !(op.ssg & 16))
            {
                op.ssg |= 16;
                op.ssg_inv ^= 1;
            }
            op.env_level = 512;
        }
        else
        {
            if (op.ssg & 2)
                op.ssg_inv ^= 1;
            else
                op.phase = 0;
            op.env_state = attack;
        }
        return;
    }

    if (i != 0)
    {
        const int level = op.env_level + i;
        op.env_level = level > 1023 ? 1023 : level;
    }
}
} // namespace

EnvelopeRates envelopeRates(const ym2612_chip& chip)
{
    EnvelopeRates rates{};
    for (int c = 0; c < 6; ++c)
    {
        const auto& channel = chip.ch[c];
        for (int k = 0; k < 4; ++k)
        {
            const auto& op = channel.op[k];
            int code = channel.key_code;
            if (usesCh3Frequency(chip, c, k))
                code = keyCode(chip.ch3_fnum[CH3_SLOT[k]], chip.ch3_block[CH3_SLOT[k]]);
            const int ksr = code >> (3 - op.ks);
            rates.sustain[c][k] = (op.ssg & 8) ? -1 : (op.d2r == 0 ? 0 : 2 * op.d2r + ksr);
            rates.release[c][k] = 2 * (op.rr * 2 + 1) + ksr;
            rates.keyCode[c][k] = code;
        }
    }
    return rates;
}

void envelopeTick(ym2612_chip& chip, const EnvelopeRates& rates)
{
    chip.eg_cnt = (chip.eg_cnt + 1) & 0xFFF;
    if (chip.eg_cnt == 0)
        chip.eg_cnt = 1;

    const TickClock clock(chip.eg_cnt);
    for (int c = 0; c < 6; ++c)
    {
        for (int k = 0; k < 4; ++k)
        {
            auto& op = chip.ch[c].op[k];
            // Release, and sustain without SSG-EG, only ever add their step: the common case of a
            // held or released note, where on most ticks the rate is too slow to move at all.
            int r;
            if (op.env_state == release)
            {
                if (op.env_level >= 1023)
                    continue;
                r = rates.release[c][k];
            }
            else if (op.env_state == sustain && rates.sustain[c][k] >= 0)
            {
                r = rates.sustain[c][k];
            }
            else
            {
                tickOperator(op, rates.keyCode[c][k], clock);
                continue;
            }
            const int i = clock.increment(r);
            if (i != 0)
            {
                const int level = op.env_level + i;
                op.env_level = level > 1023 ? 1023 : level;
            }
        }
    }
}

void envelopeTick(ym2612_chip& chip)
{
    envelopeTick(chip, envelopeRates(chip));
}
} // namespace ym2612_detail
