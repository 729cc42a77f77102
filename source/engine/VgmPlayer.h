#pragma once

#include "chip/ym2612.h"
#include "vgm/vgm.h"

#include <cstdint>

// Plays a VGM log through the chip: the chip runs at the log's own clock / 144 and is resampled to the
// host rate exactly as the synthesiser resamples it, each write applied before the first host sample at
// or after its time. A looped log plays its loop `loops` times in all, then goes on looping while it
// fades out over fadeSeconds; a log without a loop ends with its last wait.
class VgmPlayer
{
public:
    struct Settings
    {
        double hostRate = 44100.0;
        int loops = 2;            // times the looped part is played, at least 1
        double fadeSeconds = 2.0; // after the last loop; only for looped logs
        float gain = 1.0f;        // linear, applied as the synthesiser applies its output gain
    };

    VgmPlayer(const vgm::Log& log, const Settings& settings);

    // Length of the whole render in host samples, and in 44100ths of a second.
    int64_t lengthInSamples() const { return totalHostSamples; }
    uint64_t lengthInVgmSamples() const { return totalVgmSamples; }
    bool isLooped() const { return loopLength > 0; }

    // The next n host samples (fewer are left untouched once the end is reached); right may be null
    // for a mono render, which mixes both sides into left as the synthesiser does.
    void render(float* left, float* right, int n);
    int64_t position() const { return hostPosition; }

private:
    int64_t hostSampleOf(uint64_t vgmSample) const;
    void fetchNextEvent();
    void applyDueEvents();
    void renderChip(float* left, float* right, int n);

    const vgm::Log& log;
    vgm::Cursor cursor;
    vgm::Event pending{};
    Settings settings;
    ym2612_chip chip;
    int chipRate;
    uint64_t chipSamples = 0;
    uint64_t loopLength = 0;
    uint64_t totalVgmSamples = 0;
    int64_t totalHostSamples = 0, fadeStart = 0;
    int64_t hostPosition = 0;
    int64_t nextEventHostSample = 0; // of pending
};
