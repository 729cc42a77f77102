#pragma once

// Reads a Standard MIDI File from memory into the channel messages to play and when to play them.
// Plain C++17, no JUCE: bytes in, records or a one-line reason out. Tolerant where sequencers are
// (unknown chunks, trailing bytes, running status across meta and system-exclusive events, missing
// end-of-track, fewer tracks than announced), strict where a guess would play the wrong notes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace midifile
{
// One channel message (0x80..0xEF and its data bytes). A note-on of velocity 0 is given as the
// note-off 0x8n note 0, so players see one form of note-off.
struct Event
{
    double seconds = 0.0;
    uint8_t bytes[3] = {0, 0, 0};
    uint8_t size = 0;
};

struct Song
{
    // In playing order. At one tick, note-offs come first so a note one track ends where another
    // starts it keeps sounding; the exception is an off that ends a note begun at that same tick in
    // its own track, which stays after its note-on. Otherwise file order: track, then position.
    std::vector<Event> events;
    double lengthSeconds = 0.0; // time of the last event of any kind, end-of-track included
    int format = 0;             // as the header says
    int tracks = 0;             // tracks read, which may be fewer than the header announces
};

struct ReadResult
{
    std::optional<Song> song;
    std::string error; // set when song is empty: one line, no trailing newline, says where
};

ReadResult read(const uint8_t* data, size_t size);
} // namespace midifile
