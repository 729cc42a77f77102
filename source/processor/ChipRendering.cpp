#include "processor/ChipRendering.h"

namespace
{
// Chip samples rendered in one run; the runs are exactly those the interpolation consumes, so the
// chip never runs ahead of the host samples asked for.
constexpr int chipRun = 256;
} // namespace

void renderResampled(ym2612_chip& chip, int chipRate, float* left, float* right, int n, uint64_t& chipSamples)
{
    const double step = chipRate / chip.host_rate;

    // The same steps as the loop below, counting the chip samples the n host samples need.
    long needed = 0;
    {
        double pos = chip.resample_pos;
        for (int k = 0; k < n; ++k)
        {
            pos += step;
            while (pos >= 1.0)
            {
                pos -= 1.0;
                ++needed;
            }
        }
    }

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
                available = static_cast<int>(needed < chipRun ? needed : chipRun);
                needed -= available;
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
