#pragma once

#include "chip/ym2612.h"

#include <cstdint>

// Runs the chip at chipRate samples a second and interpolates linearly between its last two samples
// to chip.host_rate, for n host samples. Either output may be null. chipSamples counts every chip
// sample made, so callers can tell when a register write reaches the chip. Shared by the
// synthesiser and the VGM player, so both resample identically.
void renderResampled(ym2612_chip& chip, int chipRate, float* left, float* right, int n, uint64_t& chipSamples);
