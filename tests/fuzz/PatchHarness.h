/*
 * Puts raw fuzzer bytes through a read, write and read again for one patches::Format. fuzzPatch
 * either checks the refusal or takes each voice through inChipRanges, patches::write and a second
 * patches::read, with samePatch deciding whether anything was lost. ZEVARAVER_PATCH_HARNESS ties
 * this to libFuzzer's two entry points, and its initialiser can write patchSeeds to a folder and
 * exit instead of fuzzing.
 */
#pragma once

// One harness per patch format, all checking the same: an accepted file gives voices whose fields lie
// in the chip's ranges and which write back and read again unchanged; a refused one gives no voice and
// a one-line reason.

#include "FuzzSupport.h"

#include "patches/patches.h"

namespace fuzzing
{
inline bool sameOperator(const patches::Operator& a, const patches::Operator& b)
{
    // The comparison is field by field, so a field added to patches::Operator needs adding here
    // too, or its loss in the round trip goes unnoticed.
    return a.ar == b.ar && a.d1r == b.d1r && a.d2r == b.d2r && a.rr == b.rr && a.sl == b.sl && a.tl == b.tl &&
           a.ks == b.ks && a.mul == b.mul && a.dt == b.dt && a.am == b.am && a.ssg == b.ssg;
}

inline bool samePatch(const patches::Patch& a, const patches::Patch& b)
{
    for (size_t i = 0; i < a.op.size(); ++i)
        if (!sameOperator(a.op[i], b.op[i]))
            return false;
    // noteOffset counts here but print does not show it, so two voices can look alike in the
    // printed report and still differ.
    return a.name == b.name && a.alg == b.alg && a.fb == b.fb && a.ams == b.ams && a.pms == b.pms &&
           a.lfoOn == b.lfoOn && a.lfoFreq == b.lfoFreq && a.noteOffset == b.noteOffset;
}

inline bool inChipRanges(const patches::Patch& p)
{
    // Both ends are inclusive, and the int parameter lets a negative field fail instead of
    // wrapping to a large value.
    auto in = [](int v, int max) { return v >= 0 && v <= max; };
    bool ok = in(p.alg, 7) && in(p.fb, 7) && in(p.ams, 3) && in(p.pms, 7) && in(p.lfoOn, 1) && in(p.lfoFreq, 7);
    // ssg has a gap in its range: 0 and 8 to 15 pass, while 1 to 7 fail.
    for (const auto& o : p.op)
        ok = ok && in(o.ar, 31) && in(o.d1r, 31) && in(o.d2r, 31) && in(o.rr, 15) && in(o.sl, 15) && in(o.tl, 127) &&
             in(o.ks, 3) && in(o.mul, 15) && in(o.dt, 7) && in(o.am, 1) && (o.ssg == 0 || (o.ssg >= 8 && o.ssg <= 15));
    return ok;
}

inline void print(const char* what, const patches::Patch& p)
{
    std::fprintf(stderr, "%s: name '%s' alg %d fb %d ams %d pms %d lfo %d/%d\n", what, p.name.c_str(), p.alg, p.fb,
                 p.ams, p.pms, p.lfoOn, p.lfoFreq);
    for (const auto& o : p.op)
        std::fprintf(stderr, "  ar %d d1r %d d2r %d rr %d sl %d tl %d ks %d mul %d dt %d am %d ssg %d\n", o.ar, o.d1r,
                     o.d2r, o.rr, o.sl, o.tl, o.ks, o.mul, o.dt, o.am, o.ssg);
}

inline std::vector<Bytes> patchSeeds(patches::Format format)
{
    patches::Patch plain;
    patches::Patch busy;
    busy.name = "Seed bass";
    busy.alg = 4;
    busy.fb = 5;
    busy.ams = 2;
    busy.pms = 3;
    busy.lfoOn = 1;
    busy.lfoFreq = 5;
    // The values follow the order in which patches::Operator declares its fields, so reordering
    // those would silently change this seed. For i = 2 the list is 29, 7, 3, 7, 4, 40, 2, 7, 3, 0,
    // 13, and every operator stays within inChipRanges.
    for (int i = 0; i < 4; ++i)
        busy.op[size_t(i)] = {31 - i, 5 + i, 3, 7, 2 + i, 20 * i, i, 1 + 3 * i, 1 + i, i & 1, i == 2 ? 13 : 0};
    patches::Patch extremes;
    extremes.name = "Every field at its top value ..";
    extremes.alg = extremes.fb = extremes.pms = 7;
    extremes.ams = 3;
    for (auto& o : extremes.op)
        o = {31, 31, 31, 15, 15, 127, 3, 15, 7, 1, 15};

    std::vector<Bytes> seeds;
    // The order matters to the bank below, which picks busy as index 1 and extremes as index 2.
    for (const auto& p : {plain, busy, extremes})
        seeds.push_back(patches::write(format, p));
    if (format == patches::Format::opm)
    {
        // A bank: the same voice text twice with the second renumbered.
        auto bank = seeds[1];
        // The second voice comes from extremes, so the bank holds two different voices. Only the
        // first "@:0" is changed, and if there is none the text is appended as it is.
        auto text = std::string(seeds[2].begin(), seeds[2].end());
        if (const auto at = text.find("@:0"); at != std::string::npos)
            text.replace(at, 3, "@:1");
        bank.insert(bank.end(), text.begin(), text.end());
        seeds.push_back(bank);
    }
    return seeds;
}

inline int fuzzPatch(patches::Format format, const uint8_t* data, size_t size)
{
    const auto result = patches::read(format, data, size);
    if (!result.error.empty())
    {
        FUZZ_CHECK(isOneLine(result.error));
        FUZZ_CHECK(result.voices.empty());
        return 0;
    }
    FUZZ_CHECK(!result.voices.empty());
    // Only an opm file may hold several voices; in the other formats a second voice is a finding.
    FUZZ_CHECK(format == patches::Format::opm || result.voices.size() == 1);
    for (const auto& voice : result.voices)
    {
        FUZZ_CHECK(inChipRanges(voice));
        const auto bytes = patches::write(format, voice);
        const auto back = patches::read(format, bytes.data(), bytes.size());
        FUZZ_CHECK(back.error.empty());
        // This must come before voices[0] is used below; a failed check aborts, so the index is
        // valid from here on.
        FUZZ_CHECK(back.voices.size() == 1);
        // The comparison runs first to print both voices, then again inside the check, which
        // aborts and names the condition.
        if (!samePatch(back.voices[0], voice))
        {
            print("read", voice);
            print("written and read again", back.voices[0]);
            FUZZ_CHECK(samePatch(back.voices[0], voice));
        }
    }
    return 0;
}
} // namespace fuzzing

// FORMAT is used inside a lambda that captures nothing, so it has to be a constant such as an
// enumerator, not a local variable. The macro defines extern "C" functions with fixed names, so it
// can be used only once in a program.
#define ZEVARAVER_PATCH_HARNESS(FORMAT)                                                                                \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)                                                       \
    {                                                                                                                  \
        fuzzing::writeSeedsIfAsked(*argc, *argv, [] { return fuzzing::patchSeeds(FORMAT); });                          \
        return 0;                                                                                                      \
    }                                                                                                                  \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)                                            \
    {                                                                                                                  \
        return fuzzing::fuzzPatch(FORMAT, data, size);                                                                 \
    }
