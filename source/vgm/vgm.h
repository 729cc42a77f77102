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
// past its input, never loops, and allocates at most in proportion to the (inflated, capped) file. Two
// kinds of small damage are played around with a warning: a GD3 tag that is not where the header says
// (played without it) and DAC bytes past the PCM data (played as silence). Versions newer than 1.71 are
// read by the 1.71 rules. Every other chip's command is skipped by its length and counted, and so are
// DAC streams bound to other chips.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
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
//
// DAC bytes (port 0, register 0x2A) go into a PCM bank, one data block ahead of the commands, and are played
// by 0x8n, which takes the wait after the byte (up to 15) along: drums at 14700 Hz cost one command byte and
// one bank byte per DAC byte. DAC writes at most 16 44100ths apart form a run, which starts with an 0xE0 to its bytes
// in the bank; a run whose bytes some earlier run already had points there instead, so a hit played again and again is
// stored once.
class Writer
{
public:
    explicit Writer(uint32_t clock = defaultClock); // 0 means defaultClock; bits 30 and 31 are dropped

    // chipSample non-decreasing (an earlier one is taken as the latest so far); port 0/1 -> 0x52/0x53;
    // reg and value are taken modulo 256.
    void write(uint64_t chipSample, int port, int reg, int value);

    // Waits to endChipSample, ends with 0x66, then the GD3 tag; header: version 1.50, clock, total samples,
    // EOF offset, GD3 offset, data offset 0x0C (data at 0x40), every other byte zero. The bank's data block
    // (type 0x00), when there were DAC bytes, comes first at 0x40. The writer then starts a new, empty log.
    std::vector<uint8_t> finish(uint64_t endChipSample, const Tag& tag);

    uint32_t clock() const { return clock_; }

private:
    struct Run
    {
        size_t offset, size; // in the bank
    };

    void waitUntil(uint64_t vgmSample);
    void endRun();

    uint32_t clock_;
    uint64_t lastChipSample_ = 0, vgmSample_ = 0;
    std::vector<uint8_t> commands_;

    std::vector<uint8_t> bank_;
    std::unordered_multimap<uint64_t, Run> runs_; // by a hash of their bytes
    bool inRun_ = false;
    size_t runSeek_ = 0, runStart_ = 0; // the run's 0xE0 in commands_, its first byte in bank_
    uint64_t lastDac_ = 0;              // VGM sample of the run's latest byte
    size_t foldable_ = SIZE_MAX;        // the 0x8n ending commands_, which the next wait can go into
};

// Waits as short as possible in bytes, from 0x7n (1..16), 0x62 (735), 0x63 (882) and 0x61 nnnn
// (0..65535): 17 is 7F 70, 65536 is 61 FFFF 70. Any 0x61 commands come first (all but the last
// 65535 long), then the one-byte waits, longest first. Exposed for tests.
std::vector<uint8_t> encodeWait(uint64_t samples);

// One YM2612 write at `sample` 44100ths from the start; DAC bytes from 0x8n and from DAC streams come out
// as port 0 reg 0x2A writes (the caller enables the DAC with 0x2B as the log does).
struct Event
{
    uint64_t sample;
    uint8_t port, reg, value;
};

// A log as read: the header's facts, and the commands kept as bytes, which a Cursor decodes as they are
// played. A file of tens of millions of DAC bytes so costs about its own size, not 16 bytes a write.
struct Log
{
    uint32_t version = 0, clock = 0; // version in BCD as stored (0x150 = 1.50); clock = YM2612 clock
                                     // (bits 0..29); 0 = no YM2612
    bool dualChip = false;           // bit 30 of the clock: a second YM2612, whose writes (0xA2/0xA3) are counted,
                                     // not played
    bool ym3438 = false;             // bit 31 of the clock, from version 1.51
    uint64_t totalSamples = 0;       // as the header says (endSample is what the waits add up to)
    // The loop runs from loopStartSample to the end; the reader does not unroll it.
    bool hasLoop = false;
    uint64_t loopStartSample = 0;
    uint64_t loopSamples = 0;
    int loopBase = 0, loopModifier = 0;      // header fields where the version has them (1.60, 1.51), else 0
    uint64_t endSample = 0;                  // time of the 0x66 end (sum of waits)
    std::map<std::string, uint64_t> skipped; // other chips' commands skipped, counted by chip name ("PSG",
                                             // "YM2413", ...; "second YM2612")
    std::vector<std::string> warnings;       // one line each: damage played around (a tag that is not there,
                                             // DAC bytes past the PCM data)
    Tag tag;                                 // from the GD3 tag, when there is one

    // For the Cursor: the commands from the data start to the end command 0x66, checked whole; where the
    // loop starts in them; the YM2612 PCM data blocks (type 0x00) one after another, and where each is.
    struct Block
    {
        size_t command; // offset of its 0x67 in commands
        size_t start, size;
    };
    std::vector<uint8_t> commands;
    size_t loopCommand = 0;
    std::vector<uint8_t> bank;
    std::vector<Block> blocks;
};

// The writes of a log in time order, decoded from its commands as they are asked for: register writes,
// DAC bytes of 0x8n, and the writes of the DAC streams (0x90..0x95) bound to the YM2612, each in the
// 44100th its exact time falls in, before the file's own commands of that 44100th; a stream's writes
// after the end command are not played. A data block adds to the PCM bank when it is reached (once,
// however often a loop passes it); a DAC byte past the bank's end writes 0x80, silence. A stream faster
// than 44100 Hz writes only the last of the bytes that fall in one 44100th, moving on by all of them.
// It allocates nothing and holds the log by reference.
class Cursor
{
public:
    // With loop, the end command goes on at the loop point, for ever (only when the loop holds time, and
    // while a pass through it writes something).
    explicit Cursor(const Log& log, bool loop = false);

    // The next write; false at the end command when not looping.
    bool next(Event& event);

private:
    struct Stream
    {
        bool playing = false, loop = false, backwards = false;
        uint8_t port = 0, reg = 0;
        uint32_t stepSize = 1, stepBase = 0;
        uint32_t frequency = 0;
        int64_t position = 0, startPosition = 0; // bank offset of the next write's step
        uint64_t left = 0, runLength = 0;        // writes left in this run, and in a whole run
        uint64_t next = 0, remainder = 0;        // next write at next + remainder / frequency (44100ths)
    };

    void command();
    void startStream(Stream& stream, int64_t position, uint64_t writes, bool loop, bool backwards);
    void emitStream(Stream& stream, Event& event);
    uint8_t bankByte(int64_t offset) const;

    const Log& log;
    bool looping;
    size_t position = 0;
    uint64_t now = 0;
    bool ended = false, pendingWrite = false;
    uint64_t writesThisPass = 0;
    Event pending{};
    size_t bankLoaded = 0, blocksLoaded = 0, dacPosition = 0;
    bool ym2612Stream[256] = {};
    Stream streams[256];
    uint8_t active[256] = {};
    size_t activeCount = 0;
};

// Every write of one pass through the log (no loop), for tests and tools that want them at once. It
// allocates in proportion to the writes, which DAC streams can make many: players use a Cursor.
std::vector<Event> eventsOf(const Log& log);

struct ReadResult
{
    std::optional<Log> log;
    std::string error; // one line, empty on success
};

struct Limits
{
    // The VGM data itself, plain or once inflated from gzip: a log costs about its size in memory.
    uint64_t maxBytes = 64u << 20;
    uint64_t maxSamples = 3600ull * 44100;
};

// gzip (.vgz, magic 1F 8B) is inflated first, refused once it grows past limits.maxBytes; a plain file
// past it is refused as well.
ReadResult read(const uint8_t* data, size_t size, const Limits& limits = {});
} // namespace vgm
