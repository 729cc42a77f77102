/*
 * Builds the 256-entry log-sine and exponential tables once, on first use, and binds the two
 * global array references to that one static copy.
 */
#include "chip/ym2612_internal.h"

#include <cmath>

namespace ym2612_detail
{
namespace
{
ExpTables build()
{
    ExpTables tables{};
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 256; ++i)
    {
        // The half-step offset keeps the sine above zero, so the logarithm stays finite: entry 0
        // comes out as 2137.
        const double s = std::sin((i + 0.5) / 256.0 * pi / 2.0);
        tables.logsin[i] = static_cast<uint16_t>(std::lround(-std::log2(s) * 256.0));
        tables.exp[i] = static_cast<uint16_t>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
    }
    return tables;
}
} // namespace

const ExpTables& expTables()
{
    static const ExpTables tables = build();
    return tables;
}
} // namespace ym2612_detail

const uint16_t (&YM_LOGSIN)[256] = ym2612_detail::expTables().logsin;
const uint16_t (&YM_EXP)[256] = ym2612_detail::expTables().exp;
