#pragma once

#include "patches/patches.h"

#include <cstdint>

// The factory sounds. Record k is program k; records of one family are contiguous.
struct FactoryPreset
{
    const char* family;
    patches::Patch sound; // named after the program
};

namespace factory
{
constexpr int numPresets = 46;
extern const FactoryPreset presets[numPresets];

// The program list position 0..45 of any program number, wrapping as program changes do.
int programIndex(int64_t number);
} // namespace factory
