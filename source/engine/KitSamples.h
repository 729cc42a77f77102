#pragma once

// Sounds of one's own for the drum kit: a WAV file's audio made into a slot's sample.

#include "engine/DrumKit.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace drums
{
struct LoadedSample
{
    bool ok = false;
    std::vector<uint8_t> sample; // at kitRate, 8-bit unsigned
    std::string error;           // one line, when not ok
};

// A WAV file (PCM 8 to 32 bits or 32-bit float, any channels, mixed to mono, any rate) resampled to the
// kit's rate through a low-pass filter; longer than maxSampleSeconds, empty or not a WAV is refused.
LoadedSample loadSample(const uint8_t* bytes, size_t size);

// The first key of General MIDI's drum map (35..81) no slot plays, or -1 when every one is taken.
int freeKey(const Kit& kit);
} // namespace drums
