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

namespace
{
// Rates for pendingRate: one that no counter value reaches, and one every counter value reaches.
constexpr int32_t neverMoves = -1;
constexpr int32_t movesNextTick = 64;

// The smallest effective rate at which a tick can change the operator: with a smaller increment rate
// than the tick's minimum, tickOperator leaves it as it is. A state change that takes no step (attack
// done, sustain level reached, an SSG-EG level past 511) happens on the next tick whatever the counter.
int32_t pendingRate(const ym2612_operator& op, int keyCode)
{
    const int ksr = keyCode >> (3 - op.ks);
    if (op.env_state == attack)
    {
        if (op.env_level == 0)
            return movesNextTick;
        return op.ar == 0 ? neverMoves : 2 * op.ar + ksr; // from 62 up, above every minimum
    }
    if (op.env_state == release)
        return op.env_level >= 1023 ? neverMoves : 2 * (op.rr * 2 + 1) + ksr;

    const int sustainLevel = op.sl == 15 ? 992 : op.sl * 32;
    if (op.env_state == decay && op.env_level >= sustainLevel)
        return movesNextTick;
    if ((op.ssg & 8) && op.env_level > 511)
        return movesNextTick;
    const int rate = op.env_state == decay ? op.d1r : op.d2r;
    return rate == 0 ? neverMoves : 2 * rate + ksr;
}
} // namespace

EnvelopeRates envelopeRates(const ym2612_chip& chip)
{
    EnvelopeRates rates{};
    for (int c = 0; c < 6; ++c)
    {
        for (int k = 0; k < 4; ++k)
        {
            int code = chip.ch[c].key_code;
            if (usesCh3Frequency(chip, c, k))
                code = keyCode(chip.ch3_fnum[CH3_SLOT[k]], chip.ch3_block[CH3_SLOT[k]]);
            rates.keyCode[c][k] = code;
            rates.pending[c][k] = pendingRate(chip.ch[c].op[k], code);
        }
    }
    return rates;
}

bool envelopeTick(ym2612_chip& chip, EnvelopeRates& rates)
{
    chip.eg_cnt = (chip.eg_cnt + 1) & 0xFFF;
    if (chip.eg_cnt == 0)
        chip.eg_cnt = 1;

    // Most ticks move no operator at all: held and released notes step on few counter values.
    const TickClock clock(chip.eg_cnt);
    int32_t highest = neverMoves;
    for (int c = 0; c < 6; ++c)
        for (int k = 0; k < 4; ++k)
            highest = rates.pending[c][k] > highest ? rates.pending[c][k] : highest;
    if (highest < clock.minimumRate)
        return false;

    for (int c = 0; c < 6; ++c)
    {
        for (int k = 0; k < 4; ++k)
        {
            if (rates.pending[c][k] < clock.minimumRate)
                continue;
            auto& op = chip.ch[c].op[k];
            tickOperator(op, rates.keyCode[c][k], clock);
            rates.pending[c][k] = pendingRate(op, rates.keyCode[c][k]);
        }
    }
    return true;
}

void envelopeTick(ym2612_chip& chip)
{
    auto rates = envelopeRates(chip);
    envelopeTick(chip, rates);
}
} // namespace ym2612_detail
