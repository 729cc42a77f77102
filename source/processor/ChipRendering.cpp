#include "processor/ChipRendering.h"

void renderResampled(ym2612_chip& chip, int chipRate, float* left, float* right, int n, uint64_t& chipSamples)
{
    const double step = chipRate / chip.host_rate;

    for (int k = 0; k < n; ++k)
    {
        chip.resample_pos += step;
        while (chip.resample_pos >= 1.0)
        {
            chip.prev_out[0] = chip.cur_out[0];
            chip.prev_out[1] = chip.cur_out[1];
            chip.resample_pos -= 1.0;
            chipSample(chip, chip.cur_out[0], chip.cur_out[1]);
            ++chipSamples;
        }
        const auto f = static_cast<float>(chip.resample_pos);
        if (left != nullptr)
            left[k] = chip.prev_out[0] + (chip.cur_out[0] - chip.prev_out[0]) * f;
        if (right != nullptr)
            right[k] = chip.prev_out[1] + (chip.cur_out[1] - chip.prev_out[1]) * f;
    }
}
