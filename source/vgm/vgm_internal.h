#pragma once

// Shared by the writer and the reader; not part of the library's interface.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vgm::detail
{
constexpr const char* programName = "ZevarAver FM";
constexpr const char* soundPrefix = "Sound: ";
constexpr size_t gd3StringCount = 11;
constexpr size_t gd3Title = 0, gd3Game = 2, gd3Date = 8, gd3Maker = 9, gd3Notes = 10;

inline uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// UTF-8 in, UTF-16LE out with its 0x0000 end; malformed sequences become U+FFFD.
void appendUtf16(std::vector<uint8_t>& out, const std::string& utf8);
// Reads one 0x0000-ended UTF-16LE string from [pos, end), advancing pos past its end (or to end);
// unpaired surrogates become U+FFFD.
std::string readUtf16(const uint8_t* data, size_t& pos, size_t end);

// Inflates a gzip stream into out, refusing once it grows past maxBytes; returns an error line or "".
std::string inflateGzip(const uint8_t* data, size_t size, uint64_t maxBytes, std::vector<uint8_t>& out);
} // namespace vgm::detail
