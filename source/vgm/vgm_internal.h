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

// One command of the data, as the reader checks it and the Cursor plays it.
struct Command
{
    enum class Kind
    {
        end,    // 0x66
        write,  // 0x52/0x53: port, reg, value
        wait,   // samples
        dac,    // 0x8n: the next bank byte to 0x2A, then wait samples
        seek,   // 0xE0: offset
        block,  // 0x67: type, length (bit 31 of the size dropped), secondChip; the data follows the 7 bytes
        stream, // 0x90..0x95: operands at data + pos + 1
        skip    // another chip's command, or a second YM2612's
    };
    Kind kind = Kind::end;
    uint8_t code = 0;
    size_t size = 1; // bytes, the command byte included
    uint8_t port = 0, reg = 0, value = 0;
    uint32_t samples = 0, offset = 0;
    uint8_t type = 0;
    uint32_t length = 0;
    bool secondChip = false;
};

// Decodes the command at pos of data[0, end); false with a one-line reason (without "VGM: ") when it is
// unknown or cut short by end. Every command is skipped by its length, whatever its chip.
bool decode(const uint8_t* data, size_t pos, size_t end, uint32_t version, Command& out, std::string& error);

// The chip a skipped command belongs to, for the count of what was skipped.
std::string chipOf(uint8_t command);
} // namespace vgm::detail
