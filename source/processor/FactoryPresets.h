#pragma once

#include <cstdint>

// The factory sounds. Record k is program k; records of one family are contiguous.
struct FactoryOperator
{
    int32_t ar, d1r, d2r, rr, sl, tl, ks, mul, dt, am;
    int32_t ssg; // the chip's SSG-EG register value: 0 = off, else 8..15
};

struct FactoryPreset
{
    const char* family;
    const char* name;
    int32_t alg;
    int32_t fb;
    FactoryOperator op[4];
    int32_t lfoOn;
    int32_t lfoFreq;
    int32_t ams;
    int32_t pms;
};

namespace factory
{
constexpr int numPresets = 46;
extern const FactoryPreset presets[numPresets];
} // namespace factory
