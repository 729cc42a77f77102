#pragma once

// Writes VGM files byte by byte for the tests: a header of a chosen version and size, then commands.

#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline void append32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

inline void set32(Bytes& out, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        out[offset + i] = uint8_t(value >> (8 * i));
}

inline uint32_t get32(const Bytes& in, size_t offset)
{
    return uint32_t(in[offset]) | uint32_t(in[offset + 1]) << 8 | uint32_t(in[offset + 2]) << 16 |
           uint32_t(in[offset + 3]) << 24;
}

// ASCII text as a GD3 string: UTF-16LE with its 0x0000 end.
inline Bytes gd3String(const std::string& ascii)
{
    Bytes out;
    for (char c : ascii)
        out.insert(out.end(), {uint8_t(c), 0});
    out.insert(out.end(), {0, 0});
    return out;
}

struct VgmBuilder
{
    // dataStart: where the commands begin; the data offset field is written only from 1.50.
    VgmBuilder(uint32_t version, size_t dataStart = 0x40)
        : header(dataStart, 0)
    {
        header[0] = 'V', header[1] = 'g', header[2] = 'm', header[3] = ' ';
        set32(header, 0x08, version);
        if (version >= 0x150)
            set32(header, 0x34, uint32_t(dataStart - 0x34));
    }

    VgmBuilder& field(size_t offset, uint32_t value)
    {
        set32(header, offset, value);
        return *this;
    }

    VgmBuilder& add(std::initializer_list<uint8_t> bytes)
    {
        commands.insert(commands.end(), bytes);
        return *this;
    }

    VgmBuilder& add32(uint32_t value)
    {
        append32(commands, value);
        return *this;
    }

    // The loop starts at the next command added.
    VgmBuilder& loopHere(uint32_t loopSamples)
    {
        set32(header, 0x1C, uint32_t(header.size() + commands.size() - 0x1C));
        set32(header, 0x20, loopSamples);
        return *this;
    }

    VgmBuilder& dataBlock(uint8_t type, const Bytes& data)
    {
        add({0x67, 0x66, type}).add32(uint32_t(data.size()));
        commands.insert(commands.end(), data.begin(), data.end());
        return *this;
    }

    // Header, commands, then the tag when there is one; the EOF offset covers it all.
    Bytes build(const Bytes& gd3 = {}) const
    {
        Bytes file = header;
        file.insert(file.end(), commands.begin(), commands.end());
        if (!gd3.empty())
        {
            set32(file, 0x14, uint32_t(file.size() - 0x14));
            file.insert(file.end(), gd3.begin(), gd3.end());
        }
        set32(file, 0x04, uint32_t(file.size() - 4));
        return file;
    }

    Bytes header, commands;
};

inline Bytes gzipped(const Bytes& in)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&stream, uLong(in.size())));
    stream.next_in = const_cast<Bytef*>(in.data());
    stream.avail_in = uInt(in.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}
