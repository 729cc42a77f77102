#pragma once

// Where the chip keeps things: which port and register offset drive a channel, how register 0x28
// names a channel, and the frequency registers of a pitch (where each operator sits in a register
// block is the chip's own YM_OPERATOR_OFFSET).

#include "chip/ym2612.h"

#include <cmath>

namespace chipmap
{
constexpr int numChannels = 6;
constexpr int numOperators = 4;

// The register groups of one operator, each 0x10 apart from 0x30 (DT/MUL) to 0x90 (SSG-EG).
constexpr int numOperatorGroups = 7;

constexpr int portOf(int channel)
{
    return channel > 2 ? 1 : 0;
}

constexpr int offsetOf(int channel)
{
    return channel % 3;
}

// The channel code of register 0x28: bit 2 selects port 1's channels.
constexpr int keyCode(int channel)
{
    return channel < 3 ? channel : channel + 1;
}

// The carriers of each algorithm, bit i for logical operator i (0 = operator 1): the operators whose
// output is heard, and so the ones a part's volume attenuates.
inline constexpr int carriers[8] = {0x8, 0x8, 0x8, 0x8, 0xA, 0xE, 0xE, 0xF};

constexpr bool isCarrier(int algorithm, int logicalOperator)
{
    return ((carriers[algorithm & 7] >> logicalOperator) & 1) != 0;
}

struct Frequency
{
    int block = 7;
    int fnum = 2047;
};

// The block and F-number of a pitch given in semitones from A 440 Hz, for a chip at chipRate. The
// lowest block that can hold the frequency keeps the most F-number precision; frequencies too high
// for any block are held at the top.
inline Frequency frequencyOf(float semitonesFromA440, int chipRate)
{
    const double x = std::pow(2.0, static_cast<double>(semitonesFromA440) / 12.0) * 440.0 * 1048576.0;
    for (int b = 0; b < 8; ++b)
    {
        const double candidate = std::round(x / (std::ldexp(1.0, b - 1) * chipRate));
        if (candidate <= 2047.0)
            return {b, static_cast<int>(candidate)};
    }
    return {};
}
} // namespace chipmap
