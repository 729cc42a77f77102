#include "chip/ym2612_internal.h"

#include <cmath>

const uint8_t EG_STEP[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
};

const uint8_t DT_TAB[4][32] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

const int32_t PMS_K[8] = {0, 128, 254, 379, 530, 758, 1516, 3031};
const uint8_t LFO_DIV[8] = {108, 77, 71, 67, 62, 44, 8, 5};
const int32_t amShift[4] = {8, 3, 1, 0};
const uint8_t SLOT_OF_REG[4] = {0, 2, 1, 3};
const uint8_t CH3_SLOT[3] = {1, 2, 0};

namespace ym2612_detail
{
uint16_t logsinTable[256];
uint16_t expTable[256];
uint16_t fullWaveE[1024];
int16_t signedOutputOfE[2 * negativeHalf];
int32_t signedDetune[8][32];

namespace
{
// Fills both tables before main, by their rounding rules.
struct TableBuilder
{
    TableBuilder()
    {
        const double pi = std::acos(-1.0);
        for (int i = 0; i < 256; ++i)
        {
            const double s = std::sin((i + 0.5) / 256.0 * pi / 2.0);
            logsinTable[i] = static_cast<uint16_t>(std::lround(-std::log2(s) * 256.0));
            expTable[i] = static_cast<uint16_t>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
        }

        // Shortcuts for the operator's hot path, each entry derived from the tables above.
        for (int x = 0; x < 1024; ++x)
        {
            const int j = (x & 0x100) ? (~x & 0xFF) : (x & 0xFF);
            fullWaveE[x] = static_cast<uint16_t>(logsinTable[j] + ((x & 0x200) ? negativeHalf : 0));
        }
        for (int e = 0; e < negativeHalf; ++e)
        {
            const int magnitude = ((expTable[~e & 0xFF] | 0x400) << 2) >> (e >> 8);
            signedOutputOfE[e] = static_cast<int16_t>(magnitude);
            signedOutputOfE[negativeHalf + e] = static_cast<int16_t>(-magnitude);
        }
        for (int dt = 0; dt < 8; ++dt)
            for (int kc = 0; kc < 32; ++kc)
                signedDetune[dt][kc] = (dt & 4) ? -DT_TAB[dt & 3][kc] : DT_TAB[dt & 3][kc];
    }
};

const TableBuilder builder;
} // namespace
} // namespace ym2612_detail

const uint16_t (&YM_LOGSIN)[256] = ym2612_detail::logsinTable;
const uint16_t (&YM_EXP)[256] = ym2612_detail::expTable;
