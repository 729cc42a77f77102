// TFI, VGI and DMP: plain numbers one per byte, detune centred, operator blocks in register order.

#include "patches/patches_internal.h"

#include <algorithm>

namespace patches::detail
{
namespace
{
constexpr size_t tfiSize = 42;
constexpr size_t vgiSize = 43;
constexpr size_t tfiBlockSize = 10;
constexpr size_t dmpBlockSize = 11;

std::string hexByte(int value)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[(value >> 4) & 15] + digits[value & 15];
}

void requireSize(const char* format, size_t size, size_t expected, const char* what)
{
    if (size != expected)
        fail(std::string(format) + ": " + std::to_string(size) + " bytes, " + what + " has " +
             std::to_string(expected));
}

uint8_t byte(int value)
{
    return static_cast<uint8_t>(value);
}

// A centred DT of 7, one past +3, comes from some converters: it reads as the nearest valid value, +3,
// rather than refusing a patch that plays.
int centredFileDetune(int value, const std::string& where)
{
    return chipDetune(std::min(checked(value, 7, where + "DT"), 6));
}

// TFI and VGI: MUL, DT, TL, RS, AR, D1R, D2R, RR, SL, SSG-EG. VGI's place for the AM switches is not
// known; bit 7 of the D1R byte is taken as AM, which reads other files unchanged.
Operator readTfiBlock(const char* format, size_t block, const uint8_t* b, bool amInD1r)
{
    const auto where = std::string(format) + ": " + operatorLabel(block);
    Operator op;
    op.mul = checked(b[0], 15, where + "MUL");
    op.dt = centredFileDetune(b[1], where);
    op.tl = checked(b[2], 127, where + "TL");
    op.ks = checked(b[3], 3, where + "RS");
    op.ar = checked(b[4], 31, where + "AR");
    op.d1r = checked(amInD1r ? b[5] & 0x7F : b[5], 31, where + "D1R");
    op.am = amInD1r ? b[5] >> 7 : 0;
    op.d2r = checked(b[6], 31, where + "D2R");
    op.rr = checked(b[7], 15, where + "RR");
    op.sl = checked(b[8], 15, where + "SL");
    op.ssg = ssgFromNibble(checked(b[9], 15, where + "SSG-EG"));
    return op;
}

void writeTfiBlock(const Operator& op, uint8_t* b, bool amInD1r)
{
    b[0] = byte(clampTo(op.mul, 0, 15));
    b[1] = byte(centredDetune(op.dt));
    b[2] = byte(clampTo(op.tl, 0, 127));
    b[3] = byte(clampTo(op.ks, 0, 3));
    b[4] = byte(clampTo(op.ar, 0, 31));
    b[5] = byte(clampTo(op.d1r, 0, 31) | (amInD1r && op.am != 0 ? 0x80 : 0));
    b[6] = byte(clampTo(op.d2r, 0, 31));
    b[7] = byte(clampTo(op.rr, 0, 15));
    b[8] = byte(clampTo(op.sl, 0, 15));
    b[9] = byte(ssgToStore(op.ssg));
}

// Algorithm, feedback, and the four blocks starting at `blocks`.
Patch readTfiBody(const char* format, const uint8_t* data, const uint8_t* blocks, bool amInD1r)
{
    Patch patch;
    patch.alg = checked(data[0], 7, std::string(format) + ": algorithm");
    patch.fb = checked(data[1], 7, std::string(format) + ": feedback");
    for (size_t k = 0; k < 4; ++k)
        patch.op[logicalOfBlock[k]] = readTfiBlock(format, k, blocks + k * tfiBlockSize, amInD1r);
    return patch;
}

void writeTfiBody(const Patch& patch, uint8_t* data, uint8_t* blocks, bool amInD1r)
{
    data[0] = byte(clampTo(patch.alg, 0, 7));
    data[1] = byte(clampTo(patch.fb, 0, 7));
    for (size_t k = 0; k < 4; ++k)
        writeTfiBlock(patch.op[logicalOfBlock[k]], blocks + k * tfiBlockSize, amInD1r);
}

// DMP: MULT, TL, AR, D1R, SL, RR, AM, RS, DT, D2R, SSG-EG (SL before RR, DT near the end).
Operator readDmpBlock(size_t block, const uint8_t* b)
{
    const auto where = "DMP: " + operatorLabel(block);
    Operator op;
    op.mul = checked(b[0], 15, where + "MUL");
    op.tl = checked(b[1], 127, where + "TL");
    op.ar = checked(b[2], 31, where + "AR");
    op.d1r = checked(b[3], 31, where + "D1R");
    op.sl = checked(b[4], 15, where + "SL");
    op.rr = checked(b[5], 15, where + "RR");
    op.am = checked(b[6], 1, where + "AM");
    op.ks = checked(b[7], 3, where + "RS");
    op.dt = centredFileDetune(b[8], where);
    op.d2r = checked(b[9], 31, where + "D2R");
    op.ssg = ssgFromNibble(checked(b[10], 15, where + "SSG-EG"));
    return op;
}

void writeDmpBlock(const Operator& op, uint8_t* b)
{
    b[0] = byte(clampTo(op.mul, 0, 15));
    b[1] = byte(clampTo(op.tl, 0, 127));
    b[2] = byte(clampTo(op.ar, 0, 31));
    b[3] = byte(clampTo(op.d1r, 0, 31));
    b[4] = byte(clampTo(op.sl, 0, 15));
    b[5] = byte(clampTo(op.rr, 0, 15));
    b[6] = byte(op.am != 0 ? 1 : 0);
    b[7] = byte(clampTo(op.ks, 0, 3));
    b[8] = byte(centredDetune(op.dt));
    b[9] = byte(clampTo(op.d2r, 0, 31));
    b[10] = byte(ssgToStore(op.ssg));
}

std::string dmpSystemName(int system)
{
    switch (system)
    {
        case 0x03:
            return "SMS";
        case 0x04:
            return "Game Boy";
        case 0x05:
            return "PC Engine";
        case 0x06:
            return "NES";
        case 0x07:
            return "C64 (8580)";
        case 0x17:
            return "C64 (6581)";
        case 0x08:
            return "YM2151";
        default:
            return "unknown";
    }
}
} // namespace

Patch readTfi(const uint8_t* data, size_t size)
{
    requireSize("TFI", size, tfiSize, "a TFI file");
    return readTfiBody("TFI", data, data + 2, false);
}

std::vector<uint8_t> writeTfi(const Patch& patch)
{
    std::vector<uint8_t> out(tfiSize, 0);
    writeTfiBody(patch, out.data(), out.data() + 2, false);
    return out;
}

Patch readVgi(const uint8_t* data, size_t size)
{
    requireSize("VGI", size, vgiSize, "a VGI file");
    auto patch = readTfiBody("VGI", data, data + 3, true);
    // The 0xB4 layout; its pan bits 7-6 are not the patch's.
    patch.ams = (data[2] >> 4) & 3;
    patch.pms = data[2] & 7;
    return patch;
}

std::vector<uint8_t> writeVgi(const Patch& patch)
{
    std::vector<uint8_t> out(vgiSize, 0);
    writeTfiBody(patch, out.data(), out.data() + 3, true);
    out[2] = byte(clampTo(patch.ams, 0, 3) << 4 | clampTo(patch.pms, 0, 7));
    return out;
}

// Version 0x0B: version, system, mode, FMS, FB, ALG, AMS, four blocks: 51 bytes. Version 0x0A has
// no system byte; its FM body is taken to be that of 0x0B, which makes it 50 bytes (inferred: no
// description of its FM part was available). Older versions are refused.
Patch readDmp(const uint8_t* data, size_t size)
{
    if (size == 0)
        fail("DMP: empty file");
    const int version = data[0];
    if (version != 0x0B && version != 0x0A)
        fail("DMP: version " + hexByte(version) + " is not supported (only 0x0A and 0x0B are)");
    size_t at = 1;
    if (version == 0x0B)
    {
        if (size <= at)
            fail("DMP: truncated after the version byte");
        const int system = data[at++];
        if (system != 0x02)
            fail("DMP: system " + hexByte(system) + " (" + dmpSystemName(system) +
                 "), only Genesis (0x02) instruments are read");
    }
    if (size <= at)
        fail("DMP: truncated before the instrument mode");
    const int mode = data[at++];
    if (mode == 0)
        fail("DMP: a standard (macro) instrument, not an FM instrument");
    if (mode != 1)
        fail("DMP: instrument mode " + std::to_string(mode) + " is neither FM (1) nor standard (0)");
    const size_t expected = at + 4 + 4 * dmpBlockSize;
    if (size != expected)
        fail("DMP: " + std::to_string(size) + " bytes, a version " + hexByte(version) + " Genesis FM instrument has " +
             std::to_string(expected));

    Patch patch;
    patch.pms = checked(data[at], 7, "DMP: FMS");
    patch.fb = checked(data[at + 1], 7, "DMP: feedback");
    patch.alg = checked(data[at + 2], 7, "DMP: algorithm");
    patch.ams = checked(data[at + 3], 3, "DMP: AMS");
    const uint8_t* blocks = data + at + 4;
    for (size_t k = 0; k < 4; ++k)
        patch.op[logicalOfBlock[k]] = readDmpBlock(k, blocks + k * dmpBlockSize);
    return patch;
}

std::vector<uint8_t> writeDmp(const Patch& patch)
{
    std::vector<uint8_t> out(7 + 4 * dmpBlockSize, 0);
    out[0] = 0x0B;
    out[1] = 0x02; // Genesis
    out[2] = 1;    // FM
    out[3] = byte(clampTo(patch.pms, 0, 7));
    out[4] = byte(clampTo(patch.fb, 0, 7));
    out[5] = byte(clampTo(patch.alg, 0, 7));
    out[6] = byte(clampTo(patch.ams, 0, 3));
    for (size_t k = 0; k < 4; ++k)
        writeDmpBlock(patch.op[logicalOfBlock[k]], out.data() + 7 + k * dmpBlockSize);
    return out;
}
} // namespace patches::detail
