/*
 * Converts text between UTF-8 strings and zero-terminated little-endian UTF-16. Both directions go
 * through whole code points, and malformed input becomes U+FFFD instead of stopping the
 * conversion. Writing appends one terminated string per call; reading advances the caller's
 * position, so consecutive strings can be read by repeated calls.
 */
#include "vgm_internal.h"

namespace vgm::detail
{
namespace
{
constexpr uint32_t replacement = 0xFFFD;

void appendUnit(std::vector<uint8_t>& out, uint32_t unit)
{
    out.push_back(uint8_t(unit & 0xFF));
    out.push_back(uint8_t(unit >> 8));
}

void appendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80)
        out += char(c);
    else if (c < 0x800)
    {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    else
    {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}
} // namespace

void appendUtf16(std::vector<uint8_t>& out, const std::string& utf8)
{
    const size_t n = utf8.size();
    for (size_t i = 0; i < n;)
    {
        const auto lead = uint8_t(utf8[i]);
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        uint32_t c = replacement;
        // A rejected sequence uses up only its lead byte, so decoding resumes at the very next
        // one: C0 80 gives two replacements.
        size_t used = 1;
        if (length == 1)
            c = lead;
        else if (length > 1 && i + size_t(length) <= n)
        {
            uint32_t value = lead & (0x7Fu >> length);
            bool ok = true;
            for (int k = 1; k < length && ok; ++k)
            {
                const auto next = uint8_t(utf8[i + size_t(k)]);
                ok = (next & 0xC0) == 0x80;
                value = value << 6 | (next & 0x3Fu);
            }
            // Rejects overlong forms, which spell a small code point in more bytes than it needs.
            const uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
            if (ok && value >= smallest && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF))
            {
                c = value;
                used = size_t(length);
            }
        }
        i += used;
        if (c >= 0x10000)
        {
            // U+1F600 leaves 0xF600 after the subtraction, giving D83D then DE00.
            appendUnit(out, 0xD800 + ((c - 0x10000) >> 10));
            appendUnit(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        else
            appendUnit(out, c);
    }
    appendUnit(out, 0);
}

std::string readUtf16(const uint8_t* data, size_t& pos, size_t end)
{
    std::string out;
    while (pos + 2 <= end)
    {
        uint32_t c = uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8;
        pos += 2;
        if (c == 0)
            return out;
        if (c >= 0xD800 && c <= 0xDBFF && pos + 2 <= end)
        {
            // Peeks without advancing: a unit that is not a low surrogate stays to be decoded on
            // its own.
            const uint32_t low = uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8;
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                pos += 2;
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF)
            c = replacement;
        appendUtf8(out, c);
    }
    // No terminator was found: this also skips an odd last byte, leaving the caller exactly at
    // end.
    pos = end;
    return out;
}
} // namespace vgm::detail
