// Y12 and OPNI: operators kept as images of the chip's registers 0x30..0x90, in register order, with
// the raw detune code. Bits outside the register fields are masked, as on the chip.

#include "patches/patches_internal.h"

#include <algorithm>
#include <cstring>

namespace patches::detail
{
namespace
{
constexpr size_t y12Size = 128;
constexpr size_t y12BlockSize = 16;
constexpr size_t opniBlockSize = 7;
constexpr size_t opniNameSize = 32;
constexpr char opniMagicV1[] = "WOPN2-INST"; // each followed by a zero byte in the file
constexpr char opniMagicV2[] = "WOPN2-IN2T";
constexpr size_t opniMagicSize = 11;

uint8_t byte(int value)
{
    return static_cast<uint8_t>(value);
}

// Seven bytes: the images of 0x30, 0x40, 0x50, 0x60, 0x70, 0x80 and 0x90.
Operator fromImages(const uint8_t* b)
{
    Operator op;
    op.dt = (b[0] >> 4) & 7;
    op.mul = b[0] & 15;
    op.tl = b[1] & 127;
    op.ks = b[2] >> 6;
    op.ar = b[2] & 31;
    op.am = b[3] >> 7;
    op.d1r = b[3] & 31;
    op.d2r = b[4] & 31;
    op.sl = b[5] >> 4;
    op.rr = b[5] & 15;
    op.ssg = ssgFromNibble(b[6] & 15);
    return op;
}

void toImages(const Operator& op, uint8_t* b)
{
    b[0] = byte(clampTo(op.dt, 0, 7) << 4 | clampTo(op.mul, 0, 15));
    b[1] = byte(clampTo(op.tl, 0, 127));
    b[2] = byte(clampTo(op.ks, 0, 3) << 6 | clampTo(op.ar, 0, 31));
    b[3] = byte((op.am != 0 ? 0x80 : 0) | clampTo(op.d1r, 0, 31));
    b[4] = byte(clampTo(op.d2r, 0, 31));
    b[5] = byte(clampTo(op.sl, 0, 15) << 4 | clampTo(op.rr, 0, 15));
    b[6] = byte(ssgToStore(op.ssg));
}
} // namespace

// Four 16-byte blocks (bytes 7..15 unused), algorithm at 0x40, feedback at 0x41, then three text
// fields that hold where the voice was dumped from, not its name. AM as bit 7 of the 0x60 image and
// SSG-EG at block byte 6 are inferred from the register layout.
Patch readY12(const uint8_t* data, size_t size)
{
    if (size != y12Size)
        fail("Y12: " + std::to_string(size) + " bytes, a Y12 voice dump has 128");
    Patch patch;
    for (size_t k = 0; k < 4; ++k)
        patch.op[logicalOfBlock[k]] = fromImages(data + k * y12BlockSize);
    patch.alg = checked(data[0x40], 7, "Y12: algorithm");
    patch.fb = checked(data[0x41], 7, "Y12: feedback");
    return patch;
}

std::vector<uint8_t> writeY12(const Patch& patch)
{
    std::vector<uint8_t> out(y12Size, 0);
    for (size_t k = 0; k < 4; ++k)
        toImages(patch.op[logicalOfBlock[k]], out.data() + k * y12BlockSize);
    out[0x40] = byte(clampTo(patch.alg, 0, 7));
    out[0x41] = byte(clampTo(patch.fb, 0, 7));
    return out;
}

// Magic (version 2 and later add a little-endian version), percussion flag, 32-byte name, MIDI key
// offset, percussion key, 0xB0 image, AMS/FMS byte, four blocks of seven images. The blocks are taken
// in register order, since they are register images (unconfirmed). The byte after 0xB0 is read as the
// AMS/FMS bits of 0xB4, not as LFO flags, which would be a copy of the bank header's.
Patch readOpni(const uint8_t* data, size_t size, std::vector<std::string>& warnings)
{
    if (size < opniMagicSize)
        fail("OPNI: " + std::to_string(size) + " bytes, too short for the WOPN2-INST header");
    size_t at = opniMagicSize;
    const bool firstVersion = std::memcmp(data, opniMagicV1, opniMagicSize) == 0;
    if (!firstVersion && std::memcmp(data, opniMagicV2, opniMagicSize) != 0)
        fail("OPNI: not an OPNI instrument (no WOPN2-INST or WOPN2-IN2T magic)");
    int version = 1;
    if (!firstVersion)
    {
        if (size < at + 2)
            fail("OPNI: truncated in the version number");
        version = data[at] | data[at + 1] << 8;
        if (version < 2)
            fail("OPNI: version " + std::to_string(version) + " under the WOPN2-IN2T magic, which starts at 2");
        at += 2;
    }
    // What version 2 added belongs to bank entries only, so from version 2 on an instrument has 79 bytes.
    const size_t expected = at + 1 + opniNameSize + 3 + 2 + 4 * opniBlockSize;
    if (size != expected)
        fail("OPNI: " + std::to_string(size) + " bytes, a version " + std::to_string(version) +
             " OPNI instrument has " + std::to_string(expected));

    Patch patch;
    ++at; // percussion flag: a percussion instrument is still a patch
    // The field's last byte is its terminator (the writer keeps it so): a name that fills all 32 bytes
    // is read as its first 31, the same name written back.
    patch.name.assign(data + at, std::find(data + at, data + at + opniNameSize - 1, 0));
    at += opniNameSize;
    patch.noteOffset = static_cast<int16_t>(data[at] << 8 | data[at + 1]);
    if (patch.noteOffset != 0)
        warnings.push_back("OPNI: note offset " + std::string(patch.noteOffset > 0 ? "+" : "") +
                           std::to_string(patch.noteOffset) + " is not played: the instrument has no transpose");
    at += 3; // key offset, percussion key
    patch.fb = (data[at] >> 3) & 7;
    patch.alg = data[at] & 7;
    patch.ams = (data[at + 1] >> 4) & 3;
    patch.pms = data[at + 1] & 7;
    at += 2;
    for (size_t k = 0; k < 4; ++k)
        patch.op[logicalOfBlock[k]] = fromImages(data + at + k * opniBlockSize);
    return patch;
}

// Version 2, melodic; the key offset is the patch's, so an OPNI converted to OPNI keeps it.
std::vector<uint8_t> writeOpni(const Patch& patch)
{
    std::vector<uint8_t> out(79, 0);
    std::memcpy(out.data(), opniMagicV2, opniMagicSize);
    size_t at = opniMagicSize;
    out[at] = 2;
    at += 3; // version, percussion flag
    // Zero-terminated within its 32 bytes, so at most 31 characters.
    const auto nameEnd = std::find(patch.name.begin(), patch.name.end(), '\0');
    const auto nameLength = std::min(static_cast<size_t>(nameEnd - patch.name.begin()), opniNameSize - 1);
    std::memcpy(out.data() + at, patch.name.data(), nameLength);
    at += opniNameSize;
    const int offset = clampTo(patch.noteOffset, -32768, 32767);
    out[at] = byte((offset >> 8) & 0xFF);
    out[at + 1] = byte(offset & 0xFF);
    at += 3; // key offset, percussion key
    out[at] = byte(clampTo(patch.fb, 0, 7) << 3 | clampTo(patch.alg, 0, 7));
    out[at + 1] = byte(clampTo(patch.ams, 0, 3) << 4 | clampTo(patch.pms, 0, 7));
    at += 2;
    for (size_t k = 0; k < 4; ++k)
        toImages(patch.op[logicalOfBlock[k]], out.data() + at + k * opniBlockSize);
    return out;
}
} // namespace patches::detail
