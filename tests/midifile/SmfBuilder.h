#pragma once

// Writes Standard MIDI Files byte by byte, for tests: the reader under test never reads a file
// another program wrote. No JUCE and no test framework, so both test programs can use it.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace smf
{
using Bytes = std::vector<uint8_t>;

inline void appendQuantity(Bytes& out, uint32_t value)
{
    uint8_t groups[5];
    int n = 0;
    do
    {
        groups[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n > 1)
        out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
    out.push_back(groups[0]);
}

inline void appendBigEndian(Bytes& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline Bytes chunk(const char (&id)[5], const Bytes& body)
{
    Bytes out(id, id + 4);
    appendBigEndian(out, static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// division: ticks per quarter note, or (SMPTE) the two raw bytes as one 16-bit value.
inline Bytes header(int format, int tracks, uint16_t division)
{
    Bytes body;
    appendBigEndian(body, static_cast<uint32_t>(format), 2);
    appendBigEndian(body, static_cast<uint32_t>(tracks), 2);
    appendBigEndian(body, division, 2);
    return chunk("MThd", body);
}

// A track's events, each after a delta-time; the bytes are written exactly as given, so running
// status and malformed events are the caller's to write.
struct Track
{
    Bytes body;

    Track& event(uint32_t delta, std::initializer_list<uint8_t> bytes)
    {
        appendQuantity(body, delta);
        body.insert(body.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Track& meta(uint32_t delta, uint8_t type, const Bytes& data)
    {
        appendQuantity(body, delta);
        body.push_back(0xFF);
        body.push_back(type);
        appendQuantity(body, static_cast<uint32_t>(data.size()));
        body.insert(body.end(), data.begin(), data.end());
        return *this;
    }
    Track& tempo(uint32_t delta, uint32_t microsecondsPerQuarter)
    {
        Bytes data;
        appendBigEndian(data, microsecondsPerQuarter, 3);
        return meta(delta, 0x51, data);
    }
    Track& end(uint32_t delta = 0) { return meta(delta, 0x2F, {}); }

    Bytes chunk() const { return smf::chunk("MTrk", body); }
};

inline Bytes file(int format, uint16_t division, const std::vector<Track>& tracks)
{
    Bytes out = header(format, static_cast<int>(tracks.size()), division);
    for (const auto& t : tracks)
    {
        const auto c = t.chunk();
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
} // namespace smf
