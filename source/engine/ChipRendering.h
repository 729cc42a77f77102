#pragma once

#include "chip/ym2612.h"

#include <cstddef>
#include <cstdint>

// A byte for the DAC (register 0x2A), due at a chip sample counted as chipSamples counts them.
struct DacByte
{
    uint64_t chipSample;
    uint8_t value;
};

// DAC bytes in time order, each written just before the chip sample it is due at, so a sample plays
// at its own time rather than once per run: the chip takes them inside its render, runs are not cut
// short for them. write, when set, is told of each byte with its time as the chip takes it (so a
// recording sees it). next counts the bytes taken.
struct DacFeed
{
    const DacByte* bytes = nullptr;
    size_t count = 0;
    size_t next = 0;
    void (*write)(void* context, uint64_t chipSample, int value) = nullptr;
    void* context = nullptr;
};

// Runs the chip at chipRate samples a second and interpolates linearly between its last two samples
// to chip.host_rate, for n host samples. Either output may be null. chipSamples counts every chip
// sample made, so callers can tell when a register write reaches the chip. Shared by the engine and
// the VGM player, so both resample identically.
void renderResampled(ym2612_chip& chip, int chipRate, float* left, float* right, int n, uint64_t& chipSamples,
                     DacFeed* dac = nullptr);
