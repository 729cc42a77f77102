#include "engine/VgmPlayer.h"

#include "engine/ChipRendering.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int64_t never = std::numeric_limits<int64_t>::max();
constexpr int chunk = 1024;
} // namespace

VgmPlayer::VgmPlayer(const vgm::Log& log_, const Settings& settings_)
    : log(log_)
    , cursor(log_, true)
    , settings(settings_)
    , chipRate(static_cast<int>(vgm::chipRateOf(log_.clock)))
{
    settings.loops = std::max(1, settings.loops);
    settings.fadeSeconds = std::max(0.0, settings.fadeSeconds);

    ym2612_reset(chip);
    chip.host_rate = settings.hostRate;
    chip.ladder = log.ym3438 ? 0 : 1; // the YM3438 has no ladder distortion

    // The loop is as long as the waits from its start to the end say; a loop holding no time is none.
    if (log.hasLoop && log.loopStartSample < log.endSample)
        loopLength = log.endSample - log.loopStartSample;

    if (isLooped())
    {
        const uint64_t played = log.loopStartSample + static_cast<uint64_t>(settings.loops) * loopLength;
        fadeStart = hostSampleOf(played);
        totalVgmSamples = played + static_cast<uint64_t>(std::llround(settings.fadeSeconds * vgm::samplesPerSecond));
        totalHostSamples = hostSampleOf(totalVgmSamples);
    }
    else
    {
        totalVgmSamples = log.endSample;
        totalHostSamples = fadeStart = hostSampleOf(totalVgmSamples);
    }

    fetchNextEvent();
}

// The first host sample at or after a time in 44100ths: at 44100 Hz the time itself.
int64_t VgmPlayer::hostSampleOf(uint64_t vgmSample) const
{
    return static_cast<int64_t>(std::ceil(static_cast<double>(vgmSample) * settings.hostRate / vgm::samplesPerSecond));
}

// The cursor goes on through the loop by itself, its times running on from pass to pass.
void VgmPlayer::fetchNextEvent()
{
    nextEventHostSample = cursor.next(pending) ? hostSampleOf(pending.sample) : never;
}

void VgmPlayer::applyDueEvents()
{
    while (nextEventHostSample <= hostPosition)
    {
        ym2612_write(chip, pending.port, pending.reg, pending.value);
        fetchNextEvent();
    }
}

void VgmPlayer::renderChip(float* left, float* right, int n)
{
    float scratch[chunk];
    renderResampled(chip, chipRate, left, right != nullptr ? right : scratch, n, chipSamples);
    if (right == nullptr)
        for (int k = 0; k < n; ++k)
            left[k] = (left[k] + scratch[k]) * 0.5f;
}

void VgmPlayer::render(float* left, float* right, int n)
{
    int done = 0;
    n = static_cast<int>(std::min<int64_t>(n, totalHostSamples - hostPosition));
    while (done < n)
    {
        applyDueEvents();
        const int64_t untilEvent = nextEventHostSample - hostPosition;
        const int count = static_cast<int>(std::min<int64_t>({n - done, untilEvent, chunk}));
        renderChip(left + done, right != nullptr ? right + done : nullptr, count);

        for (int k = 0; k < count; ++k)
        {
            float g = settings.gain;
            const int64_t i = hostPosition + k;
            if (i >= fadeStart)
                g *= static_cast<float>(totalHostSamples - i) / static_cast<float>(totalHostSamples - fadeStart);
            left[done + k] *= g;
            if (right != nullptr)
                right[done + k] *= g;
        }
        done += count;
        hostPosition += count;
    }
}
