#include "engine/ChipRendering.h"

namespace
{
// Chip samples rendered in one run. A run never reaches past the samples the call's remaining host
// samples are sure to consume, so the chip never runs ahead of the host samples asked for.
constexpr int chipRun = 256;

// Writes the bytes due by now, and gives how many chip samples may run before the next one is due.
int applyDueBytes(ym2612_chip& chip, DacFeed& dac, uint64_t now, int wanted)
{
    while (dac.next < dac.count && dac.bytes[dac.next].chipSample <= now)
    {
        const int value = dac.bytes[dac.next++].value;
        if (dac.write != nullptr)
            dac.write(dac.context, value);
        else
            ym2612_write(chip, 0, 0x2A, value);
    }
    if (dac.next < dac.count)
    {
        const uint64_t untilNext = dac.bytes[dac.next].chipSample - now;
        if (untilNext < static_cast<uint64_t>(wanted))
            return static_cast<int>(untilNext);
    }
    return wanted;
}
} // namespace

void renderResampled(ym2612_chip& chip, int chipRate, float* left, float* right, int n, uint64_t& chipSamples,
                     DacFeed* dac)
{
    const double step = chipRate / chip.host_rate;

    float chipLeft[chipRun];
    float chipRight[chipRun];
    int available = 0;
    int next = 0;

    for (int k = 0; k < n; ++k)
    {
        chip.resample_pos += step;
        while (chip.resample_pos >= 1.0)
        {
            if (next == available)
            {
                // This host sample and the n - k - 1 after it advance the position by (n - k) steps
                // from where it stood, so at least that many whole samples minus one for rounding.
                const double ahead = chip.resample_pos + static_cast<double>(n - k - 1) * step;
                const double sure = ahead - 2.0;
                available = sure >= chipRun ? chipRun : (sure >= 1.0 ? static_cast<int>(sure) : 1);
                // A run of n samples sounds as n single samples do, so splitting it at a DAC byte
                // changes nothing else.
                if (dac != nullptr)
                    available = applyDueBytes(chip, *dac, chipSamples, available);
                next = 0;
                chipRender(chip, chipLeft, chipRight, available);
                chipSamples += static_cast<uint64_t>(available);
            }
            chip.prev_out[0] = chip.cur_out[0];
            chip.prev_out[1] = chip.cur_out[1];
            chip.resample_pos -= 1.0;
            chip.cur_out[0] = chipLeft[next];
            chip.cur_out[1] = chipRight[next];
            ++next;
        }
        const auto f = static_cast<float>(chip.resample_pos);
        if (left != nullptr)
            left[k] = chip.prev_out[0] + (chip.cur_out[0] - chip.prev_out[0]) * f;
        if (right != nullptr)
            right[k] = chip.prev_out[1] + (chip.cur_out[1] - chip.prev_out[1]) * f;
    }
}
