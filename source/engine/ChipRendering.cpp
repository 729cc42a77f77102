#include "engine/ChipRendering.h"

namespace
{
// Chip samples rendered in one run. A run never reaches past the samples the call's remaining host
// samples are sure to consume, so the chip never runs ahead of the host samples asked for.
constexpr int chipRun = 256;

// The bytes due within the next `run` chip samples, as the chip's render takes them; bytes due at one
// sample are one entry, the last of them, as the chip would hold only that one.
int dueBytes(DacFeed& dac, uint64_t now, int run, ym2612_dac_byte (&due)[chipRun])
{
    int count = 0;
    const uint64_t end = now + static_cast<uint64_t>(run);
    while (dac.next < dac.count && dac.bytes[dac.next].chipSample < end)
    {
        const auto& byte = dac.bytes[dac.next++];
        const auto at = static_cast<int32_t>(byte.chipSample > now ? byte.chipSample - now : 0);
        if (dac.write != nullptr)
            dac.write(dac.context, byte.chipSample > now ? byte.chipSample : now, byte.value);
        if (count > 0 && due[count - 1].at == at)
            due[count - 1].value = byte.value;
        else
            due[count++] = {at, byte.value};
    }
    return count;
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
                ym2612_dac_byte due[chipRun];
                const int dueCount = dac != nullptr ? dueBytes(*dac, chipSamples, available, due) : 0;
                next = 0;
                chipRender(chip, chipLeft, chipRight, available, due, dueCount);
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
