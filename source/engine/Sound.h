#pragma once

// A sound is a patches::Patch: the factory table, the patch files and the engine all hold it in that
// one form. This is the one place that turns it into the plain values of the host parameters and
// back, and that maps SSG-EG shapes to the chip's codes.

#include "engine/Parameters.h"
#include "patches/patches.h"

namespace sound
{
// The SSG-EG shapes as the parameter lists them (0 = off, 1..8) and as the chip's register holds
// them (0 = off, else 8..15: the enable bit and the shape).
constexpr int numSsgShapes = 9;
inline constexpr int ssgCodes[numSsgShapes] = {0, 8, 9, 10, 11, 12, 13, 14, 15};

constexpr int ssgCodeOf(int shape)
{
    return shape > 0 && shape < numSsgShapes ? ssgCodes[shape] : 0;
}

// A code without the enable bit plays as off.
constexpr int ssgShapeOf(int code)
{
    return code >= 8 && code <= 15 ? code - 7 : 0;
}

inline constexpr patches::Fields allFields{true, true, true, true, true, true};

// Calls set(parameterIndex, plainValue) for every parameter the sound sets, in host order: all but
// "ladder", "gain" and "bendRange", and of the rest only what `carried` says a file holds.
template <typename Set> void forEachValue(const patches::Patch& patch, const patches::Fields& carried, Set&& set)
{
    using namespace params;
    const auto plain = [](int v) { return static_cast<float>(v); };
    set(indexOf(alg), plain(patch.alg));
    set(indexOf(fb), plain(patch.fb));
    if (carried.lfo)
    {
        set(indexOf(lfoOn), patch.lfoOn != 0 ? 1.0f : 0.0f);
        set(indexOf(lfoFreq), plain(patch.lfoFreq));
    }
    if (carried.ams)
        set(indexOf(ams), plain(patch.ams));
    if (carried.pms)
        set(indexOf(pms), plain(patch.pms));
    for (int i = 0; i < numOperators; ++i)
    {
        const auto& op = patch.op[(size_t)i];
        set(indexOf(i, ar), plain(op.ar));
        set(indexOf(i, d1r), plain(op.d1r));
        set(indexOf(i, sl), plain(op.sl));
        set(indexOf(i, d2r), plain(op.d2r));
        set(indexOf(i, rr), plain(op.rr));
        set(indexOf(i, tl), plain(op.tl));
        set(indexOf(i, ks), plain(op.ks));
        set(indexOf(i, mul), plain(op.mul));
        set(indexOf(i, dt), plain(op.dt));
        if (carried.am)
            set(indexOf(i, am), op.am != 0 ? 1.0f : 0.0f);
        if (carried.ssg)
            set(indexOf(i, ssg), plain(ssgShapeOf(op.ssg)));
    }
}

// The sound that plain parameter values describe, get(parameterIndex) giving each: whole numbers by
// truncation, switches set above one half. The name is left empty.
template <typename Get> patches::Patch fromValues(Get&& get)
{
    using namespace params;
    const auto whole = [&](int index) { return static_cast<int>(get(index)); };
    const auto isSet = [&](int index) { return get(index) > 0.5f ? 1 : 0; };
    patches::Patch patch;
    patch.alg = whole(indexOf(alg));
    patch.fb = whole(indexOf(fb));
    patch.lfoOn = isSet(indexOf(lfoOn));
    patch.lfoFreq = whole(indexOf(lfoFreq));
    patch.ams = whole(indexOf(ams));
    patch.pms = whole(indexOf(pms));
    for (int i = 0; i < numOperators; ++i)
    {
        auto& op = patch.op[(size_t)i];
        op.ar = whole(indexOf(i, ar));
        op.d1r = whole(indexOf(i, d1r));
        op.sl = whole(indexOf(i, sl));
        op.d2r = whole(indexOf(i, d2r));
        op.rr = whole(indexOf(i, rr));
        op.tl = whole(indexOf(i, tl));
        op.ks = whole(indexOf(i, ks));
        op.mul = whole(indexOf(i, mul));
        op.dt = whole(indexOf(i, dt));
        op.am = isSet(indexOf(i, am));
        op.ssg = ssgCodeOf(whole(indexOf(i, ssg)));
    }
    return patch;
}
} // namespace sound
