#pragma once

#include <juce_core/juce_core.h>

// Parameter identifiers. Globals are in host order; operator keys are in the order each operator's
// eleven parameters are created, so these indices are also host-index offsets.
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
} // namespace params

namespace
{
// "op" + operator number + "_" + key, from a zero-based operator index: opId (0, "ar") is "op1_ar".
// Every place that names an operator parameter forms the ID here.
inline juce::String opId(int operatorIndex, const char* key)
{
    return "op" + juce::String(operatorIndex + 1) + "_" + key;
}
} // namespace
