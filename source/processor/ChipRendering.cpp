#include "processor/ChipRendering.h"

namespace
{
// Chip samples rendered in one run. A run never reaches past the samples the call's remaining host
// samples are sure to consume, so the chip never runs ahead of the host samples asked for.
constexpr int chipRun = 256;
} // namespace

void renderResampled(ym2612_chip& chip, int chipRate, float* left, float* right, int n, uint64_t& chipSamples)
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
