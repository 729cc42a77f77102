// The Standard MIDI File reader under libFuzzer. An accepted file gives channel messages in playing
// order at finite times, each of one to three bytes with a channel status and data bytes below 0x80,
// and a length that covers them; a refused one gives no song and a one-line reason.

#include "FuzzSupport.h"

#include "../midifile/SmfBuilder.h"
#include "midifile/midifile.h"

#include <cmath>

namespace
{
std::vector<fuzzing::Bytes> seeds()
{
    using smf::Track;
    using smf::operator+;
    const auto notes = Track().event(0, {0x90, 60, 100}).event(96, {0x80, 60, 0}).end();
    const auto chords = Track()
                            .tempo(0, 400000)
                            .event(0, {0xC1, 5})
                            .event(0, {0x91, 64, 90})
                            .event(0, {67, 90}) // running status
                            .event(48, {0xB1, 7, 100})
                            .event(0, {0xE1, 0, 0x50})
                            .meta(10, 0x01, {'h', 'i'})
                            .event(38, {0x91, 64, 0})
                            .event(0, {0xF0, 3, 0x7E, 0x7F, 0xF7})
                            .event(0, {67, 0})
                            .tempo(96, 600000)
                            .event(0, {0xD1, 40})
                            .event(12, {0xA1, 60, 3})
                            .end(24);
    return {
        smf::file(0, 96, {notes}),
        smf::file(1, 480, {Track().tempo(0, 500000).end(), chords, notes}),
        smf::file(1, 0xE728, {chords}), // SMPTE: 25 frames of 40 ticks
        smf::header(1, 3, 96) + notes.chunk() + smf::chunk("XFIH", {1, 2, 3}) + chords.chunk(),
    };
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzing::writeSeedsIfAsked(*argc, *argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto result = midifile::read(data, size);
    if (!result.song)
    {
        FUZZ_CHECK(fuzzing::isOneLine(result.error));
        return 0;
    }
    FUZZ_CHECK(result.error.empty());
    const auto& song = *result.song;
    FUZZ_CHECK(std::isfinite(song.lengthSeconds) && song.lengthSeconds >= 0.0);
    FUZZ_CHECK(song.tracks >= 1);
    double previous = 0.0;
    for (const auto& event : song.events)
    {
        FUZZ_CHECK(std::isfinite(event.seconds));
        FUZZ_CHECK(event.seconds >= previous);
        FUZZ_CHECK(event.seconds <= song.lengthSeconds);
        FUZZ_CHECK(event.bytes[0] >= 0x80 && event.bytes[0] <= 0xEF);
        const int kind = event.bytes[0] >> 4;
        FUZZ_CHECK(event.size == (kind == 0xC || kind == 0xD ? 2 : 3));
        for (int i = 1; i < event.size; ++i)
            FUZZ_CHECK(event.bytes[i] < 0x80);
        previous = event.seconds;
    }
    return 0;
}
