#pragma once

// Writes WAV files byte by byte for the tests and the fuzzer's seeds: chunks of any id and size, put
// together under a RIFF/WAVE header.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace wavfile
{
using Bytes = std::vector<uint8_t>;

inline void putLE(Bytes& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// Signed integer samples of `bytes` bytes each, little-endian two's complement.
inline Bytes ints(int bytes, std::initializer_list<int64_t> values)
{
    Bytes out;
    for (auto v : values)
        putLE(out, uint64_t(v), bytes);
    return out;
}

inline Bytes floats(std::initializer_list<float> values)
{
    Bytes out;
    for (float v : values)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        putLE(out, bits, 4);
    }
    return out;
}

// id, size, body, and the pad byte that keeps the next chunk on an even offset. `claimedSize` writes
// another size than the body's, for headers that lie.
inline Bytes chunk(const char* id, const Bytes& body, int64_t claimedSize = -1)
{
    Bytes out(id, id + 4);
    putLE(out, claimedSize >= 0 ? uint64_t(claimedSize) : body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2 != 0)
        out.push_back(0);
    return out;
}

struct Format
{
    uint16_t tag = 1; // 0xFFFE: WAVE_FORMAT_EXTENSIBLE with subTag in its GUID
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    int blockAlign = -1; // -1: channels * bits / 8
    uint16_t subTag = 1;
    uint16_t validBits = 0; // extensible only; 0: bits
};

// 16 bytes, or 40 for WAVE_FORMAT_EXTENSIBLE.
inline Bytes fmtBody(const Format& f)
{
    Bytes out;
    const int align = f.blockAlign >= 0 ? f.blockAlign : f.channels * (f.bits / 8);
    putLE(out, f.tag, 2);
    putLE(out, f.channels, 2);
    putLE(out, f.rate, 4);
    putLE(out, uint64_t(f.rate) * uint64_t(align), 4);
    putLE(out, uint64_t(align), 2);
    putLE(out, f.bits, 2);
    if (f.tag == 0xFFFE)
    {
        putLE(out, 22, 2);
        putLE(out, f.validBits != 0 ? f.validBits : f.bits, 2);
        putLE(out, 0, 4); // no speaker positions
        putLE(out, f.subTag, 2);
        out.insert(out.end(), {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    }
    return out;
}

inline Bytes riff(std::initializer_list<Bytes> chunks)
{
    Bytes body{'W', 'A', 'V', 'E'};
    for (const auto& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes out{'R', 'I', 'F', 'F'};
    putLE(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Bytes wavFile(const Format& format, const Bytes& samples)
{
    return riff({chunk("fmt ", fmtBody(format)), chunk("data", samples)});
}
} // namespace wavfile
