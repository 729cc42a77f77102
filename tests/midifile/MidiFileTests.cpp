// The Standard MIDI File reader, on files the tests write byte by byte.

#include "midifile/midifile.h"

#include "SmfBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <random>

using smf::Bytes;
using smf::Track;
using smf::operator+; // Bytes is a std::vector: argument lookup would not find it

namespace
{
// The tests below build files byte by byte, pass them to the reader, and compare what comes back
// with hand-worked event lists or error texts. This type is the common form for both sides:
// played() turns each event of a song into a time in seconds and its message bytes, so a whole
// song can be checked with one vector comparison. Files the reader must refuse take the other
// branch, where the song is absent and the error text is searched instead.
struct Played
{
    double seconds;
    Bytes bytes;

    // Times compare exactly: the reader's arithmetic is meant to be exact on these files.
    bool operator==(const Played& other) const
    {
        return std::equal_to<double>()(seconds, other.seconds) && bytes == other.bytes;
    }
};

// GoogleTest finds this operator when a comparison fails and prints both lists with it. The cast
// to int is needed because a uint8_t would be streamed as a character, and std::dec puts the
// stream back so that later numbers are not printed in hexadecimal.
std::ostream& operator<<(std::ostream& out, const Played& p)
{
    out << p.seconds << " s:";
    for (const auto b : p.bytes)
        out << ' ' << std::hex << static_cast<int>(b) << std::dec;
    return out;
}

midifile::ReadResult readBytes(const Bytes& bytes)
{
    // A copy of exactly this size, so a read past the end is caught by the address sanitizer.
    const auto copy = std::make_unique<uint8_t[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    // The buffer is freed on return while callers look at the events afterwards, so the result has
    // to hold its own bytes and may not point into the input.
    return midifile::read(copy.get(), bytes.size());
}

// Takes just the first e.size bytes of each event, so a two-byte message such as a program change
// compares equal to {0xC1, 5} with nothing after it.
std::vector<Played> played(const midifile::Song& song)
{
    std::vector<Played> out;
    for (const auto& e : song.events)
        out.push_back({e.seconds, Bytes(e.bytes, e.bytes + e.size)});
    return out;
}

// For checks that need just the event list. It uses EXPECT because the ASSERT macros cannot be
// used in a function that returns a value; a refused file therefore reports its error here and
// yields an empty list instead of dereferencing an absent song.
std::vector<Played> playedOrNothing(const Bytes& bytes)
{
    const auto result = readBytes(bytes);
    EXPECT_TRUE(result.song.has_value()) << result.error;
    return result.song ? played(*result.song) : std::vector<Played>{};
}

Bytes ascii(const char* text)
{
    // The terminating zero is left out. With it, a chunk name like "JUNK" would be five bytes long
    // and shift everything behind it.
    return Bytes(text, text + std::char_traits<char>::length(text));
}

// Two tracks at 96 ticks per quarter and the default 120 beats per minute: a quarter is 0.5 s.
Track firstTrack()
{
    return Track().event(0, {0x90, 60, 100}).event(96, {0x80, 60, 0}).end();
}
Track secondTrack()
{
    // Delta-times count from the previous event, so the off lies at tick 48 + 96 = 144, which is
    // 0.75 s. That puts the two tracks' events alternately in the merged list and makes this track
    // the one that sets the song's length.
    return Track().event(48, {0x91, 64, 90}).event(96, {0x81, 64, 0}).end();
}
const std::vector<Played> bothTracks = {
    {0.0, {0x90, 60, 100}}, {0.25, {0x91, 64, 90}}, {0.5, {0x80, 60, 0}}, {0.75, {0x81, 64, 0}}};
} // namespace

// Every case is the same music in a different wrapping, so all of them are held to the same four
// events, length, format and track count.
TEST(MidiFile, LayoutsSequencersAcceptReadAsThePlainFile)
{
    const auto one = firstTrack().chunk();
    const auto two = secondTrack().chunk();
    const auto head = smf::header(1, 2, 96);
    const auto unknown = smf::chunk("XFIH", {1, 2, 3, 4, 5});
    // The body is 9 bytes: format 1, 2 tracks, 96 ticks, then three extra bytes. A reader that
    // assumed 6 bytes would look for the first track chunk at 0xAA instead of skipping by the
    // announced length.
    Bytes longHeader = smf::chunk("MThd", {0, 1, 0, 2, 0, 96, 0xAA, 0xBB, 0xCC});

    // The same notes through running status, a note-on of velocity 0 as the off, and system-exclusive
    // and meta events of every length form between the status and the data that rely on it.
    Track runningFirst;
    // The bytes {60, 0} carry no status and rely on the 0x90 four events earlier; with velocity 0
    // they must come back as {0x80, 60, 0}. The 300-byte text needs a two-byte length, 0x82 0x2C,
    // while the empty meta event has the single length byte 0. All events in between have
    // delta-time 0, so the off stays at tick 96.
    runningFirst.event(0, {0x90, 60, 100})
        .event(0, {0xF0, 0x03, 0x7E, 0x7F, 0xF7})
        .event(0, {0xF7, 0x02, 0x01, 0x02})
        .meta(0, 0x01, Bytes(300, 'a'))
        .meta(0, 0x7F, {})
        .event(96, {60, 0})
        .end();
    Track runningSecond;
    runningSecond.event(48, {0x91, 64, 90}).event(96, {64, 0}).end();

    // Without an end-of-track event the end of the chunk closes the track, and the length must
    // still be 0.75 s, the time of the last event.
    Track noEndFirst;
    noEndFirst.event(0, {0x90, 60, 100}).event(96, {0x80, 60, 0});
    Track noEndSecond;
    noEndSecond.event(48, {0x91, 64, 90}).event(96, {0x81, 64, 0});
    auto afterEnd = secondTrack();
    // These events stand inside the chunk but behind its end marker. If they were played, the song
    // would have six events and end 500 ticks later.
    afterEnd.event(0, {0x91, 70, 100}).event(500, {0x81, 70, 0});

    const struct
    {
        const char* name;
        // In "trailing bytes" the letters MTrk start two bytes after the last chunk, so they are
        // not at a chunk boundary. A reader that searched for the name would count a third, empty
        // track.
        Bytes file;
    } cases[] = {
        {"plain", head + one + two},
        {"trailing bytes", head + one + two + Bytes{0, 0, 0x4D, 0x54, 0x72, 0x6B, 0, 0, 0, 0, 0x42}},
        {"fewer than 8 trailing bytes", head + one + two + Bytes{0x4D, 0x54, 0x72}},
        {"unknown chunk before the tracks", head + unknown + one + two},
        {"unknown chunk between the tracks", head + one + unknown + two},
        {"unknown chunk after the tracks", head + one + two + unknown},
        {"unknown chunk running past the end", head + one + two + ascii("JUNK") + Bytes{0, 0, 9, 0, 1, 2}},
        {"header longer than 6 bytes", longHeader + one + two},
        {"more tracks announced than present", smf::header(1, 3, 96) + one + two},
        {"running status across meta and system exclusive", head + runningFirst.chunk() + runningSecond.chunk()},
        {"no end-of-track", head + noEndFirst.chunk() + noEndSecond.chunk()},
        {"events after end-of-track", head + one + afterEnd.chunk()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = readBytes(c.file);
        // An ASSERT, because the lines below dereference the song.
        ASSERT_TRUE(result.song.has_value()) << result.error;
        EXPECT_EQ(played(*result.song), bothTracks);
        EXPECT_EQ(result.song->lengthSeconds, 0.75);
        EXPECT_EQ(result.song->format, 1);
        // The count is of track chunks found: one of the headers above announces 3 and the result
        // must still be 2.
        EXPECT_EQ(result.song->tracks, 2);
    }
}

TEST(MidiFile, RefusalsSayWhatAndWhere)
{
    const auto valid = firstTrack().chunk();
    const auto head = smf::header(1, 1, 96);
    // Wraps a body in a chunk whose length is correct, so that the fault under test lies in the
    // events and not in the chunk.
    const auto trackOf = [](const Bytes& body) { return smf::chunk("MTrk", body); };
    auto lengthPastTheEnd = head;
    // Byte 7 is the lowest byte of the header's big-endian length, which turns the announced 6
    // bytes into 200.
    lengthPastTheEnd[7] = 200;
    // The first event of a track chunk after a one-track header is at byte 22.
    const struct
    {
        const char* name;
        Bytes file;
        // A part of the expected message. Truncated events are reported at the first byte of their
        // delta-time, malformed ones at the field or byte that is wrong: in {0, 0x90, 60, 0x80,
        // ...} the delta-time is at 22, so the stray 0x80 is at 25. For the track cut short, the
        // first chunk takes 8 + 12 = 20 bytes after the 14 of the header, hence byte 34.
        const char* says;
    } cases[] = {
        {"empty", {}, "does not start with an MThd header"},
        {"another format", ascii("RIFF1234WAVEfmt "), "does not start with an MThd header"},
        {"header cut short", Bytes(head.begin(), head.begin() + 13), "shorter than 14 bytes"},
        {"header chunk of 5 bytes", smf::chunk("MThd", {0, 0, 0, 1, 0}) + valid, "shorter than 14 bytes"},
        {"header chunk past the end", lengthPastTheEnd + valid, "the MThd header announces 200 bytes"},
        {"format 3", smf::header(3, 1, 96) + valid, "format 3 at byte 8"},
        {"no track announced", smf::header(0, 0, 96) + valid, "announces no track"},
        {"no track chunk", head + smf::chunk("XFIH", {1}), "no MTrk track chunk"},
        {"0 ticks per quarter", smf::header(1, 1, 0) + valid, "0 ticks per quarter note"},
        {"0 ticks per frame", smf::header(1, 1, 0xE700) + valid, "0 ticks per frame"},
        {"SMPTE rate -28", smf::header(1, 1, 0xE404) + valid, "SMPTE frame rate -28"},
        {"SMPTE rate -31", smf::header(1, 1, 0xE104) + valid, "SMPTE frame rate -31"},
        {"second track cut short", smf::header(1, 2, 96) + valid + Bytes(valid.begin(), valid.end() - 1),
         "track 2 is truncated: its chunk at byte 34 announces 12 bytes, the file has 11"},
        {"track length of 4 GiB", head + ascii("MTrk") + Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0x2F, 0},
         "track 1 is truncated"},
        {"delta-time of five bytes", head + trackOf({0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 1}),
         "track 1 at byte 22: the delta-time is longer than four bytes"},
        {"meta length of five bytes", head + trackOf({0, 0xFF, 0x01, 0x81, 0x80, 0x80, 0x80, 0x00}),
         "track 1 at byte 25: the meta event length is longer than four bytes"},
        {"system-exclusive length of five bytes", head + trackOf({0, 0xF0, 0x81, 0x80, 0x80, 0x80, 0x00}),
         "track 1 at byte 24: the system-exclusive length is longer than four bytes"},
        {"delta-time cut by the chunk end", head + trackOf({0, 0x90, 60, 1, 0x81}), "track 1 at byte 26: truncated"},
        {"delta-time and no event", head + trackOf({0, 0x90, 60, 1, 0}), "track 1 at byte 26: truncated"},
        {"note-on without its velocity", head + trackOf({0, 0x90, 60}), "track 1 at byte 22: truncated note-on"},
        {"program change without its number", head + trackOf({0, 0xC0}), "truncated program change"},
        {"meta longer than the chunk", head + trackOf({0, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 'a'}),
         "track 1 at byte 22: truncated meta event"},
        {"meta without its type", head + trackOf({0, 0xFF}), "truncated meta event"},
        {"system exclusive longer than the chunk", head + trackOf({0, 0xF0, 0x05, 1, 2}),
         "truncated system-exclusive event"},
        {"data byte first", head + trackOf({0, 60, 100}), "track 1 at byte 23: data byte 0x3C with no running status"},
        {"data byte after only a meta event", head + trackOf({0, 0xFF, 0x01, 0, 0, 60, 100}),
         "data byte 0x3C with no running status"},
        {"status byte where data belongs", head + trackOf({0, 0x90, 60, 0x80, 60, 0}),
         "track 1 at byte 25: status byte 0x80 where a data byte of a note-on belongs"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = readBytes(c.file);
        EXPECT_FALSE(result.song.has_value());
        EXPECT_NE(result.error.find(c.says), std::string::npos) << result.error;
        // Messages must stay on one line whatever the input was.
        EXPECT_EQ(result.error.find('\n'), std::string::npos) << result.error;
    }
}

TEST(MidiFile, StatusBytesThatCannotAppearInAFileAreRefused)
{
    for (int status = 0xF1; status <= 0xFE; ++status)
    {
        // 0xF7 is a legal event in a file, as the layout test above uses it. 0xF0 and 0xFF are
        // legal too and lie outside the loop's range.
        if (status == 0xF7)
            continue;
        SCOPED_TRACE(status);
        // The valid note-on fills bytes 22 to 25 and the next delta-time is byte 26, so the
        // forbidden status is at byte 27.
        const auto result = readBytes(smf::file(0, 96, {Track().event(0, {0x90, 60, 1}).event(0, {uint8_t(status)})}));
        EXPECT_FALSE(result.song.has_value());
        char says[64];
        std::snprintf(says, sizeof(says), "track 1 at byte 27: status byte 0x%02X is not allowed", status);
        // rfind with position 0 can match at the very start alone, so the message has to begin
        // with this text, not merely contain it.
        EXPECT_EQ(result.error.rfind(says, 0), 0u) << result.error;
    }
}

TEST(MidiFile, EveryCutIsRefusedUnlessItFallsAfterTheFirstCompleteTrack)
{
    const auto whole = smf::file(1, 96, {firstTrack(), secondTrack()});
    // Here 14 + 20 = 34. Cuts at 34 to 41 leave 0 to 7 bytes of the second chunk's header, too few
    // to form a chunk, and the first track is played alone. From 42 on the header is whole and
    // announces 12 bytes that are not all there, so the file is refused. A cut at 14 leaves no
    // track at all.
    const size_t firstEnd = 14 + firstTrack().chunk().size();
    for (size_t cut = 0; cut < whole.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        const auto result = readBytes(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        // Only a cut inside the second track's 8-byte chunk header leaves a file whose tracks are all whole.
        if (cut >= firstEnd && cut < firstEnd + 8)
        {
            ASSERT_TRUE(result.song.has_value()) << result.error;
            EXPECT_EQ(result.song->tracks, 1);
            EXPECT_EQ(played(*result.song), (std::vector<Played>{{0.0, {0x90, 60, 100}}, {0.5, {0x80, 60, 0}}}));
        }
        else
        {
            EXPECT_FALSE(result.song.has_value());
            EXPECT_FALSE(result.error.empty());
            EXPECT_EQ(result.error.find('\n'), std::string::npos) << result.error;
        }
    }
}

TEST(MidiFile, ATempoMapInAnyTrackTimesEveryTrackExactly)
{
    // 480 ticks per quarter: 0.5 s a quarter, then from tick 960 a quarter every 0.25 s, then from
    // 1920 every 1 s. The tempo changes sit in the second track, the notes in the first.
    Track notes;
    // The four notes fall on ticks 0, 960, 1440 and 2400. They are in the track before the one
    // with the tempos, so times can be worked out only once the tempo changes of all tracks are
    // known.
    notes.event(0, {0x90, 60, 1}).event(960, {0x90, 61, 1}).event(480, {0x90, 62, 1}).event(960, {0x90, 63, 1});
    // Then a tick at a time, 1/480 s apart: added up event by event, the rounding would drift.
    for (int i = 0; i < 600; ++i)
        notes.event(1, {0xB0, 1, 0});
    Track tempos;
    // The arguments are a delta-time and microseconds per quarter. Tick 960 is at 1.0 s, tick 1440
    // one fast quarter later at 1.25 s, tick 1920 at 1.5 s, and tick 2400 one slow quarter later
    // at 2.5 s.
    tempos.tempo(960, 250000).tempo(960, 1000000).end();

    const auto result = readBytes(smf::file(1, 480, {notes, tempos}));
    ASSERT_TRUE(result.song.has_value()) << result.error;
    const auto& events = result.song->events;
    // Four notes and 600 controller events; tempo changes are not handed out as events.
    ASSERT_EQ(events.size(), 604u);
    EXPECT_EQ(events[0].seconds, 0.0);
    EXPECT_EQ(events[1].seconds, 1.0);
    EXPECT_EQ(events[2].seconds, 1.25);
    EXPECT_EQ(events[3].seconds, 2.5);
    // The expected time is one division from the last tempo change: event i is at tick 2400 + i,
    // which is 480 + i ticks after tick 1920. The last one gives 1.5 + 1080 / 480 = 3.75 s, the
    // length checked below.
    for (int i = 1; i <= 600; ++i)
        ASSERT_EQ(events[static_cast<size_t>(3 + i)].seconds, 1.5 + (480 + i) / 480.0) << i;
    EXPECT_EQ(result.song->lengthSeconds, 3.75);
}

TEST(MidiFile, SmpteDivisionCountsFramesAndIgnoresTempo)
{
    const struct
    {
        // The upper byte of the division, a negative frame rate in two's complement: 0xE8 is -24.
        uint8_t rateByte;
        uint32_t ticks;
        // Ticks / 4 gives frames. For 0xE3 each frame lasts 1001 / 30000 s, so 11988 ticks are
        // 2997 frames and 99.9999 s.
        double seconds;
    } cases[] = {
        {0xE8, 96, 1.0},        // -24, 4 ticks a frame
        {0xE7, 100, 1.0},       // -25
        {0xE2, 120, 1.0},       // -30
        {0xE3, 120, 1.001},     // -29: 29.97 frames a second, 30 frames last 1.001 s
        {0xE3, 11988, 99.9999}, // 2997 frames of 29.97 a second
        {0xE3, 120000, 1001.0}, // 30000 frames
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.ticks);
        Track track;
        // The tempo would halve the times if it were applied to frames. The end-of-track comes as
        // many ticks after the note as the note after the start, so the length has to be twice the
        // note's time and not stop at the last event.
        track.tempo(0, 250000).event(c.ticks, {0x90, 60, 1}).end(c.ticks);
        const auto result = readBytes(smf::file(0, static_cast<uint16_t>(c.rateByte << 8 | 4), {track}));
        ASSERT_TRUE(result.song.has_value()) << result.error;
        ASSERT_EQ(result.song->events.size(), 1u);
        EXPECT_EQ(result.song->events[0].seconds, c.seconds);
        EXPECT_EQ(result.song->lengthSeconds, 2.0 * c.seconds);
    }
}

TEST(MidiFile, FormatTwoPlaysItsTracksOneAfterAnotherEachWithItsOwnTempo)
{
    Track fast;
    // At 0.25 s a quarter the off is at 0.25 s and the end-of-track at 0.5 s. The next track must
    // start at that end, not at the last event.
    fast.tempo(0, 250000).event(0, {0x90, 60, 1}).event(480, {0x80, 60, 0}).end(480);
    Track plain;
    // This track has no tempo of its own and must fall back to 0.5 s a quarter, putting its off at
    // 0.5 + 0.5 = 1.0 s. With the first track's tempo carried over it would be at 0.75 s.
    plain.event(0, {0x90, 62, 1}).event(480, {0x80, 62, 0}).end();
    const auto result = readBytes(smf::file(2, 480, {fast, plain}));
    ASSERT_TRUE(result.song.has_value()) << result.error;
    EXPECT_EQ(
        played(*result.song),
        (std::vector<Played>{{0.0, {0x90, 60, 1}}, {0.25, {0x80, 60, 0}}, {0.5, {0x90, 62, 1}}, {1.0, {0x80, 62, 0}}}));
    EXPECT_EQ(result.song->lengthSeconds, 1.0);
    EXPECT_EQ(result.song->format, 2);
}

// Note-offs at a tick go ahead of its other messages, across tracks, or a key restarted by another
// track would be silenced at once. The exception is an off that ends a note its own track began at
// that same tick: moved forward, it would leave the note hanging. Channel and key must both match
// for that.
TEST(MidiFile, OrderAtOneTick)
{
    // Everything at tick 96 (0.5 s) unless a case starts a note at 0 to end it later.
    const struct
    {
        const char* name;
        std::vector<Track> tracks;
        std::vector<Played> expected;
    } cases[] = {
        {"a note one track ends where another starts it",
         {Track().event(96, {0x90, 60, 100}), Track().event(0, {0x90, 60, 100}).event(96, {0x80, 60, 0})},
         {{0.0, {0x90, 60, 100}}, {0.5, {0x80, 60, 0}}, {0.5, {0x90, 60, 100}}}},
        {"the same with the off as a running-status note-on of velocity 0",
         {Track().event(96, {0x90, 60, 100}), Track().event(0, {0x90, 60, 100}).event(96, {60, 0})},
         {{0.0, {0x90, 60, 100}}, {0.5, {0x80, 60, 0}}, {0.5, {0x90, 60, 100}}}},
        {"a zero-length note keeps its off after its on, other offs go first",
         {Track().event(96, {0x90, 60, 100}).event(0, {60, 0}),
          Track().event(0, {0x91, 64, 100}).event(96, {0x81, 64, 0})},
         {{0.0, {0x91, 64, 100}}, {0.5, {0x81, 64, 0}}, {0.5, {0x90, 60, 100}}, {0.5, {0x80, 60, 0}}}},
        {"a zero-length note after another track's off of the same key",
         {Track().event(96, {0x90, 60, 100}).event(0, {0x80, 60, 0}),
          Track().event(0, {0x90, 60, 100}).event(96, {0x80, 60, 0})},
         {{0.0, {0x90, 60, 100}}, {0.5, {0x80, 60, 0}}, {0.5, {0x90, 60, 100}}, {0.5, {0x80, 60, 0}}}},
        {"a note restarted in its own track",
         {Track().event(0, {0x90, 60, 100}).event(96, {0x80, 60, 0}).event(0, {0x90, 60, 100})},
         {{0.0, {0x90, 60, 100}}, {0.5, {0x80, 60, 0}}, {0.5, {0x90, 60, 100}}}},
        {"an off on another channel does not end a note begun at the same tick",
         {Track().event(96, {0x90, 60, 100}).event(0, {0x81, 60, 0})},
         {{0.5, {0x81, 60, 0}}, {0.5, {0x90, 60, 100}}}},
        {"other messages keep file order, track by track",
         {Track().event(96, {0xB0, 7, 100}).event(0, {0x90, 60, 100}),
          Track().event(96, {0xC1, 5}).event(0, {0xE1, 0, 64}).event(0, {0x91, 64, 100})},
         {{0.5, {0xB0, 7, 100}},
          {0.5, {0x90, 60, 100}},
          {0.5, {0xC1, 5}},
          {0.5, {0xE1, 0, 64}},
          {0.5, {0x91, 64, 100}}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(playedOrNothing(smf::file(1, 96, c.tracks)), c.expected);
    }
}

TEST(MidiFile, DamagedFilesNeverCrashAndStayWithinTheirSize)
{
    // Deterministic damage to a valid file: every outcome is a song or a one-line refusal, and
    // no event is made from less than two bytes of input.
    Track busy;
    // The mix gives the damage something to hit in each kind of event: tempo, running status,
    // system-exclusive and meta lengths, and messages with one and two data bytes.
    busy.tempo(0, 400000).event(0, {0x90, 60, 100}).event(10, {62, 100}).event(0, {0xF0, 2, 1, 0xF7});
    busy.meta(5, 0x03, ascii("name")).event(20, {0xE0, 0, 64}).event(7, {0xC0, 3}).event(3, {0x80, 60, 0}).end();
    const auto whole = smf::file(1, 96, {busy, secondTrack()});
    // The fixed seed makes each run the same, so a trial number in a failure is enough to find its
    // input again.
    std::mt19937 random(2612);
    for (int trial = 0; trial < 3000; ++trial)
    {
        auto damaged = whole;
        // One to four bytes are overwritten with random values. A position can be drawn twice or
        // get its old value back, so a trial may change fewer.
        const int flips = 1 + trial % 4;
        for (int f = 0; f < flips; ++f)
            damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
        const auto result = readBytes(damaged);
        // Compares two booleans: exactly one of song and error text must be present.
        ASSERT_NE(result.song.has_value(), !result.error.empty()) << trial;
        // The shortest event is a one-byte delta-time and a single data byte under running status.
        // More events than half the file's bytes would mean that input was read twice or beyond
        // its end.
        if (result.song)
            ASSERT_LE(result.song->events.size() * 2, damaged.size()) << trial;
        else
            ASSERT_EQ(result.error.find('\n'), std::string::npos) << result.error;
    }
}
