#pragma once

// VGM register logs of one YM2612: a writer that turns timed register writes into a VGM 1.50 file, and a
// reader for files of versions 1.00 to 1.71 (plain or gzip'd) that returns the YM2612 writes with their
// times. Plain C++17 and zlib, no JUCE.
//
// Times: the chip makes one sample every 144 clocks, a whole number of samples per second (clock / 144
// rounded down, 53267 at the NTSC clock, the rate the instrument's chip runs at); VGM counts 44100ths of a
// second. Both directions convert from absolute 64-bit counters, so rounding never builds up.
//
// The reader refuses damaged or hostile input with a one-line reason instead of guessing: it never reads
// past its input, never loops, and allocates at most in proportion to the (inflated, capped) file.
// Versions newer than 1.71 are read by the 1.71 rules. Every other chip's command is skipped by its
// length and counted, including the DAC stream commands 0x90..0x95, whose PCM is not played back.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vgm
{
constexpr uint32_t defaultClock = 7670453;   // NTSC YM2612 clock
constexpr uint32_t samplesPerSecond = 44100; // VGM's time base

// Chip samples per second at this clock (bits 30 and 31 are flags, not clock).
constexpr uint32_t chipRateOf(uint32_t clock)
{
    return (clock & 0x3FFFFFFF) / 144 == 0 ? 1 : (clock & 0x3FFFFFFF) / 144;
}

// What the GD3 tag carries for a log of this instrument. The writer puts title in the track name, the
// date ("YYYY/MM/DD") in the date, "ZevarAver FM" as the game (what players show as the music's source)
// and as the maker of the file, and the sound's name in the notes as "Sound: <program>". The reader
// fills title and date from the same fields and program back from such a notes line (else empty).
struct Tag
{
    std::string title, program, date; // UTF-8
};

// Turns (chip sample index, port, register, value) writes into a VGM 1.50 file. Chip samples tick at
// chipRateOf(clock). Each write is stamped with the first 44100th at or after its chip sample
// (ceil(chipSample * 44100 / chipRate), exact in 64-bit arithmetic), converted absolutely, so rounding
// never accumulates: the file ends within one 44100th of a second of the true length. The caller writes the state the
// player should start from (a player starts from a chip reset); the writer records exactly what it is given. It
// allocates: not for the audio thread.
class Writer
{
public:
    explicit Writer(uint32_t clock = defaultClock); // 0 means defaultClock; bits 30 and 31 are dropped

    // chipSample non-decreasing (an earlier one is taken as the latest so far); port 0/1 -> 0x52/0x53;
    // reg and value are taken modulo 256.
    void write(uint64_t chipSample, int port, int reg, int value);

    // Waits to endChipSample, ends with 0x66, then the GD3 tag; header: version 1.50, clock, total samples,
    // EOF offset, GD3 offset, data offset 0x0C (data at 0x40), every other byte zero. The writer then
    // starts a new, empty log.
    std::vector<uint8_t> finish(uint64_t endChipSample, const Tag& tag);

    uint32_t clock() const { return clock_; }

private:
    void waitUntil(uint64_t vgmSample);

    uint32_t clock_;
    uint64_t lastChipSample_ = 0, vgmSample_ = 0;
    std::vector<uint8_t> commands_;
};

// Waits as short as possible in bytes, from 0x7n (1..16), 0x62 (735), 0x63 (882) and 0x61 nnnn
// (0..65535): 17 is 7F 70, 65536 is 61 FFFF 70. Any 0x61 commands come first (all but the last
// 65535 long), then the one-byte waits, longest first. Exposed for tests.
std::vector<uint8_t> encodeWait(uint64_t samples);

// One YM2612 write at `sample` 44100ths from the start; DAC bytes from 0x8n come out as port 0 reg 0x2A
// writes (the caller enables the DAC with 0x2B as the log does).
struct Event
{
    uint64_t sample;
    uint8_t port, reg, value;
};

struct Log
{
    uint32_t version = 0, clock = 0; // version in BCD as stored (0x150 = 1.50); clock = YM2612 clock
                                     // (bits 0..29); 0 = no YM2612
    bool dualChip = false;           // bit 30 of the clock: a second YM2612, whose writes (0xA2/0xA3) are counted,
                                     // not returned
    bool ym3438 = false;             // bit 31 of the clock, from version 1.51
    uint64_t totalSamples = 0;       // as the header says (endSample is what the waits add up to)
    // The loop runs from loopStartSample (the first event at or after it is events[loopStartEvent]) to
    // the end; the reader does not unroll it.
    bool hasLoop = false;
    uint64_t loopStartSample = 0;
    size_t loopStartEvent = 0;
    uint64_t loopSamples = 0;
    int loopBase = 0, loopModifier = 0; // header fields where the version has them (1.60, 1.51), else 0
    std::vector<Event> events;
    uint64_t endSample = 0;                  // time of the 0x66 end (sum of waits)
    std::map<std::string, uint64_t> skipped; // other chips' commands skipped, counted by chip name ("PSG",
                                             // "YM2413", ...; "second YM2612")
    Tag tag;                                 // from the GD3 tag, when there is one
};

struct ReadResult
{
    std::optional<Log> log;
    std::string error; // one line, empty on success
};

struct Limits
{
    uint64_t maxInflatedBytes = 64u << 20;
    uint64_t maxSamples = 3600ull * 44100;
};

// gzip (.vgz, magic 1F 8B) is inflated first, refused once it grows past limits.maxInflatedBytes.
ReadResult read(const uint8_t* data, size_t size, const Limits& limits = {});
} // namespace vgm
