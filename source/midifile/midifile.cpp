/*
 * Turns the bytes of a Standard MIDI File into a Song whose events are in playing order and timed
 * in seconds. readSong checks the header and hands each track chunk to a TrackReader, which
 * collects channel events and tempo changes by tick. A Clock made from those tempos, or from the
 * SMPTE division, then converts the sorted ticks. Format 2 tracks are laid end to end, while those
 * of formats 0 and 1 are merged under one tempo map. Malformed input is thrown as a Failure, which
 * read turns into an error text.
 */
#include "midifile/midifile.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace midifile
{
namespace
{
// Thrown from any depth of the parser and caught in read, so callers see its message as a plain
// string.
struct Failure
{
    std::string message;
};

std::string hexByte(uint8_t b)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[b >> 4] + digits[b & 15];
}

// The caller makes sure that the bytes are there, and asks for four at most. The tempo bytes 07 A1
// 20 give 500000.
uint32_t bigEndian(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// A channel message with its status byte written out even where the file left it to running
// status. The size is 2 or 3, and a third byte that is not used stays 0.
struct RawEvent
{
    int64_t tick;
    bool offFirst; // a note-off that goes before the other events of its tick
    uint8_t bytes[3];
    uint8_t size;
};

struct Tempo
{
    int64_t tick;
    uint32_t microsecondsPerQuarter;
};

struct Track
{
    std::vector<RawEvent> events; // file order
    std::vector<Tempo> tempos;    // file order
    int64_t endTick = 0;          // tick of its last event of any kind
};

// Only statuses from 0x80 to 0xEF get here, so the default case stands for 0xE.
const char* channelMessageName(uint8_t status)
{
    switch (status >> 4)
    {
        case 0x8:
            return "note-off";
        case 0x9:
            return "note-on";
        case 0xA:
            return "key pressure";
        case 0xB:
            return "controller";
        case 0xC:
            return "program change";
        case 0xD:
            return "channel pressure";
        default:
            return "pitch bend";
    }
}

// Reads one chunk from front to back, with pos as the single read position. The bytes are borrowed
// and must outlive the reader. Lengths are checked before pos moves over them, so pos never passes
// size.
class TrackReader
{
public:
    // fileOffset: where the chunk's data starts in the file, for the messages.
    TrackReader(const uint8_t* chunkData, size_t chunkSize, size_t fileOffset, int trackNumber)
        : p(chunkData)
        , size(chunkSize)
        , base(fileOffset)
        , number(trackNumber)
    {
    }

    Track read()
    {
        Track track;
        // 0 means no status yet; it cannot clash with a real one, which has its top bit set.
        uint8_t running = 0;
        int64_t tick = 0;
        while (pos < size)
        {
            const size_t eventStart = pos;
            // Summed in 64 bits: one delta can reach 268435455, so a few of them would overflow 32
            // bits.
            tick += readQuantity("delta-time", eventStart);
            // Kept for meta events too, so a rest before end-of-track counts towards the length of
            // the song.
            track.endTick = tick;
            if (pos >= size)
                fail(eventStart, "truncated event: a delta-time with no event after it at the end of the track");
            const uint8_t b = p[pos];

            if (b == 0xFF)
            {
                ++pos;
                need(1, eventStart, "meta event");
                const uint8_t type = p[pos++];
                const uint32_t length = readQuantity("meta event length", eventStart);
                // Checked before the type is looked at: the tempo bytes below are then known to be
                // there, and the skip stays inside the chunk.
                need(length, eventStart, "meta event");
                if (type == 0x2F)
                    break; // whatever follows end-of-track in the chunk is not played
                // Tempo 0 would stop time altogether; no sequencer writes it, so it is ignored.
                if (type == 0x51 && length == 3)
                    if (const uint32_t tempo = bigEndian(p + pos, 3); tempo > 0)
                        track.tempos.push_back({tick, tempo});
                pos += length;
                continue;
            }
            if (b == 0xF0 || b == 0xF7)
            {
                // The running status is left alone here, as for meta events, so data bytes that
                // follow still belong to the last channel status.
                ++pos;
                const uint32_t length = readQuantity("system-exclusive length", eventStart);
                need(length, eventStart, "system-exclusive event");
                pos += length;
                continue;
            }
            if (b > 0xF0)
                fail(pos, "status byte " + hexByte(b) + " is not allowed in a file");

            // A byte below 0x80 is already the first data byte, so pos stays on it and the last
            // status serves again. After 90 3C 40, the bytes 00 3E 40 are a delta of 0 and a
            // second note-on.
            if (b & 0x80)
            {
                running = b;
                ++pos;
            }
            else if (running == 0)
            {
                fail(pos, "data byte " + hexByte(b) + " with no running status");
            }

            // The mask joins 0xC0 and 0xD0, the two kinds with a single data byte: 0xD5 & 0xE0 is
            // 0xC0, while 0xE5 & 0xE0 is 0xE0.
            const int dataBytes = (running & 0xE0) == 0xC0 ? 1 : 2;
            need(static_cast<uint32_t>(dataBytes), eventStart, channelMessageName(running));
            RawEvent event{tick, false, {running, 0, 0}, static_cast<uint8_t>(1 + dataBytes)};
            for (int i = 0; i < dataBytes; ++i)
            {
                const uint8_t d = p[pos];
                if (d & 0x80)
                    fail(pos, "status byte " + hexByte(d) + " where a data byte of a " + channelMessageName(running) +
                                  " belongs");
                event.bytes[1 + i] = d;
                ++pos;
            }

            // A note-on with velocity 0 is a note-off. It is rewritten before placeNote so that it
            // is paired as one, but running keeps the note-on status for the events that follow.
            if ((running & 0xF0) == 0x90 && event.bytes[2] == 0)
                event.bytes[0] = static_cast<uint8_t>(0x80 | (running & 0x0F));
            placeNote(event);
            track.events.push_back(event);
        }
        return track;
    }

private:
    const uint8_t* p;
    size_t size;
    size_t base;
    int number;
    size_t pos = 0;
    // Note-ons of the current tick not yet ended, by channel and key, to tell a zero-length note's
    // off (which must follow its on) from the off of an older note (which goes first).
    int64_t notesTick = -1;
    // Indexed by channel * 128 + key. The keys in touched are the ones that may be non-zero.
    std::array<uint32_t, 16 * 128> notesBegunThisTick{};
    std::vector<uint16_t> touched;

    // Sets offFirst on a note-off that ends a note from an earlier tick; it relies on being called
    // in file order. With on, off, off for one key at one tick, the first off pairs with the on
    // and stays behind it, and the second goes to the front.
    void placeNote(RawEvent& event)
    {
        const int kind = event.bytes[0] & 0xF0;
        if (kind != 0x80 && kind != 0x90)
            return;
        // A new tick starts the pairing afresh. Resetting only the touched keys spares clearing
        // all 2048 counters at each tick.
        if (event.tick != notesTick)
        {
            for (const auto key : touched)
                notesBegunThisTick[key] = 0;
            touched.clear();
            notesTick = event.tick;
        }
        const size_t key = static_cast<size_t>((event.bytes[0] & 0x0F) << 7 | event.bytes[1]);
        if (kind == 0x90)
        {
            // A key that falls back to 0 and begins again is listed twice, which only resets it
            // twice.
            if (notesBegunThisTick[key]++ == 0)
                touched.push_back(static_cast<uint16_t>(key));
        }
        else if (notesBegunThisTick[key] > 0)
            --notesBegunThisTick[key];
        else
            event.offFirst = true;
    }

    [[noreturn]] void fail(size_t at, const std::string& what) const
    {
        throw Failure{"track " + std::to_string(number) + " at byte " + std::to_string(base + at) + ": " + what};
    }

    void need(uint32_t bytes, size_t eventStart, const char* what) const
    {
        // Compared with what is left, since pos + bytes could wrap where size_t has 32 bits.
        if (bytes > size - pos)
            fail(eventStart, std::string("truncated ") + what + ": it needs " + std::to_string(bytes) +
                                 " more bytes, the track chunk has " + std::to_string(size - pos));
    }

    // Delta-times and lengths: seven bits a byte, most significant first, at most four bytes.
    uint32_t readQuantity(const char* what, size_t eventStart)
    {
        const size_t start = pos;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
        {
            if (pos >= size)
                fail(eventStart, std::string("truncated event: the ") + what + " runs past the end of the track");
            const uint8_t b = p[pos++];
            // The bytes 83 60 give 3 * 128 + 96 = 480.
            v = (v << 7) | (b & 0x7F);
            if ((b & 0x80) == 0)
                return v;
        }
        // Reached when the fourth byte still announces another one.
        fail(start, std::string("the ") + what + " is longer than four bytes");
    }
};

// Seconds from ticks: per tempo segment, so rounding does not build up from event to event.
class Clock
{
public:
    static Clock metrical(int ticksPerQuarter, std::vector<Tempo> tempos)
    {
        Clock clock;
        clock.ticksPerQuarter = ticksPerQuarter;
        // Stable: at one tick the last tempo in file order wins.
        std::stable_sort(tempos.begin(), tempos.end(), [](const Tempo& a, const Tempo& b) { return a.tick < b.tick; });
        // Without a tempo event a quarter note lasts half a second. This entry also makes sure
        // that each tick has a segment at or before it, which seconds() relies on.
        clock.segments.push_back({0, 0.0, 500000});
        for (const auto& t : tempos)
        {
            // A tempo at the tick of the last segment replaces it, so segment ticks strictly
            // increase. The reference is not used after push_back, which may move the segments.
            auto& last = clock.segments.back();
            if (t.tick == last.tick)
                last.microsecondsPerQuarter = t.microsecondsPerQuarter;
            else
                clock.segments.push_back({t.tick, clock.segmentSeconds(last, t.tick), t.microsecondsPerQuarter});
        }
        return clock;
    }

    static Clock smpte(int framesPerSecondCode, int ticksPerFrame)
    {
        Clock clock;
        // Code 29 is 29.97 frames a second: 30000 frames every 1001 s.
        clock.secondsPerTickNumerator = framesPerSecondCode == 29 ? 1001.0 : 1.0;
        // 25 frames of 40 ticks make 1000 ticks a second, so tick 500 falls at 0.5 s.
        clock.secondsPerTickDenominator =
            (framesPerSecondCode == 29 ? 30000.0 : static_cast<double>(framesPerSecondCode)) * ticksPerFrame;
        return clock;
    }

    double seconds(int64_t tick) const
    {
        if (segments.empty())
            return static_cast<double>(tick) * secondsPerTickNumerator / secondsPerTickDenominator;
        // Finds the first segment after the tick and steps back one, so an event right on a tempo
        // change is timed from the new segment.
        auto it = std::upper_bound(segments.begin(), segments.end(), tick,
                                   [](int64_t t, const Segment& s) { return t < s.tick; });
        return segmentSeconds(*(it - 1), tick);
    }

private:
    struct Segment
    {
        int64_t tick;
        double seconds;
        uint32_t microsecondsPerQuarter;
    };

    std::vector<Segment> segments; // empty under SMPTE timing
    int ticksPerQuarter = 0;
    double secondsPerTickNumerator = 1.0;
    double secondsPerTickDenominator = 1.0;

    double segmentSeconds(const Segment& s, int64_t tick) const
    {
        // With 480 ticks a quarter and a change to 250000 at tick 960, the second segment starts
        // at 1.0 s and tick 1440 falls at 1.0 + 480 * 250000 / 480000000 = 1.25 s.
        return s.seconds + static_cast<double>(tick - s.tick) * static_cast<double>(s.microsecondsPerQuarter) /
                               (1.0e6 * static_cast<double>(ticksPerQuarter));
    }
};

// Playing order at one tick; across ticks, time order. Stable, so file order holds otherwise.
void sortForPlaying(std::vector<RawEvent>& events)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const RawEvent& a, const RawEvent& b)
                     { return a.tick != b.tick ? a.tick < b.tick : a.offFirst && !b.offFirst; });
}

// Appends in the order given, so the events must be sorted first. The offset is where the track
// starts within a format 2 song.
void appendTimed(std::vector<Event>& out, const std::vector<RawEvent>& events, const Clock& clock, double offset)
{
    for (const auto& e : events)
    {
        Event timed;
        timed.seconds = offset + clock.seconds(e.tick);
        std::memcpy(timed.bytes, e.bytes, sizeof(timed.bytes));
        timed.size = e.size;
        out.push_back(timed);
    }
}

Song readSong(const uint8_t* data, size_t size)
{
    // The size is tested first, as the length field read next ends at byte 8.
    if (size < 8 || std::memcmp(data, "MThd", 4) != 0)
        throw Failure{"not a Standard MIDI File: it does not start with an MThd header"};
    const uint32_t headerLength = bigEndian(data + 4, 4);
    if (size < 14 || headerLength < 6)
        throw Failure{"not a Standard MIDI File: its MThd header is shorter than 14 bytes"};
    // At least 14 bytes are known to be here, so the subtraction cannot wrap.
    if (headerLength > size - 8)
        throw Failure{"the MThd header announces " + std::to_string(headerLength) + " bytes, only " +
                      std::to_string(size - 8) + " follow it"};

    const int format = static_cast<int>(bigEndian(data + 8, 2));
    const uint32_t announcedTracks = bigEndian(data + 10, 2);
    const uint8_t divisionHigh = data[12];
    const uint8_t divisionLow = data[13];
    if (format > 2)
        throw Failure{"format " + std::to_string(format) + " at byte 8 is not 0, 1 or 2"};
    if (announcedTracks == 0)
        throw Failure{"the header at byte 10 announces no track"};

    const bool smpte = (divisionHigh & 0x80) != 0;
    // The high byte holds the negative frame rate in two's complement: 0xE8 is -24 and gives 24.
    const int framesCode = -static_cast<int>(static_cast<int8_t>(divisionHigh));
    // Used only when the top bit is clear, so it is at most 32767.
    const int ticksPerQuarter = static_cast<int>(bigEndian(data + 12, 2));
    if (smpte && framesCode != 24 && framesCode != 25 && framesCode != 29 && framesCode != 30)
        throw Failure{"SMPTE frame rate " + std::to_string(-framesCode) + " at byte 12 is not -24, -25, -29 or -30"};
    if (smpte && divisionLow == 0)
        throw Failure{"SMPTE division at byte 13 has 0 ticks per frame"};
    if (!smpte && ticksPerQuarter == 0)
        throw Failure{"division at byte 12 is 0 ticks per quarter note"};

    std::vector<Track> tracks;
    // Goes by the announced length, so a header longer than 6 bytes is skipped whole. It cannot
    // lie past the end of the data, which keeps size - pos from wrapping in the loop.
    size_t pos = 8 + static_cast<size_t>(headerLength);
    // Fewer than 8 bytes left, or a foreign chunk cut short, is trailing junk: reading ends there.
    while (tracks.size() < announcedTracks && size - pos >= 8)
    {
        const uint32_t length = bigEndian(data + pos + 4, 4);
        const bool isTrack = std::memcmp(data + pos, "MTrk", 4) == 0;
        if (length > size - pos - 8)
        {
            if (!isTrack)
                break;
            throw Failure{"track " + std::to_string(tracks.size() + 1) + " is truncated: its chunk at byte " +
                          std::to_string(pos) + " announces " + std::to_string(length) + " bytes, the file has " +
                          std::to_string(size - pos - 8) + " after its header"};
        }
        // Foreign chunks are stepped over without being counted, so the number in a message counts
        // track chunks only.
        if (isTrack)
            tracks.push_back(TrackReader(data + pos + 8, length, pos + 8, static_cast<int>(tracks.size() + 1)).read());
        pos += 8 + static_cast<size_t>(length);
    }
    // Fewer tracks than announced are accepted as long as there is one; song.tracks then tells how
    // many were read.
    if (tracks.empty())
        throw Failure{"no MTrk track chunk in the file (the header announces " + std::to_string(announcedTracks) + ")"};

    Song song;
    song.format = format;
    song.tracks = static_cast<int>(tracks.size());
    const auto clockFor = [&](std::vector<Tempo> tempos)
    {
        // Under SMPTE timing the ticks are fixed fractions of a second: tempo changes nothing.
        return smpte ? Clock::smpte(framesCode, divisionLow) : Clock::metrical(ticksPerQuarter, std::move(tempos));
    };

    if (format == 2)
    {
        // One song after another, each with its own tempo map.
        double offset = 0.0;
        for (auto& track : tracks)
        {
            const auto clock = clockFor(std::move(track.tempos));
            sortForPlaying(track.events);
            appendTimed(song.events, track.events, clock, offset);
            // Moves on by the end of the track rather than by its last note, which keeps a closing
            // rest before the next song.
            offset += clock.seconds(track.endTick);
        }
        song.lengthSeconds = offset;
        return song;
    }

    // Formats 0 and 1 play all tracks together, under one tempo map gathered from all of them.
    std::vector<Tempo> tempos;
    std::vector<RawEvent> events;
    int64_t endTick = 0;
    for (const auto& track : tracks)
    {
        // Gathered in track order: since the sorts are stable, a later track's tempo wins at the
        // same tick, and events there keep track order unless a note-off goes first.
        tempos.insert(tempos.end(), track.tempos.begin(), track.tempos.end());
        events.insert(events.end(), track.events.begin(), track.events.end());
        // The longest track sets the length of the song.
        endTick = std::max(endTick, track.endTick);
    }
    const auto clock = clockFor(std::move(tempos));
    sortForPlaying(events);
    appendTimed(song.events, events, clock, 0.0);
    song.lengthSeconds = clock.seconds(endTick);
    return song;
}
} // namespace

ReadResult read(const uint8_t* data, size_t size)
{
    ReadResult result;
    try
    {
        result.song = readSong(data, size);
    }
    catch (const Failure& failure)
    {
        // The assignment above did not take place, so the song is still the default one. Other
        // exceptions, such as a failed allocation, pass through to the caller.
        result.error = failure.message;
    }
    return result;
}
} // namespace midifile
