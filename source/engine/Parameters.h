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

// Appended after the 53, so their identifiers, order and automation stay as they were: the mode
// (0 Poly, 1 Console) and the part, 1..6, whose sound the 53 show and edit in Console mode.
constexpr int modeIndex = numParameters;
constexpr int partIndex = numParameters + 1;
constexpr int numHostParameters = numParameters + 2;
inline constexpr const char* modeId = "mode";
inline constexpr const char* partId = "part";

constexpr int indexOf(Global g)
{
    return g;
}

constexpr int indexOf(int operatorIndex, OperatorKey key)
{
    return numGlobals + operatorIndex * numOperatorKeys + key;
}
} // namespace params
