#pragma once

// The instrument's 53 host parameters by index. Globals come first in host order; then each
// operator's eleven, in the order they are created, so these indices are also host indices.
namespace params
{
enum Global
{
    alg,
    fb,
    lfoOn,
    lfoFreq,
    ams,
    pms,
    ladder,
    gain,
    bendRange,
    numGlobals
};

enum OperatorKey
{
    ar,
    d1r,
    sl,
    d2r,
    rr,
    tl,
    ks,
    mul,
    dt,
    am,
    ssg,
    numOperatorKeys
};

constexpr int numOperators = 4;
constexpr int numParameters = numGlobals + numOperators * numOperatorKeys;

inline constexpr const char* globalIds[numGlobals] = {"alg", "fb",     "lfoOn", "lfoFreq",  "ams",
                                                      "pms", "ladder", "gain",  "bendRange"};
inline constexpr const char* operatorKeys[numOperatorKeys] = {"ar", "d1r", "sl", "d2r", "rr", "tl",
                                                              "ks", "mul", "dt", "am",  "ssg"};

constexpr int indexOf(Global g)
{
    return g;
}

constexpr int indexOf(int operatorIndex, OperatorKey key)
{
    return numGlobals + operatorIndex * numOperatorKeys + key;
}
} // namespace params
