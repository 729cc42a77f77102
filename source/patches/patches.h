#pragma once

// Reads and writes single YM2612 patches in the common file formats (TFI, VGI, DMP, Y12, OPM, OPNI).
// Plain C++17, no JUCE: bytes in, patches or a one-line reason out; a patch in, the file's bytes out.
//
// Readers are strict where a guess would play a different sound: a wrong size, an unknown version or
// a value out of its field's range is refused, naming the field ("TFI: operator 2 MUL is 17, more than
// 15"; operators are numbered as the file stores them). Register images (Y12, OPNI) are masked as the
// chip masks them. TFI, VGI and DMP store detune centred (0..6 for -3..+3): chip 4 ("-0") is written
// as 3 and so reads back as chip 0, and a centred 7, which some converters write, reads as the
// nearest valid value, 6 (+3, chip 3); writers write only 0..6. An SSG-EG value without its enable bit
// (1..7) reads as 0. Writers clamp each value into its field and write only what the format stores
// (see fieldsOf); a read leaves the rest at the Patch defaults.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace patches
{
// Chip encodings throughout: dt is the chip's sign-magnitude detune code 0..7 (0 and 4 = none,
// 1..3 up, 5..7 down); ssg is the chip's SSG-EG register value: 0 off, else 8..15.
struct Operator
{
    int ar = 31, d1r = 0, d2r = 0, rr = 15, sl = 0, tl = 0, ks = 0, mul = 1, dt = 0, am = 0, ssg = 0;
};

struct Patch
{
    std::string name; // where the format carries one (else empty)
    int alg = 0, fb = 0, ams = 0, pms = 0;
    int lfoOn = 0, lfoFreq = 0; // where the format carries them
    int noteOffset = 0;         // OPNI's MIDI key offset in semitones: kept and shown, not played (the
                                // instrument has no transpose)
    // LOGICAL order S1..S4: op[0] = S1 at register offset +0, op[1] = S2 at +8, op[2] = S3 at +4,
    // op[3] = S4 at +0xC.
    std::array<Operator, 4> op;
};

enum class Format
{
    tfi,
    vgi,
    dmp,
    y12,
    opm,
    opni
};

// What a format stores, so callers know which fields a read sets and which a write keeps. Fields not
// listed here (alg, fb and the operators' ar, d1r, d2r, rr, sl, tl, ks, mul, dt) every format stores.
struct Fields
{
    bool name, ams, pms, lfo, am, ssg;
};
Fields fieldsOf(Format);

const char* extensionOf(Format);                            // "tfi", ... without dot
std::optional<Format> formatFromExtension(std::string ext); // case-insensitive, with or without dot

struct ReadResult
{
    std::vector<Patch> voices;         // OPM may give several; the others one
    std::string error;                 // one line, empty on success
    std::vector<std::string> warnings; // one line each: what was read but will not sound as the file meant
};

ReadResult read(Format, const uint8_t* data, size_t size);
std::vector<uint8_t> write(Format, const Patch&); // OPM: one voice, text
} // namespace patches
