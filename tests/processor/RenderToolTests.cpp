// End to end through the zevaraver-render program, on MIDI files the tests write themselves.

#include "FullDisk.h"
#include "ProcessorTestHelpers.h"

#include "../midifile/SmfBuilder.h"
#include "../vgm/VgmBuilder.h"
#include "../wav/WavBuilder.h"
#include "vgm/vgm.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;
using smf::operator+; // Bytes is a std::vector: argument lookup would not find it

namespace
{
// Times are absolute seconds from the start of the song. writeMidi turns them into ticks and then
// into the delta times a track stores, so a list of notes may overlap and need not be sorted.
struct Note
{
    double start, end; // seconds at 120 bpm, 480 ticks per quarter
    int number;
};

// At 120 bpm two quarters pass in a second, so 480 ticks per quarter make 960 ticks per second.
// This must match the 480 passed to smf::file by the two writers below. Neither writes a tempo
// event, so the Standard MIDI File default of 120 bpm applies.
constexpr int ticksPerSecond = 960;

// Rounds to the nearest tick, so a time off the grid moves slightly: 0.31 s is 297.6 ticks and
// becomes 298. The result is unsigned, so the time must not be negative.
uint32_t ticks(double seconds)
{
    return static_cast<uint32_t>(std::lround(seconds * ticksPerSecond));
}

// Uses EXPECT_TRUE because gtest's ASSERT macros can't be used in a function that returns a value.
// A failed write is therefore recorded, and the caller carries on with the returned path.
juce::File writeFile(const juce::File& folder, const juce::String& name, const smf::Bytes& bytes)
{
    const auto out = folder.getChildFile(name);
    EXPECT_TRUE(out.replaceWithData(bytes.data(), bytes.size()));
    return out;
}

// One track on channel 1; end-of-track at the last note-off unless given later.
juce::File writeMidi(const juce::File& folder, const juce::String& name, const std::vector<Note>& notes,
                     double endOfTrack = -1.0)
{
    // An event at its absolute tick. Delta times can be worked out only after the events of
    // overlapping notes have been sorted into one sequence.
    struct Timed
    {
        uint32_t tick;
        size_t order; // ties keep the order the notes were given in
        uint8_t status, number, velocity;
    };
    std::vector<Timed> events;
    for (const auto& n : notes)
    {
        // The order is the number of events already in the list, so a note's on and its off get
        // consecutive numbers. Where one note ends on the tick at which the next in the list
        // begins, the note-off therefore comes first.
        events.push_back({ticks(n.start), events.size(), 0x90, static_cast<uint8_t>(n.number), 100});
        events.push_back({ticks(n.end), events.size(), 0x80, static_cast<uint8_t>(n.number), 0});
    }
    // A plain sort with an explicit tie-break: GCC 12's stable_sort frees its scratch buffer in a way
    // that AddressSanitizer reports as a mismatched deallocation.
    std::sort(events.begin(), events.end(),
              [](const Timed& a, const Timed& b) { return std::tie(a.tick, a.order) < std::tie(b.tick, b.order); });
    smf::Track track;
    uint32_t now = 0;
    for (const auto& e : events)
    {
        // The events are sorted by tick, so this unsigned difference can't wrap below zero.
        track.event(e.tick - now, {e.status, e.number, e.velocity});
        now = e.tick;
    }
    // An end given earlier than the last event is moved up to it, since the subtraction would
    // otherwise wrap to a huge delta. With the last note-off at 0.5 s and an end at 3599 s, the
    // delta is 3455040 - 480 = 3454560 ticks.
    track.end(endOfTrack >= 0.0 ? std::max(now, ticks(endOfTrack)) - now : 0);
    return writeFile(folder, name, smf::file(0, 480, {track}));
}

ToolRun runTool(const juce::StringArray& args)
{
    return runProgram(ZEVARAVER_RENDER_PATH, args);
}

// The contents of a WAV file as the tests compare them. The defaults are also what readWav returns
// for a file it can't open: no channels and no samples. A test must know that the file was written
// before it indexes a channel.
struct Wav
{
    double rate = 0.0;
    int channels = 0;
    int bits = 0;
    bool floating = false;
    // Indexed by channel first, then by frame.
    std::vector<std::vector<float>> samples;
};

// Reads the whole file into memory and copies each channel out of the buffer. 32-bit float samples
// come through unchanged, which is what lets the tests compare renders for exact equality.
Wav readWav(const juce::File& file)
{
    Wav wav;
    juce::WavAudioFormat format;
    // The stream's ownership passes to the format through release(). The flag true makes the
    // format delete the stream if it can't open it, and otherwise the reader owns it.
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return wav;
    wav.rate = reader->sampleRate;
    wav.channels = static_cast<int>(reader->numChannels);
    wav.bits = static_cast<int>(reader->bitsPerSample);
    wav.floating = reader->usesFloatingPointData;
    const auto length = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> buffer(wav.channels, length);
    // The two flags ask for the left and the right channel. The read starts at frame 0 of both the
    // file and the buffer.
    reader->read(&buffer, 0, length, 0, true, true);
    for (int ch = 0; ch < wav.channels; ++ch)
        wav.samples.emplace_back(buffer.getReadPointer(ch), buffer.getReadPointer(ch) + length);
    return wav;
}

// Magnitude of one frequency in a Hann-windowed stretch of signal.
double windowedMagnitude(const std::vector<float>& v, double hz, double rate)
{
    double re = 0.0, im = 0.0;
    // The angle advanced per sample, in radians, so the loop can use the sample index as its time.
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    const auto n = static_cast<double>(v.size());
    for (size_t i = 0; i < v.size(); ++i)
    {
        // The window falls to zero at both ends of the stretch. Without it, the part cycles at the
        // cuts would spread energy over neighbouring frequencies and blur the peak that the caller
        // searches for.
        const double window = 0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * static_cast<double>(i) / n);
        re += v[i] * window * std::cos(w * static_cast<double>(i));
        im -= v[i] * window * std::sin(w * static_cast<double>(i));
    }
    // The result isn't divided by the length or by the window's sum. Magnitudes can be compared
    // between frequencies measured on the same stretch, but not between stretches of different
    // lengths.
    return std::sqrt(re * re + im * im);
}

// Any MIDI message at a time in seconds, for songs that need more than notes.
struct Message
{
    double seconds;
    // The complete message with its status byte, written to the track as it stands. The writer
    // neither adds nor drops status bytes.
    smf::Bytes bytes;
};

// Accepts the messages in whatever order they were added. Ties in time keep the order of the list,
// so a controller change listed before a note at the same moment also stays before it in the file.
juce::File writeMessages(const juce::File& folder, const juce::String& name, std::vector<Message> messages)
{
    // Sorts indices rather than the messages, because the index serves as the tie-break that makes
    // the order definite.
    std::vector<size_t> order(messages.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return std::tie(messages[a].seconds, a) < std::tie(messages[b].seconds, b); });
    smf::Track track;
    uint32_t now = 0;
    for (const size_t i : order)
    {
        // The delta is the difference between two rounded absolute ticks. Rounding each gap by
        // itself would let the errors add up over a long song.
        smf::appendQuantity(track.body, ticks(messages[i].seconds) - now);
        track.body.insert(track.body.end(), messages[i].bytes.begin(), messages[i].bytes.end());
        now = ticks(messages[i].seconds);
    }
    track.end();
    return writeFile(folder, name, smf::file(0, 480, {track}));
}

// 2.5 s that keep the voice allocation busy: eight notes where there are six voices, bends to both ends
// while they sound, a program change, then a second chord of seven.
std::vector<Message> busySong()
{
    std::vector<Message> song;
    const auto note = [&](double on, double off, int number, int velocity)
    {
        song.push_back({on, {0x90, static_cast<uint8_t>(number), static_cast<uint8_t>(velocity)}});
        song.push_back({off, {0x80, static_cast<uint8_t>(number), 0}});
    };
    // A bend is a 14-bit value sent low seven bits first. The centre, 8192, becomes the bytes 0
    // and 0x40, and the highest value, 16383, becomes 0x7F and 0x7F.
    const auto bend = [&](double at, int value) {
        song.push_back({at, {0xE0, static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>(value >> 7)}});
    };

    // The notes start 0.1 s apart, from 0 to 0.7 s, and are all held until 1.2 s. The seventh and
    // the eighth therefore arrive while six others are still down. Velocities rise from 50 to 120.
    const int first[] = {48, 52, 55, 60, 64, 67, 72, 76};
    for (int i = 0; i < 8; ++i)
        note(0.1 * i, 1.2, first[i], 50 + 10 * i);
    // The bends run from 0.8 to 1.05 s, after the last note-on and before the common release at
    // 1.2 s, so each of them reaches held notes.
    const int bends[] = {12000, 16383, 9000, 0, 4000, 8192};
    for (int i = 0; i < 6; ++i)
        bend(0.8 + 0.05 * i, bends[i]);
    // Falls between the release of the first chord at 1.2 s and the start of the second at 1.3 s,
    // when no key is down.
    song.push_back({1.25, {0xC0, 13}});
    // All seven notes are down from 1.6 to 2.2 s, so the bends at 1.7 and 1.9 s act on the full
    // chord. The last note-off, at 2.2 + 0.05 * 6 = 2.5 s, sets the length of the song.
    const int second[] = {50, 57, 62, 65, 69, 74, 77};
    for (int i = 0; i < 7; ++i)
        note(1.3 + 0.05 * i, 2.2 + 0.05 * i, second[i], 100);
    bend(1.7, 14000);
    bend(1.9, 8192);
    return song;
}

// Index of the first sample that differs, or -1 when both are the same length and equal throughout.
int64_t firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    const auto n = static_cast<std::ptrdiff_t>(std::min(a.size(), b.size()));
    // The comparison stops at the shorter length, so neither vector is read past its end.
    const auto at = std::mismatch(a.begin(), a.begin() + n, b.begin()).first - a.begin();
    // If one vector is merely a longer copy of the other, the answer is the shorter length and not
    // -1. Lengths 3 and 5 with three equal samples give 3.
    return at == n && a.size() == b.size() ? -1 : at;
}

using LogEvents = std::vector<std::array<uint64_t, 4>>; // sample, port, register, value

// Flattens the events into plain arrays, which compare with == and which gtest can print. Two logs
// can then be checked with a single EXPECT_EQ.
LogEvents writesOf(const vgm::Log& log)
{
    LogEvents out;
    for (const auto& e : vgm::eventsOf(log))
        out.push_back({e.sample, e.port, e.reg, e.value});
    return out;
}

// An unreadable file gives an empty result without a recorded failure, while a file the parser
// refuses also records the parser's message. Callers assert on the result before they use it.
std::optional<vgm::Log> readLog(const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        return std::nullopt;
    auto result = vgm::read(static_cast<const uint8_t*>(data.getData()), data.getSize());
    EXPECT_TRUE(result.log) << result.error;
    return result.log;
}

// Command 0x52 writes a YM2612 register on port 0, which holds channels 1 to 3 and the registers
// shared by the whole chip. Port 1 has its own command, 0x53.
void writeRegister(VgmBuilder& file, int reg, int value)
{
    file.add({0x52, static_cast<uint8_t>(reg), static_cast<uint8_t>(value)});
}

// The wait command 0x61 carries a 16-bit count, low byte first, so a longer wait is split into
// several commands. A wait of 132300 samples becomes 65535, 65535 and 1230. A count of zero writes
// nothing.
void wait(VgmBuilder& file, uint32_t samples)
{
    for (; samples > 0; samples -= std::min<uint32_t>(samples, 0xFFFF))
    {
        // Must be the same amount as the loop header subtracts, or the commands would not add up
        // to the requested wait.
        const uint32_t n = std::min<uint32_t>(samples, 0xFFFF);
        file.add({0x61, static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)});
    }
}

// Channel 1 as a plain sine: algorithm 7 with only operator 4 sounding, instant attack and release,
// both sides. Not keyed on yet.
void setUpSine(VgmBuilder& file)
{
    // Puts the shared registers in a known state: the LFO off, channel 3 in its normal mode with
    // timers stopped, the DAC off so that it doesn't replace channel 6, and channel 1 keyed off.
    for (const int reg : {0x22, 0x27, 0x2B, 0x28})
        writeRegister(file, reg, 0);
    writeRegister(file, 0xB0, 0x07);
    writeRegister(file, 0xB4, 0xC0);
    // The chip's register order is operators 1, 3, 2 and 4, so offset 0xC is operator 4.
    for (const int slot : {0x0, 0x4, 0x8, 0xC})
    {
        writeRegister(file, 0x30 + slot, 0x01);
        // Total level is an attenuation: 0x7F is the quietest setting and 0x08 is close to full
        // level. In algorithm 7 every operator goes straight to the output, so the other three
        // have to be turned down for a single sine to remain.
        writeRegister(file, 0x40 + slot, slot == 0xC ? 0x08 : 0x7F);
        writeRegister(file, 0x50 + slot, 0x1F);
        // With decay, sustain rate and the SSG envelope at zero, the level doesn't fall while the
        // key is held. The pitch and fade measurements depend on that steady tone.
        for (const int reg : {0x60, 0x70, 0x90})
            writeRegister(file, reg + slot, 0);
        // The low four bits are the release rate, here the fastest. The high four bits are the
        // sustain level, where 0 means no drop from the peak.
        writeRegister(file, 0x80 + slot, 0x0F);
    }
}

// Block 4 F-number 1083 is 440.13 Hz on the chip's grid, block 5 the octave above.
constexpr double a440 = 1083.0 * 8.0 * 53267.0 / 1048576.0;

// The high byte goes first because the chip only latches it. The frequency changes when the low
// byte is written to 0xA0, so the reverse order would combine the new low byte with the previous
// block.
void setPitch(VgmBuilder& file, int block)
{
    // The shifts bind tighter than the bitwise or. F-number 1083 splits into 4 above the low byte
    // and 59 in it, so block 4 gives 0x24 here and block 5 gives 0x2C.
    writeRegister(file, 0xA4, block << 3 | 1083 >> 8);
    writeRegister(file, 0xA0, 1083 & 0xFF);
}

// Counted in 44100ths of a second, the unit of VGM time. The loop is 0.25 s long. Neither number
// is even, so code that halves them has to account for the odd sample.
constexpr uint32_t introSamples = 22051, loopSamples = 11025;

// Silence for the intro, then a loop that keys the sine on at 440 Hz and moves it up an octave halfway:
// each pass through the loop starts at 440 Hz again only if the loop's writes are played again.
Bytes toneLog(bool looped)
{
    VgmBuilder file(0x150);
    // Header offset 0x2C holds the YM2612 clock. A zero there would mean that the log doesn't use
    // the chip.
    file.field(0x2C, vgm::defaultClock);
    setUpSine(file);
    wait(file, introSamples);
    // The loop point must come after the intro's wait and before the first pitch write. A repeat
    // then sets the pitch back to 440 Hz but doesn't play the silence or the setup again.
    if (looped)
        file.loopHere(loopSamples);
    setPitch(file, 4);
    writeRegister(file, 0x28, 0xF0);
    wait(file, loopSamples / 2);
    setPitch(file, 5);
    // Takes the remainder rather than a second half: 5512 + 5513 = 11025. Two waits of loopSamples
    // / 2 would be one sample short of the loop length given in the header.
    wait(file, loopSamples - loopSamples / 2);
    file.add({0x66});
    // The start of a GD3 tag: its four-letter mark and version 1.00, low byte first. The length
    // appended below counts only the strings, not this head.
    Bytes tag{'G', 'd', '3', ' ', 0x00, 0x01, 0x00, 0x00};
    Bytes strings = gd3String("Tone");
    // GD3 has eleven strings in a fixed order with the track title first. The other ten are left
    // empty but must still be present.
    for (int i = 1; i < 11; ++i)
        strings = strings + gd3String("");
    append32(tag, static_cast<uint32_t>(strings.size()));
    return file.build(tag + strings);
}

// Gives each test a folder of its own for inputs and outputs. Tests can therefore reuse simple
// file names and can count the files in the folder to find a temporary file that was left behind.
class RenderTool : public ::testing::Test
{
protected:
    juce::File folder;

    void SetUp() override
    {
        // A unique name: ctest runs tests in parallel processes that would race for a shared one.
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("zevaraver-render-test-" + juce::Uuid().toString());
        // A fatal failure in SetUp makes gtest skip the test body, so nothing runs without its
        // folder.
        ASSERT_TRUE(folder.createDirectory());
    }
    // gtest calls this after a failed test body too, so the folder goes away whatever the outcome.
    void TearDown() override { folder.deleteRecursively(); }

    juce::String path(const juce::String& name) const { return folder.getChildFile(name).getFullPathName(); }
};
} // namespace

// Checks the default output format, the length, the exact start of the note, its pitch and its
// release in one render. The note lasts from 0.5 to 1.5 s, which at 48000 Hz is frames 24000 to
// 72000.
TEST_F(RenderTool, ANoteSoundsAtItsPitchAfterSilenceAndFadesInItsTail)
{
    // "Órgano" (program 10): four carriers, operator 1 at the fundamental, a clean tone to measure.
    const auto midi = writeMidi(folder, "a440.mid", {{0.5, 1.5, 69}});
    const auto run = runTool({"--program", "10", midi.getFullPathName(), path("a440.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("3.500 s")) << run.output;

    const auto wav = readWav(folder.getChildFile("a440.wav"));
    ASSERT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 48000.0);
    EXPECT_EQ(wav.bits, 32);
    EXPECT_TRUE(wav.floating);
    const auto& left = wav.samples[0];
    // 1.5 s of events and the default tail of 2 s make 3.5 s, and 3.5 * 48000 = 168000.
    ASSERT_EQ(left.size(), 168000u) << "1.5 s of events and 2 s of tail";

    // Compares with exactly zero, so even a faint offset before the note would fail. It also shows
    // that the note-on takes effect no earlier than its own frame, 24000.
    for (size_t i = 0; i < 24000; ++i)
        ASSERT_EQ(left[i], 0.0f) << "silence before the first note, sample " << i;
    EXPECT_GT(rms(left, 24100, 72000), 0.05);

    // The fundamental of "Órgano" is operator 1 at multiple 1: F-number 1083 in block 4 on the
    // chip's frequency grid is 440.13 Hz.
    const std::vector<float> held(left.begin() + 30000, left.begin() + 70000);
    // The search has two stages to keep the number of transforms low: steps of 0.5 Hz from 400 to
    // 480 Hz, then steps of 0.01 Hz around the best. The stretch of 40000 frames gives a peak a
    // few hertz wide, so the coarse steps can't step over it.
    double best = 0.0, bestHz = 0.0;
    for (double hz = 400.0; hz <= 480.0; hz += 0.5)
        if (const double m = windowedMagnitude(held, hz, 48000.0); m > best)
            best = m, bestHz = hz;
    // The start is fixed from the coarse result, but the upper limit reads bestHz again on each
    // pass and moves along when a better peak is found. The best magnitude carries over, so this
    // stage can only improve on the first.
    for (double hz = bestHz - 0.5; hz <= bestHz + 0.5; hz += 0.01)
        if (const double m = windowedMagnitude(held, hz, 48000.0); m > best)
            best = m, bestHz = hz;
    EXPECT_NEAR(bestHz, 1083.0 * 8.0 * 53267.0 / 1048576.0, 0.05);

    // Released at 1.5 s: the release tail still sounds, then fades.
    EXPECT_GT(rms(left, 72000, 72480), 0.001);
    // Compares the last sixth of a second with the first 10 ms after the release. The test is
    // relative, so it doesn't depend on how loud the program is.
    EXPECT_LT(rms(left, 160000, 168000), rms(left, 72000, 72480) * 0.1);
}

// Renders the same file both ways and compares sample by sample. The equality is exact because
// both files hold 32-bit floats, so no rounding to integers comes between the average and the
// file.
TEST_F(RenderTool, MonoIsOneChannelOfTheAverage)
{
    const auto midi = writeMidi(folder, "two.mid", {{0.0, 0.5, 60}, {0.1, 0.6, 67}});
    ASSERT_EQ(runTool({midi.getFullPathName(), path("stereo.wav")}).exitCode, 0);
    ASSERT_EQ(runTool({"--mono", midi.getFullPathName(), path("mono.wav")}).exitCode, 0);
    const auto stereo = readWav(folder.getChildFile("stereo.wav"));
    const auto mono = readWav(folder.getChildFile("mono.wav"));
    ASSERT_EQ(mono.channels, 1);
    // The lengths must agree before the loop indexes both files with one counter.
    ASSERT_EQ(mono.samples[0].size(), stereo.samples[0].size());
    for (size_t i = 0; i < mono.samples[0].size(); ++i)
        ASSERT_EQ(mono.samples[0][i], (stereo.samples[0][i] + stereo.samples[1][i]) * 0.5f) << i;
}

TEST_F(RenderTool, BlockSizeDoesNotChangeASample)
{
    // The events fall inside blocks rather than on their edges. The note at 0.31 s rounds to tick
    // 298, which is frame 14900, and that isn't a multiple of 64, 512 or 4096. A renderer that
    // moved events to block boundaries would give different samples.
    const auto midi = writeMidi(folder, "run.mid", {{0.0, 0.3, 48}, {0.25, 0.7, 55}, {0.31, 0.4, 72}}, 0.9);
    std::vector<std::vector<float>> renders;
    for (const auto* block : {"1", "64", "512", "4096"})
    {
        SCOPED_TRACE(block);
        const auto out = path(juce::String("block") + block + ".wav");
        ASSERT_EQ(runTool({"--block", block, "--tail", "0.2", midi.getFullPathName(), out}).exitCode, 0);
        renders.push_back(readWav(juce::File(out)).samples[0]);
    }
    // (0.9 + 0.2) * 48000 = 52800 frames. The explicit end of track counts, not the last note-off
    // at 0.7 s.
    ASSERT_EQ(renders[0].size(), 52800u) << "0.9 s end of track plus 0.2 s tail";
    for (size_t r = 1; r < renders.size(); ++r)
        EXPECT_EQ(renders[r], renders[0]);
    // Four silent renders would also be equal, so this makes sure there was something to compare.
    EXPECT_GT(rms(renders[0]), 0.01);
}

// With no tail the last note-offs fall on the render's very end; the log must still end every note.
TEST_F(RenderTool, WithNoTailTheLogStillEndsEveryNote)
{
    const auto midi = writeMidi(folder, "end.mid", {{0.0, 0.5, 60}, {0.1, 0.5, 64}, {0.2, 0.5, 67}});
    // No WAV name is given, since --vgm alone is enough of an output.
    const auto run = runTool({"--tail", "0", "--vgm", path("end.vgm"), midi.getFullPathName()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto log = readLog(folder.getChildFile("end.vgm"));
    ASSERT_TRUE(log);
    // Maps the channel code of the key register to its latest state. Later writes overwrite
    // earlier ones, so what remains after the loop is the state at the end of the log.
    std::map<int, bool> keyed;
    int keyOns = 0;
    for (const auto& e : vgm::eventsOf(*log))
        if (e.port == 0 && e.reg == 0x28)
        {
            // In register 0x28 the low three bits choose the channel and the high four say which
            // operators are keyed. A value with none of the four set is a key-off.
            keyed[e.value & 7] = (e.value & 0xF0) != 0;
            keyOns += (e.value & 0xF0) != 0 ? 1 : 0;
        }
    // Without this count, a log that had no notes at all would pass the check below.
    EXPECT_EQ(keyOns, 3);
    for (const auto& [channel, on] : keyed)
        EXPECT_FALSE(on) << "channel " << channel << " is still keyed at the end of the log";
}

TEST_F(RenderTool, GainAndStateOptions)
{
    const auto midi = writeMidi(folder, "g.mid", {{0.0, 0.2, 60}});
    ASSERT_EQ(runTool({"--gain", "0", "--tail", "0", midi.getFullPathName(), path("g0.wav")}).exitCode, 0);
    ASSERT_EQ(runTool({"--gain", "-6", "--tail", "0", midi.getFullPathName(), path("g6.wav")}).exitCode, 0);
    const auto loud = readWav(folder.getChildFile("g0.wav")).samples[0];
    const auto soft = readWav(folder.getChildFile("g6.wav")).samples[0];
    // A change of -6 dB is a factor of about 0.501. The ratio of the two levels is compared, so
    // the loudness of the program itself cancels out.
    EXPECT_NEAR(rms(soft) / rms(loud), juce::Decibels::decibelsToGain(-6.0), 1e-3);

    // A saved state sets the sound: program 31 saved, rendered without --program.
    KelvonFMProcessor processor;
    // The state is saved by a processor in this process and loaded by the tool in another. The
    // rendered sound therefore has to come from the file alone.
    processor.setCurrentProgram(31);
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    ASSERT_TRUE(folder.getChildFile("bell.state").replaceWithData(state.getData(), state.getSize()));
    ASSERT_EQ(runTool({"--state", path("bell.state"), "--tail", "0", midi.getFullPathName(), path("s.wav")}).exitCode,
              0);
    ASSERT_EQ(runTool({"--program", "31", "--tail", "0", midi.getFullPathName(), path("p.wav")}).exitCode, 0);
    // Compares both channels of the two renders in full, so a single parameter lost from the saved
    // state that affects the sound would show.
    EXPECT_EQ(readWav(folder.getChildFile("s.wav")).samples, readWav(folder.getChildFile("p.wav")).samples);
}

TEST_F(RenderTool, BadInputIsAOneLineErrorAndLeavesNoFile)
{
    const auto good = writeMidi(folder, "good.mid", {{0.0, 0.1, 60}});
    juce::MemoryBlock bytes;
    good.loadFileAsData(bytes);
    const auto truncated = folder.getChildFile("cut.mid");
    // The end-of-track event takes four bytes with its delta, so cutting five also removes the
    // last byte of the note-off. The length in the track's header now reaches past the end of the
    // file.
    truncated.replaceWithData(bytes.getData(), bytes.getSize() - 5);
    folder.getChildFile("text.mid").replaceWithText("not a midi file");
    folder.getChildFile("junk.state").replaceWithText("VC2!junk");

    // Pairs command lines with a fragment of the error each should give. The numeric options are
    // tried just outside a limit, such as 7999 and 384001 for the rate or 0 and 65537 for the
    // block, so a limit that moved by one would be noticed.
    const struct
    {
        juce::StringArray args;
        const char* says;
    } cases[] = {
        {{path("missing.mid"), path("out.wav")}, "does not exist"},
        {{path("text.mid"), path("out.wav")}, "not a Standard MIDI File"},
        {{truncated.getFullPathName(), path("out.wav")}, "truncated"},
        {{"--rate", "7999", good.getFullPathName(), path("out.wav")}, "--rate"},
        {{"--rate", "384001", good.getFullPathName(), path("out.wav")}, "--rate"},
        {{"--block", "0", good.getFullPathName(), path("out.wav")}, "--block"},
        {{"--block", "65537", good.getFullPathName(), path("out.wav")}, "--block"},
        {{"--program", "46", good.getFullPathName(), path("out.wav")}, "--program"},
        {{"--program", "-1", good.getFullPathName(), path("out.wav")}, "--program"},
        {{"--program", "3x", good.getFullPathName(), path("out.wav")}, "--program"},
        {{"--state", path("nostate"), good.getFullPathName(), path("out.wav")}, "does not exist"},
        {{"--state", path("junk.state"), good.getFullPathName(), path("out.wav")}, "not a saved"},
        {{good.getFullPathName()}, "expected"},
        {{good.getFullPathName(), path("no/such/folder/out.wav")}, "does not exist"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.joinIntoString(" "));
        const auto run = runTool(c.args);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.output.contains(c.says)) << run.output;
        // The final line break is trimmed first, so a break that remains means there was more than
        // one line.
        EXPECT_EQ(run.output.trim().indexOfChar('\n'), -1) << "one line";
        EXPECT_FALSE(folder.getChildFile("out.wav").exists());
    }
    // out.wav was checked case by case. This looks for WAV files under other names, such as an
    // unfinished output that was never renamed.
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, "*.wav").size(), 0) << "no temporary left";

    // A failed render keeps an older output file as it was.
    const auto existing = folder.getChildFile("keep.wav");
    // The old text must survive, which rules out opening or emptying the target before the input
    // has been accepted.
    existing.replaceWithText("old");
    EXPECT_NE(runTool({truncated.getFullPathName(), existing.getFullPathName()}).exitCode, 0);
    EXPECT_EQ(existing.loadFileAsString(), "old");
}

TEST_F(RenderTool, ATrackCutShortRefusesTheWholeFile)
{
    // The first track is whole and would play; the second is cut inside its events.
    const auto whole = smf::file(1, 480,
                                 {smf::Track().event(0, {0x90, 60, 100}).event(480, {0x80, 60, 0}).end(),
                                  smf::Track().event(0, {0x90, 64, 100}).event(480, {0x80, 64, 0}).end()});
    // The last three bytes are the body of the second track's end-of-track event. The chunk header
    // still announces the full length.
    const auto cut = writeFile(folder, "cut.mid", smf::Bytes(whole.begin(), whole.end() - 3));
    const auto run = runTool({cut.getFullPathName(), path("out.wav")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.contains("track 2 is truncated")) << run.output;
    EXPECT_EQ(run.output.trim().indexOfChar('\n'), -1) << "one line";
    // Counts files of every kind, so an output or a temporary file under any name would raise the
    // number above one.
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false).size(), 1) << "only the MIDI file";
}

TEST_F(RenderTool, RendersOverTheLimitAreRefusedUnlessMaxSecondsAllowsThem)
{
    // Refused before anything is rendered, so an hour costs nothing here.
    const auto hour = writeMidi(folder, "hour.mid", {{0.0, 0.5, 60}}, 3599.0);
    // 3599 s of events and the default tail of 2 s make 3601 s, one second over the limit. The
    // tail therefore counts towards the limit.
    auto run = runTool({hour.getFullPathName(), path("out.wav")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.contains("would render 3601.0 s, more than the limit of 3600 s; allow it with "
                                    "--max-seconds 3601"))
        << run.output;
    EXPECT_EQ(run.output.trim().indexOfChar('\n'), -1) << "one line";
    EXPECT_FALSE(folder.getChildFile("out.wav").exists());

    // The limit is the option's value: a 3 s render fits 3 s, not 2.5 s.
    const auto shortSong = writeMidi(folder, "short.mid", {{0.0, 0.5, 60}}, 1.0);
    // The song is 1 s to its end of track plus a tail of 2 s, so it needs exactly 3 s. A limit
    // equal to the length is accepted by the third run.
    run = runTool({"--max-seconds", "2.5", shortSong.getFullPathName(), path("out.wav")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.contains("limit of 2.5 s; allow it with --max-seconds 3")) << run.output;
    EXPECT_FALSE(folder.getChildFile("out.wav").exists());
    run = runTool({"--max-seconds", "3", shortSong.getFullPathName(), path("out.wav")});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(readWav(folder.getChildFile("out.wav")).samples[0].size(), 144000u);
}

TEST_F(RenderTool, SigtermMidRenderLeavesNoTemporaryFile)
{
    // 3000 s stays under the default limit of 3600 s, tail included, and is meant to keep the tool
    // busy well past the moment the signal arrives.
    const auto midi = writeMidi(folder, "long.mid", {{0.0, 1.0, 60}}, 3000.0);
    const auto output = path("out.wav");
    // argv points into these strings, so they have to outlive the call to posix_spawn.
    const std::string tool = ZEVARAVER_RENDER_PATH, input = midi.getFullPathName().toStdString(),
                      target = output.toStdString();
    char* const argv[] = {const_cast<char*>(tool.c_str()), const_cast<char*>(input.c_str()),
                          const_cast<char*>(target.c_str()), nullptr};

    // Quiet, and with the default actions for the signals whatever this process does with them.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    // A child inherits the signal mask and any ignored signals. If SIGTERM were blocked or ignored
    // in the test runner, the tool would never be stopped by it, so both are reset.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without these flags posix_spawn ignores the mask and the default set stored above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // posix_spawn returns the error number itself. It is kept in a variable so that the two
    // objects below are destroyed before an assertion can leave the test.
    const int spawned = posix_spawn(&pid, tool.c_str(), &files, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    ASSERT_EQ(spawned, 0);

    // The temporary file beside the target appears before the first block is rendered.
    const auto others = [&]
    {
        // Counts everything in the folder except the input, so it needs no knowledge of how the
        // tool names its temporary file.
        int n = 0;
        for (const auto& f : folder.findChildFiles(juce::File::findFiles, false))
            n += f != midi ? 1 : 0;
        return n;
    };
    int status = 0;
    // Polls every 10 ms for up to 6000 rounds, about a minute, and stops as soon as a file
    // appears.
    for (int i = 0; i < 6000 && others() == 0; ++i)
    {
        // With WNOHANG, waitpid returns 0 while the child is still running. Any other value means
        // that the tool ended before it could be signalled, and waiting for a file would be
        // pointless.
        ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the tool stopped by itself, status " << status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The result is stored and checked later. Asserting here would leave the test with the child
    // still running and not yet waited for.
    const bool appeared = others() == 1;
    kill(pid, SIGTERM);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(appeared) << "no temporary file";
    // Requires death by the signal itself, not an exit with a code. If the tool catches SIGTERM to
    // remove its file, it must afterwards end by that same signal.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(others(), 0) << "a file is left in the folder";
}

TEST_F(RenderTool, ThePeakAboveFullScaleIsWarnedAboutWithTheGainThatCuresIt)
{
    // Five notes starting together with 18 dB of gain push the sum well past full scale.
    const auto chord = writeMidi(folder, "chord.mid",
                                 {{0.0, 0.5, 48}, {0.0, 0.5, 55}, {0.0, 0.5, 60}, {0.0, 0.5, 64}, {0.0, 0.5, 67}});
    auto run = runTool({"--gain", "18", "--tail", "0.2", chord.getFullPathName(), path("loud.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto lines = juce::StringArray::fromLines(run.output.trim());
    // The first line is the usual report and the second is the warning. The count is asserted
    // because lines[1] is read next.
    ASSERT_EQ(lines.size(), 2) << run.output;
    EXPECT_TRUE(lines[1].startsWith("warning: peak +")) << run.output;
    EXPECT_TRUE(lines[1].contains("above full scale")) << run.output;

    // The gain it names brings the same render under full scale.
    const auto cure = lines[1].fromLastOccurrenceOf("--gain ", false, false).trim();
    ASSERT_TRUE(cure.containsOnly("-0123456789")) << run.output;
    run = runTool({"--gain", cure, "--tail", "0.2", chord.getFullPathName(), path("cured.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(run.output.contains("warning")) << run.output;
    // Whole decibels below the old peak: within 1 dB under full scale.
    float peak = 0.0f;
    for (const auto& channel : readWav(folder.getChildFile("cured.wav")).samples)
        for (const auto v : channel)
            peak = std::max(peak, std::abs(v));
    // 0.89 is about -1 dB. The suggested gain is a whole number of decibels, so the new peak
    // should lie between one decibel below full scale and full scale. A suggestion lower than
    // needed would fail here.
    EXPECT_GT(peak, 0.89f);
    EXPECT_LE(peak, 1.0f);
}

TEST_F(RenderTool, ATolerantFileThatEndsAndRestartsANoteAcrossTracksPlaysLikeItsPlainForm)
{
    // Note 60 runs 0..0.5 s in the second track and 0.5..1.5 s in the first, both written with
    // running status, an unknown chunk between the tracks. Played in file order the first track's
    // note-on would come before the second's note-off, and that off would silence the new note.
    const auto tolerant = smf::header(1, 2, 480) +
                          smf::Track().event(480, {0x90, 60, 100}).event(960, {60, 0}).end().chunk() +
                          smf::chunk("XFIH", {0, 1, 2, 3, 4, 5, 6, 7}) +
                          smf::Track().event(0, {0x90, 60, 100}).event(480, {60, 0}).end().chunk();
    // The expected meaning of the other file, in one track: at tick 480 the note-off comes before
    // the new note-on. In the tolerant file the offs are note-ons with velocity 0 and no status
    // byte of their own.
    const auto plain = smf::file(0, 480,
                                 {smf::Track()
                                      .event(0, {0x90, 60, 100})
                                      .event(480, {0x80, 60, 0})
                                      .event(0, {0x90, 60, 100})
                                      .event(960, {0x80, 60, 0})
                                      .end()});
    const auto tolerantFile = writeFile(folder, "tolerant.mid", tolerant);
    const auto plainFile = writeFile(folder, "plain.mid", plain);
    ASSERT_EQ(runTool({"--tail", "0.5", tolerantFile.getFullPathName(), path("tolerant.wav")}).exitCode, 0);
    ASSERT_EQ(runTool({"--tail", "0.5", plainFile.getFullPathName(), path("plain.wav")}).exitCode, 0);

    const auto played = readWav(folder.getChildFile("tolerant.wav")).samples[0];
    // The last note-off at 1.5 s and a tail of 0.5 s make 2 s, or 96000 frames.
    ASSERT_EQ(played.size(), 96000u);
    EXPECT_GT(rms(played, 33600, 67200), 0.05) << "the note sounds from 0.7 to 1.4 s";
    EXPECT_EQ(played, readWav(folder.getChildFile("plain.wav")).samples[0]);
}

TEST_F(RenderTool, AMidiRenderAndItsVgmLogPlayTheSameSamples)
{
    // At 44100 Hz a 44100th of a second is one output sample, so the log holds each write at the very
    // sample the synthesiser made it, and playing the log back must give the render sample for sample.
    const auto midi = writeMessages(folder, "busy.mid", busySong());
    auto run = runTool({"--rate", "44100", "--vgm", path("busy.vgm"), midi.getFullPathName(), path("direct.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    run = runTool({path("busy.vgm"), path("played.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const auto direct = readWav(folder.getChildFile("direct.wav"));
    const auto played = readWav(folder.getChildFile("played.wav"));
    ASSERT_EQ(played.rate, 44100.0);
    ASSERT_EQ(played.channels, 2);
    ASSERT_EQ(direct.channels, 2);
    // 4.5 s at 44100 Hz is 198450 frames.
    EXPECT_EQ(direct.samples[0].size(), 198450u) << "2.5 s of song and 2 s of tail";
    for (const size_t ch : {0u, 1u})
    {
        SCOPED_TRACE(ch);
        EXPECT_EQ(played.samples[ch].size(), direct.samples[ch].size());
        // Reports the first frame that differs. EXPECT_EQ on the two vectors would fail just as
        // surely but would print far less useful output.
        EXPECT_EQ(firstDifference(played.samples[ch], direct.samples[ch]), -1);
    }
    // Covers the 2.5 s of song and leaves out the tail. It rules out two silent files that agree.
    EXPECT_GT(rms(direct.samples[0], 0, 110250), 0.05);

    // The log alone, with no WAV output: the same writes at the same times, and nothing else written.
    run = runTool({"--rate", "44100", "--vgm", path("alone.vgm"), midi.getFullPathName()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false).size(), 5) << "busy.mid, two logs, two WAVs";
    const auto log = readLog(folder.getChildFile("alone.vgm"));
    const auto first = readLog(folder.getChildFile("busy.vgm"));
    ASSERT_TRUE(log && first);
    EXPECT_EQ(writesOf(*log), writesOf(*first));
    EXPECT_EQ(log->endSample, first->endSample);
    // The output is called alone.vgm and the title is still "busy", so the title comes from the
    // MIDI file's name.
    EXPECT_EQ(log->tag.title, "busy");
    EXPECT_EQ(log->version, 0x150u);
    EXPECT_EQ(log->clock, vgm::defaultClock);
    EXPECT_FALSE(log->hasLoop);
    EXPECT_TRUE(log->skipped.empty());
    EXPECT_TRUE(run.output.contains("alone.vgm: " + juce::String(vgm::eventsOf(*log).size()) + " register writes"))
        << run.output;
}

TEST_F(RenderTool, HostileVgmInputIsRefusedWithOneLineAndNoOutput)
{
    const Bytes tone = toneLog(true);
    // Returns a changed copy of the looped log with one 32-bit header field overwritten, so the
    // cases don't affect each other.
    const auto patched = [&](size_t offset, uint32_t value)
    {
        Bytes bytes = tone;
        set32(bytes, offset, value);
        return bytes;
    };
    // Adds no end command of its own. The caller's bytes decide how the log ends, which the case
    // with an overlong data block needs.
    const auto withCommands = [](std::initializer_list<uint8_t> commands)
    {
        VgmBuilder file(0x150);
        file.field(0x2C, vgm::defaultClock);
        setUpSine(file);
        file.add(commands);
        return file.build();
    };
    // Builds a log of a chosen length whose tone sounds throughout. Its size hardly grows with
    // time, since one wait command covers up to 65535 samples.
    const auto waiting = [](uint32_t samples)
    {
        VgmBuilder file(0x150);
        file.field(0x2C, vgm::defaultClock);
        setUpSine(file);
        writeRegister(file, 0x28, 0xF0);
        wait(file, samples);
        file.add({0x66});
        return file.build();
    };
    // A megabyte more than the reader inflates (64 MiB), in a file of a few dozen kilobytes.
    Bytes bomb = waiting(100);
    // 65 MiB is 68157440 bytes, one MiB above the limit of 67108864. The filler follows the end
    // command, so it adds size but no playing time, and the log still lasts 100 samples.
    bomb.resize(65u << 20, 0x70);

    // Exit code 1 is for a file the tool refuses and 2 for options that don't fit a VGM input. In
    // the loops case, 0.5 s of intro, 1000 loops of 0.25 s and a fade of 2 s make 252.5 s, and the
    // message rounds this up to 253.
    const struct
    {
        const char* name;
        Bytes bytes;
        juce::StringArray options;
        int exitCode;
        const char* says;
    } cases[] = {
        {"short.vgm", Bytes(tone.begin(), tone.begin() + 0x30), {}, 1, "header cut short: 48 bytes"},
        {"magic.vgm", patched(0x00, 0x20786756), {}, 1, "not a VGM file"},
        {"eof.vgm", patched(0x04, 0x1000), {}, 1, "EOF offset 0x1000 points past the end of the file"},
        {"data.vgm", patched(0x34, 0x1000), {}, 1, "data offset 0x1000 points past the end of the file"},
        {"loop.vgm", patched(0x1C, 0x1000), {}, 1, "loop offset 0x1000 points outside the commands"},
        {"block.vgm",
         withCommands({0x67, 0x66, 0x00, 0x00, 0x00, 0x01, 0x00, 0x66}),
         {},
         1,
         "of 65536 bytes runs past the end of the file"},
        {"hours.vgm",
         waiting(5400 * 44100),
         {},
         1,
         "5400.0 s long, more than the limit of 3600.0 s; allow it with --max-seconds 5400"},
        {"three.vgm",
         waiting(3 * 44100),
         {"--max-seconds", "2"},
         1,
         "more than the limit of 2.0 s; allow it with --max-seconds 3"},
        {"loops.vgm",
         tone,
         {"--loops", "1000", "--max-seconds", "10"},
         1,
         "would render 252.5 s, more than the limit of 10 s; allow it with --max-seconds 253"},
        {"bomb.vgz",
         gzipped(bomb),
         {},
         1,
         "inflates to more than the limit of 67108864 bytes; a longer --max-seconds allows more (64 MiB for each "
         "hour)"},
        {"bomb.vgm",
         bomb,
         {},
         1,
         "the file is 68157440 bytes, more than the limit of 67108864 bytes; a longer --max-seconds allows more"},
        {"psg.vgm",
         VgmBuilder(0x150).field(0x0C, 3579545).add({0x50, 0x9F, 0x61, 0x44, 0xAC, 0x66}).build(),
         {},
         1,
         "has no YM2612 in it"},
        {"program.vgm", tone, {"--program", "3"}, 2, "--program does not apply to a VGM input"},
        {"tail.vgm", tone, {"--tail", "1"}, 2, "--tail does not apply to a VGM input"},
        {"log.vgm", tone, {"--vgm", path("out/again.vgm")}, 2, "--vgm does not apply to a VGM input"},
    };
    // Outputs go to a folder apart from the inputs, so it has to be completely empty after each
    // refusal.
    const auto out = folder.getChildFile("out");
    ASSERT_TRUE(out.createDirectory());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto input = writeFile(folder, c.name, c.bytes);
        auto args = c.options;
        args.addArray({input.getFullPathName(), out.getChildFile("out.wav").getFullPathName()});
        const auto run = runTool(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE(run.output.contains(c.says)) << run.output;
        EXPECT_EQ(run.output.trim().indexOfChar('\n'), -1) << "one line";
        // Checked in every round, so whatever one case leaves behind is reported under that case's
        // name.
        EXPECT_EQ(out.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0) << "no output, no temporary";
    }

    // The 3 s log plays once the limit allows it, and so do the large files, plain or not, once the
    // limit on length, which sets the one on size, is two hours.
    auto run = runTool({"--max-seconds", "3", path("three.vgm"), path("three.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(readWav(folder.getChildFile("three.wav")).samples[0].size(), 3u * 44100);
    // Reuses the files the loop above wrote. Two hours allow 128 MiB at 64 MiB per hour, so the 65
    // MiB log now fits.
    for (const auto* name : {"bomb.vgz", "bomb.vgm"})
    {
        run = runTool({"--max-seconds", "7200", path(name), path("bomb.wav")});
        ASSERT_EQ(run.exitCode, 0) << name << run.output;
        EXPECT_EQ(readWav(folder.getChildFile("bomb.wav")).samples[0].size(), 100u);
    }
}

// Small damage does not cost the music: the log plays, and one warning line says what was done.
TEST_F(RenderTool, DamagedVgmFilesPlayWithOneWarningLine)
{
    Bytes noTag = toneLog(false);
    // Offset 0x14 of the header points to the GD3 tag. The commands are untouched, so the damage
    // costs the title and not the music.
    set32(noTag, 0x14, 0x10000);
    VgmBuilder pastBank(0x150);
    pastBank.field(0x2C, vgm::defaultClock);
    setUpSine(pastBank);
    setPitch(pastBank, 4);
    writeRegister(pastBank, 0x28, 0xF0);
    // The bank holds two bytes and four commands ask for one each, so the last two find nothing.
    // That is the count of 2 in the expected warning. Command 0x8F also waits 15 samples, which
    // happens whether or not there is a byte.
    pastBank.dataBlock(0x00, {0x90, 0xA0}).add({0x52, 0x2B, 0x80, 0x8F, 0x8F, 0x8F, 0x8F});
    wait(pastBank, 4410);
    pastBank.add({0x66});

    const struct
    {
        const char* name;
        Bytes bytes;
        const char* warning;
    } cases[] = {
        {"notag.vgm", noTag, "GD3 offset 0x10000 points outside the file; played without the tag"},
        {"pastbank.vgm", pastBank.build(), "2 DAC bytes (the first by command 0x8F at offset 0x"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto run = runTool({writeFile(folder, c.name, c.bytes).getFullPathName(), path("damaged.wav")});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        juce::StringArray lines;
        lines.addLines(run.output.trim());
        juce::StringArray warnings;
        // Picks out the warnings that name a file. The tool's ordinary report may stand on other
        // lines.
        for (const auto& line : lines)
            if (line.startsWith("warning: '"))
                warnings.add(line);
        ASSERT_EQ(warnings.size(), 1) << run.output;
        EXPECT_TRUE(warnings[0].contains(c.warning)) << run.output;
        EXPECT_GT(rms(readWav(folder.getChildFile("damaged.wav")).samples[0]), 0.01) << "it plays";
    }
}

// Drums played by a DAC stream sound as the same sample sent with 8n commands at the same rate: two
// hits of one sample at 44100/3 Hz, the second started by its block number.
TEST_F(RenderTool, ADacStreamRendersAsThe8nCommandsOfTheSameSample)
{
    // A square wave with a period of 14 bytes whose swing shrinks from 110 to 11 around the
    // midpoint 128. The values stay between 18 and 238, so the cast to a byte never wraps.
    Bytes drum;
    for (int i = 0; i < 600; ++i)
        drum.push_back(static_cast<uint8_t>(128 + (i % 14 < 7 ? 1 : -1) * (110 - i / 6)));
    const auto start = [&]
    {
        VgmBuilder file(0x160);
        file.field(0x2C, vgm::defaultClock);
        // The same sample is stored twice, as blocks 0 and 1. The second hit can then be started
        // by a block number other than zero, and a player that ignored the number would still have
        // to find the right bytes at offset 600.
        file.dataBlock(0x00, drum).dataBlock(0x00, drum);
        writeRegister(file, 0x2B, 0x80);
        file.add({0x53, 0xB6, 0xC0}); // channel 6, the DAC's, on both sides
        return file;
    };
    VgmBuilder stream = start();
    // Assigns stream 0 to the YM2612's register 0x2A, has it read bank 0 one byte at a time, and
    // sets its rate to 14700 Hz. That is one byte every three samples, the same pace as command
    // 0x83.
    stream.add({0x90, 0x00, 0x02, 0x00, 0x2A, 0x91, 0x00, 0x00, 0x01, 0x00, 0x92, 0x00}).add32(14700);
    // Starts at offset 0 of the bank. Mode 1 means that the length which follows is a number of
    // bytes to send, here 600.
    stream.add({0x93, 0x00}).add32(0).add({0x01}).add32(static_cast<uint32_t>(drum.size()));
    wait(stream, 3000);
    // Starts block 1 by its number, without flags, so it plays once.
    stream.add({0x95, 0x00, 0x01, 0x00, 0x00});
    wait(stream, 5000);
    stream.add({0x66});

    VgmBuilder dac = start();
    // Command 0xE0 sets the read position in the bank. Each 0x83 then sends one byte to the DAC
    // and waits three samples.
    dac.add({0xE0}).add32(0);
    for (size_t i = 0; i < drum.size(); ++i)
        dac.add({0x83});
    // The 600 bytes already took 1800 samples, so 1200 remain until the second hit at sample 3000.
    // Both logs therefore last 3000 + 5000 = 8000 samples.
    wait(dac, 3000 - 3 * static_cast<uint32_t>(drum.size()));
    dac.add({0xE0}).add32(static_cast<uint32_t>(drum.size()));
    for (size_t i = 0; i < drum.size(); ++i)
        dac.add({0x83});
    wait(dac, 5000 - 3 * static_cast<uint32_t>(drum.size()));
    dac.add({0x66});

    const auto streamRun =
        runTool({writeFile(folder, "stream.vgm", stream.build()).getFullPathName(), path("stream.wav")});
    const auto dacRun = runTool({writeFile(folder, "dac.vgm", dac.build()).getFullPathName(), path("dac.wav")});
    ASSERT_EQ(streamRun.exitCode, 0) << streamRun.output;
    ASSERT_EQ(dacRun.exitCode, 0) << dacRun.output;
    EXPECT_FALSE(streamRun.output.contains("skipped")) << streamRun.output;

    const auto played = readWav(folder.getChildFile("stream.wav"));
    const auto sent = readWav(folder.getChildFile("dac.wav"));
    ASSERT_EQ(played.samples[0].size(), 8000u);
    for (const size_t ch : {0u, 1u})
        EXPECT_EQ(firstDifference(played.samples[ch], sent.samples[ch]), -1) << ch;
    // 600 bytes at three samples each last 1800 samples, and the second hit covers the same length
    // from sample 3000. Measuring them apart shows that neither is missing from both files.
    EXPECT_GT(rms(played.samples[0], 0, 1800), 0.05) << "the first hit sounds";
    EXPECT_GT(rms(played.samples[0], 3000, 4800), 0.05) << "the second hit sounds";
}

TEST_F(RenderTool, TruncatedVgmFilesAreRefused)
{
    // The reader's own tests cut a file at every length in-process; here each cut is a process, so a
    // stride of them (and the first bytes and the last) shows the tool turns each refusal into exit 1
    // and no file.
    const Bytes whole = toneLog(true);
    // The uncut log has to play. Otherwise the refusals below could have a cause other than the
    // cut.
    ASSERT_EQ(runTool({writeFile(folder, "whole.vgm", whole).getFullPathName(), path("whole.wav")}).exitCode, 0);
    const auto out = folder.getChildFile("out");
    ASSERT_TRUE(out.createDirectory());
    // Lengths grow by one within the first and last eight bytes and by seven between. A step of
    // seven is taken only with at least eight bytes left, so it can't jump past the longest cut,
    // the one that lacks a single byte.
    for (const auto& [extension, bytes] : {std::pair{".vgm", whole}, std::pair{".vgz", gzipped(whole)}})
        for (size_t size = 0; size < bytes.size(); size += size < 8 || size + 8 > bytes.size() ? 1u : 7u)
        {
            SCOPED_TRACE(juce::String(extension) + " cut to " + juce::String(size));
            const auto cut = writeFile(folder, juce::String("cut") + extension,
                                       Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)));
            const auto run = runTool({cut.getFullPathName(), out.getChildFile("out.wav").getFullPathName()});
            ASSERT_EQ(run.exitCode, 1) << run.output;
            ASSERT_EQ(run.output.trim().indexOfChar('\n'), -1) << run.output;
            ASSERT_EQ(out.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
        }
}

TEST_F(RenderTool, ALoopedVgmPlaysItsLoopsThenFades)
{
    constexpr int64_t fade = 2 * 44100;
    // Converts a length in 44100ths to frames at 48000 Hz, rounded up so that the last part frame
    // is kept. 132301 samples are 144001.09 frames and give 144002. The product is beyond 32 bits,
    // hence int64_t.
    const auto at48k = [](int64_t samples) { return (samples * 48000 + 44099) / 44100; };
    const auto looped = writeFile(folder, "looped.vgm", toneLog(true));
    const auto plain = writeFile(folder, "plain.vgm", toneLog(false));
    const struct
    {
        juce::File input;
        juce::StringArray options;
        int64_t length;
        const char* says; // nullptr: no loop is reported
    } cases[] = {
        {looped, {}, introSamples + 2 * loopSamples + fade, "loop of 0.250 s played 2 times, then a 2 s fade"},
        {looped, {"--loops", "3"}, introSamples + 3 * loopSamples + fade, "loop of 0.250 s played 3 times"},
        {looped, {"--rate", "48000"}, at48k(introSamples + 2 * loopSamples + fade), "played 2 times"},
        {plain, {}, introSamples + loopSamples, nullptr},
        {plain, {"--rate", "48000", "--mono"}, at48k(introSamples + loopSamples), nullptr},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(c.input.getFileName() + " " + c.options.joinIntoString(" "));
        auto args = c.options;
        // Each case writes its own file, because the first of them is read again after the loop.
        args.addArray({c.input.getFullPathName(), path("out" + juce::String(i) + ".wav")});
        const auto run = runTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto wav = readWav(folder.getChildFile("out" + juce::String(i) + ".wav"));
        EXPECT_EQ(wav.channels, c.options.contains("--mono") ? 1 : 2);
        EXPECT_EQ(static_cast<int64_t>(wav.samples[0].size()), c.length);
        if (c.says != nullptr)
            EXPECT_TRUE(run.output.contains(c.says)) << run.output;
        else
            EXPECT_FALSE(run.output.contains("loop")) << run.output;
    }

    // The first render, in detail: silence, each pass from 440 Hz up an octave, then a straight fade.
    const auto left = readWav(folder.getChildFile("out0.wav")).samples[0];
    ASSERT_EQ(static_cast<int64_t>(left.size()), cases[0].length);
    for (size_t i = 0; i < introSamples; ++i)
        ASSERT_EQ(left[i], 0.0f) << "the intro is silent, sample " << i;
    // Measures the pitch from the zero crossings between two frames, which suits a plain sine.
    const auto pitch = [&](size_t from, size_t to)
    {
        return zeroCrossingFrequency(std::vector<float>(left.begin() + static_cast<std::ptrdiff_t>(from),
                                                        left.begin() + static_cast<std::ptrdiff_t>(to)),
                                     44100.0);
    };
    // The passes begin at 22051 and 33076. The second starting at 440 Hz again is the proof that
    // the loop's writes are repeated and not just its last state held.
    for (const size_t pass : {introSamples, introSamples + loopSamples})
    {
        SCOPED_TRACE(pass);
        // The octave change comes 5512 samples into the pass. The first stretch ends before it and
        // the second begins after it, and both leave room for the sound to settle.
        EXPECT_NEAR(pitch(pass + 500, pass + 5000), a440, 0.5);
        EXPECT_NEAR(pitch(pass + 6000, pass + 10500), 2.0 * a440, 1.0);
    }
    const size_t fadeStart = introSamples + 2 * loopSamples;
    const double before = rms(left, fadeStart - 4410, fadeStart);
    EXPECT_GT(before, 0.1);
    // The window of 4410 samples is centred one second into the fade of two. A straight-line fade
    // is at half amplitude there, while one that is even in decibels would be far lower.
    EXPECT_NEAR(rms(left, fadeStart + 44100 - 2205, fadeStart + 44100 + 2205) / before, 0.5, 0.03) << "halfway";
    // The last 441 samples are the final 0.5 % of the fade, so their gain is under 0.005 and the
    // level stays below the limit of 1 %.
    EXPECT_LT(rms(left, left.size() - 441, left.size()), before * 0.01);
}

TEST_F(RenderTool, OtherChipsInAVgmAreCountedAndTheYm2612StillPlays)
{
    // The same tone twice: once alone, once among PSG, YM2413 and second-YM2612 writes. Were the second
    // chip's writes (pan off, operator 4 silenced) sent to the first, the tone would change.
    const auto build = [](bool crowded)
    {
        VgmBuilder file(0x150);
        // Bit 30 of the clock field says that the file uses two chips of this type. The remaining
        // bits are still the clock, so the bit must not reach the calculation of the pitch.
        file.field(0x2C, vgm::defaultClock | (crowded ? 0x40000000u : 0u));
        setUpSine(file);
        if (crowded)
            file.add({0x50, 0x9F, 0x51, 0x30, 0x10, 0xA2, 0xB4, 0x00, 0x50, 0xBF});
        setPitch(file, 4);
        writeRegister(file, 0x28, 0xF0);
        if (crowded)
            file.add({0x51, 0x20, 0x15, 0xA2, 0x4C, 0x7F, 0x50, 0x8F, 0xA2, 0x28, 0xF0});
        wait(file, 22050);
        file.add({0x66});
        return file.build();
    };
    const auto alone = writeFile(folder, "alone.vgm", build(false));
    const auto crowded = writeFile(folder, "crowded.vgm", build(true));
    ASSERT_EQ(runTool({alone.getFullPathName(), path("alone.wav")}).exitCode, 0);
    const auto run = runTool({crowded.getFullPathName(), path("crowded.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const auto lines = juce::StringArray::fromLines(run.output.trim());
    // The four lines below and the tool's usual report. The total shows that nothing else was
    // counted as skipped.
    EXPECT_EQ(lines.size(), 5) << run.output;
    for (const auto* line : {"a second YM2612 is in the file: only the first was played", "PSG commands skipped: 3",
                             "YM2413 commands skipped: 2", "second YM2612 commands skipped: 3"})
        EXPECT_TRUE(lines.contains(line)) << line << " in\n" << run.output;

    const auto expected = readWav(folder.getChildFile("alone.wav"));
    const auto played = readWav(folder.getChildFile("crowded.wav"));
    EXPECT_GT(rms(expected.samples[0]), 0.1);
    EXPECT_EQ(firstDifference(played.samples[0], expected.samples[0]), -1);
    EXPECT_EQ(firstDifference(played.samples[1], expected.samples[1]), -1);
}

TEST_F(RenderTool, AGzippedVgmPlaysLikeThePlainOne)
{
    // Recognised by its gzip magic whatever the name, as a plain log is by "Vgm ".
    const Bytes plain = toneLog(true);
    ASSERT_EQ(runTool({writeFile(folder, "tone.vgm", plain).getFullPathName(), path("plain.wav")}).exitCode, 0);
    const auto expected = readWav(folder.getChildFile("plain.wav"));
    ASSERT_EQ(expected.samples.size(), 2u);

    // Contents and extensions are mixed on purpose: a packed log named .vgm, and both kinds named
    // .dat. Choosing the reader by name would fail on three of the four.
    const struct
    {
        const char* name;
        Bytes bytes;
    } cases[] = {{"tone.vgz", gzipped(plain)},
                 {"tone-gz.vgm", gzipped(plain)},
                 {"tone.dat", plain},
                 {"tone-gz.dat", gzipped(plain)}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto run = runTool({writeFile(folder, c.name, c.bytes).getFullPathName(), path("out.wav")});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto played = readWav(folder.getChildFile("out.wav"));
        ASSERT_EQ(played.samples.size(), 2u);
        EXPECT_EQ(firstDifference(played.samples[0], expected.samples[0]), -1);
        EXPECT_EQ(firstDifference(played.samples[1], expected.samples[1]), -1);
    }
}

// On a full disk every old output stays whole, the error is one line and the exit code 1; with two
// outputs, the one that could be written does not replace its old file alone.
TEST_F(RenderTool, AFullDiskKeepsEveryOldOutput)
{
    FullDisk disk("old.wav");
    SKIP_UNLESS_FULL_DISK(disk);
    const auto midi = writeMidi(folder, "a.mid", {{0.0, 0.5, 60}}).getFullPathName();
    // Makes a VGM input in the ordinary folder for the last case. That case takes a different path
    // through the tool than a MIDI render does.
    ASSERT_EQ(runTool({"--vgm", path("in.vgm"), midi}).exitCode, 0);
    const auto oldLog = folder.getChildFile("old.vgm");
    ASSERT_TRUE(oldLog.replaceWithText("old log"));
    const juce::String full = disk.oldFile();
    // Taken before the first run, so that any name added to or missing from the full disk
    // afterwards shows up.
    const auto before = disk.names();

    // The full disk takes the WAV alone, the WAV beside a log that could be written, the log
    // beside a WAV that could be written, and the output of a VGM input. The two middle cases
    // check that neither of a pair is put in place alone.
    const juce::StringArray cases[] = {
        {midi, full},
        {"--vgm", oldLog.getFullPathName(), midi, full},
        {"--vgm", full, midi, path("new.wav")},
        {path("in.vgm"), full},
    };
    for (const auto& args : cases)
    {
        SCOPED_TRACE(args.joinIntoString(" "));
        const auto run = runTool(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.output.contains("No space left on device")) << run.output;
        EXPECT_EQ(run.output.trim().indexOfChar('\n'), -1) << "one line";
        EXPECT_EQ(FullDisk::contentsOf(disk.oldFile()), FullDisk::oldContents);
        // The old log lies on a disk with room. In the second case it would change if the tool
        // replaced it before it knew that the WAV had failed.
        EXPECT_EQ(oldLog.loadFileAsString(), "old log");
        EXPECT_FALSE(folder.getChildFile("new.wav").exists());
        EXPECT_EQ(disk.names(), before) << "no temporary file is left";
    }
}

namespace
{
// Six channels, six programs: each channel's program change, then its own melody and a bend.
std::vector<Message> consoleSong(int onlyChannel)
{
    std::vector<Message> song;
    for (int channel = 0; channel < 6; ++channel)
    {
        // A negative argument keeps all six channels. The messages of a channel are the same
        // either way, which is what lets a part be compared with the whole.
        if (onlyChannel >= 0 && channel != onlyChannel)
            continue;
        const auto status = [channel](int kind) { return static_cast<uint8_t>(kind | channel); };
        song.push_back({0.0, {status(0xC0), static_cast<uint8_t>(3 + 7 * channel)}});
        for (int step = 0; step < 4; ++step)
        {
            const auto note = static_cast<uint8_t>(40 + 6 * channel + 3 * step);
            // Starts are 10 ms apart from channel to channel, while the releases of a step
            // coincide. The highest start is 0.10 s and the release is at 0.22 s, so no note ends
            // before it begins.
            song.push_back({0.05 + 0.2 * step + 0.01 * channel, {status(0x90), note, 100}});
            song.push_back({0.22 + 0.2 * step, {status(0x80), note, 0}});
        }
        // The high byte runs from 0x30 to 0x58 in steps of 8, so the channels are bent by
        // different amounts. The third one gets 0x40, the centre.
        song.push_back({0.3, {status(0xE0), 0, static_cast<uint8_t>(0x30 + 8 * channel)}});
    }
    return song;
}
} // namespace

// The chip sums its channels, so a Console-mode render of six parts is the sum of each part rendered
// alone, less the five silent channels that each lone render also carries (the ladder's offset).
TEST_F(RenderTool, ConsoleRendersSixPartsAsTheSumOfEachAlone)
{
    // Checks the exit code with EXPECT_EQ because the lambda returns a value. The name serves for
    // both the MIDI file and the WAV.
    const auto render = [this](const juce::String& name, std::vector<Message> song)
    {
        const auto midi = writeMessages(folder, name + ".mid", std::move(song));
        const auto run = runTool({"--console", "--tail", "0.3", midi.getFullPathName(), path(name + ".wav")});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return readWav(folder.getChildFile(name + ".wav"));
    };
    // Silence as long as the song: a note-off past its end on a channel no part plays.
    const auto silent = render("silent", {{1.02, {0x8A, 60, 0}}});
    auto song = consoleSong(-1);
    // The same late note-off is added to the whole and to each part. It sets the end of the song
    // to 1.02 s in all of them, so the renders have equal lengths and can be added frame by frame.
    song.push_back({1.02, {0x8A, 60, 0}});
    const auto whole = render("whole", song);
    ASSERT_EQ(whole.channels, 2);
    ASSERT_EQ(silent.samples[0].size(), whole.samples[0].size());

    // Adds up in double so that the rounding of six float additions doesn't count towards the
    // difference.
    std::vector<std::vector<double>> sum(2, std::vector<double>(whole.samples[0].size(), 0.0));
    for (int channel = 0; channel < 6; ++channel)
    {
        auto part = consoleSong(channel);
        part.push_back({1.02, {0x8A, 60, 0}});
        const auto alone = render("part" + juce::String(channel + 1), part);
        ASSERT_EQ(alone.samples[0].size(), sum[0].size());
        // Adding six renders counts the silent chip six times, but the whole contains it once. The
        // silent render is therefore subtracted for five of the six parts.
        for (size_t side = 0; side < 2; ++side)
            for (size_t i = 0; i < sum[side].size(); ++i)
                sum[side][i] += alone.samples[side][i] - (channel < 5 ? silent.samples[side][i] : 0.0f);
    }
    double peak = 0.0, worst = 0.0;
    for (size_t side = 0; side < 2; ++side)
        for (size_t i = 0; i < sum[side].size(); ++i)
        {
            peak = std::max(peak, std::abs(static_cast<double>(whole.samples[side][i])));
            worst = std::max(worst, std::abs(sum[side][i] - whole.samples[side][i]));
        }
    EXPECT_GT(peak, 0.1);
    // A small tolerance is needed because each render was rounded to float before it was added
    // here. It is far below the peak of over 0.1 required above.
    EXPECT_LT(worst, 1e-4) << "peak " << peak;
}

TEST_F(RenderTool, ConsolePartsTakeTheirPatchFilesAndBadOnesSayWhy)
{
    patches::Patch bell;
    bell.alg = 7;
    bell.fb = 2;
    const auto bytes = patches::write(patches::Format::tfi, bell);
    ASSERT_TRUE(folder.getChildFile("bell.tfi").replaceWithData(bytes.data(), bytes.size()));
    const auto midi = writeMessages(folder, "song.mid", consoleSong(-1));

    const auto good = runTool({"--console", "--part", "2=" + path("bell.tfi"), "--vgm", path("song.vgm"),
                               midi.getFullPathName(), path("song.wav")});
    ASSERT_EQ(good.exitCode, 0) << good.output;
    const auto log = readLog(folder.getChildFile("song.vgm"));
    ASSERT_TRUE(log.has_value());
    // Keeps the last value written to 0xB1, the algorithm and feedback register of channel 2. The
    // start value -1 makes the check fail if the register is never written.
    int algorithmOfChannel2 = -1;
    for (const auto& e : vgm::eventsOf(*log))
        if (e.port == 0 && e.reg == 0xB1)
            algorithmOfChannel2 = e.value & 7;
    EXPECT_EQ(algorithmOfChannel2, 7) << "part 2 plays the file's sound, whatever its channel's program";

    // Exit code 2 marks a wrong use of the option, such as a part outside 1 to 6 or a missing
    // --console. A patch file that isn't there gives 1, as other bad files do.
    const struct
    {
        juce::StringArray args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{"--console", "--part", "7=" + path("bell.tfi")}, 2, "--part must be between 1 and 6"},
        {{"--console", "--part", "x=" + path("bell.tfi")}, 2, "--part needs a whole number"},
        {{"--console", "--part", path("bell.tfi")}, 2, "--part needs N=FILE"},
        {{"--part", "1=" + path("bell.tfi")}, 2, "--part needs --console"},
        {{"--console", "--part", "1=" + path("missing.tfi")}, 1, "missing.tfi"},
    };
    for (const auto& c : cases)
    {
        auto args = c.args;
        args.addArray({midi.getFullPathName(), path("bad.wav")});
        const auto run = runTool(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE(run.output.contains(c.says)) << run.output;
        EXPECT_EQ(run.output.trimEnd().indexOfChar('\n'), -1) << "one line: " << run.output;
        EXPECT_FALSE(folder.getChildFile("bad.wav").exists());
    }
}

namespace
{
juce::File writeBytes(const juce::File& file, const wavfile::Bytes& bytes)
{
    EXPECT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
    return file;
}

// Register 0x2A takes the DAC's sample value. The events keep their sample times, so callers can
// check the spacing as well as the values.
std::vector<vgm::Event> dacWritesOf(const vgm::Log& log)
{
    std::vector<vgm::Event> writes;
    for (const auto& e : vgm::eventsOf(log))
        if (e.port == 0 && e.reg == 0x2A)
            writes.push_back(e);
    return writes;
}
} // namespace

// A MIDI file with drums on channel 6 (switched there by CC 78) plays the kit: the DAC receives the
// slot's sample byte for byte, at the slot's level, one byte every third 44100th, then silence.
TEST_F(RenderTool, DrumsOnChannelSixPlayTheirSamplesThroughTheDac)
{
    const auto kit = folder.getChildFile("kit");
    ASSERT_TRUE(kit.createDirectory());
    // A sine that dies away, so neighbouring bytes differ for most of its length and a skipped or
    // repeated byte would be noticed. The values stay within 100 of the midpoint 128.
    wavfile::Bytes known;
    for (int i = 0; i < 600; ++i)
        known.push_back(static_cast<uint8_t>(128 + 100 * std::sin(i * 0.05) * (600 - i) / 600));
    wavfile::Format eightBit;
    eightBit.rate = drums::kitRate; // at the kit's rate the file's bytes are the slot's
    eightBit.bits = 8;
    // The number at the start of the file name is the MIDI note that plays the sound. The note-ons
    // below use 36 and 38.
    writeBytes(kit.getChildFile("36-known.wav"), wavfile::wavFile(eightBit, known));
    writeBytes(kit.getChildFile("38.wav"), wavfile::wavFile(eightBit, wavfile::Bytes(300, 200)));

    const auto midi =
        writeMessages(folder, "drums.mid", {{0.0, {0xB5, 78, 127}}, {0.1, {0x95, 36, 127}}, {0.5, {0x95, 38, 127}}});
    const auto run = runTool({"--console", "--kit", kit.getFullPathName(), "--rate", "44100", "--tail", "0.2", "--vgm",
                              path("drums.vgm"), midi.getFullPathName(), path("drums.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const auto log = readLog(folder.getChildFile("drums.vgm"));
    ASSERT_TRUE(log.has_value());
    const auto writes = dacWritesOf(*log);
    // The note-on at 0.1 s is sample 4410. Earlier writes may exist, so the search skips whatever
    // came before the hit.
    const auto first = std::find_if(writes.begin(), writes.end(), [](const vgm::Event& e) { return e.sample >= 4410; });
    // 600 bytes of the sample and one of silence. This is asserted because the loop and the check
    // after it index that far from the first write.
    ASSERT_GE(writes.end() - first, 601);
    EXPECT_LT(first->sample, 4410u + 3) << "the hit starts at the kit's next tick";
    for (size_t i = 0; i < known.size(); ++i)
    {
        // A slot of a folder's kit sounds at level 100 of 127: (s - 128) * 100 / 127, rounded toward zero.
        const int expected = 128 + (static_cast<int>(known[i]) - 128) * 100 * 127 / (127 * 127);
        // At full velocity only the slot's level scales the byte. A byte of 228 is 100 above the
        // midpoint, becomes 78 and is sent as 206. A byte of 28 mirrors this and is sent as 50.
        ASSERT_EQ(first[(std::ptrdiff_t)i].value, expected) << "byte " << i;
        if (i > 0)
        {
            // Three samples at 44100 Hz are one tick of 14700 Hz. Exact spacing means that the
            // DAC's timing doesn't drift or jitter.
            ASSERT_EQ(first[(std::ptrdiff_t)i].sample - first[(std::ptrdiff_t)i - 1].sample, 3u) << "byte " << i;
        }
    }
    EXPECT_EQ(first[(std::ptrdiff_t)known.size()].value, 0x80) << "silence after the hit";

    const auto wav = readWav(folder.getChildFile("drums.wav"));
    EXPECT_GT(rms(wav.samples[0], 4410, 4410 + 1800), 0.01) << "the kit is heard";
    EXPECT_LT(rms(wav.samples[0], 0, 4000), 1e-3) << "nothing before the first hit";
}

// A file the kit cannot use stops the render with one line naming it, and nothing is written.
TEST_F(RenderTool, KitFilesThatAreNoSoundAreRefusedWithOneLine)
{
    using namespace wavfile;
    Format mono16;
    Format float32;
    float32.tag = 3;
    float32.bits = 32;
    Format noChannels;
    noChannels.channels = 0;
    Format absurdRate;
    absurdRate.rate = 5;
    Format tenMinutes;
    tenMinutes.bits = 8;
    const Bytes tone = ints(2, {0, 1000, 2000, 1000, 0, -1000});
    const auto goodFile = wavFile(mono16, tone);
    auto wrongTag = fmtBody(mono16);
    // The format tag is the first field of the fmt chunk, low byte first, so this changes it from
    // plain PCM to a compressed format.
    wrongTag[0] = 0x55;
    const struct
    {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"truncated header", Bytes(goodFile.begin(), goodFile.begin() + 30)},
        {"wrong format tag", riff({chunk("fmt ", wrongTag), chunk("data", tone)})},
        {"float with 16 bits", riff({chunk("fmt ",
                                           [&]
                                           {
                                               auto b = fmtBody(float32);
                                               // Byte 14 is the low byte of the bits per sample.
                                               // The tag still says float, so the two fields
                                               // contradict each other.
                                               b[14] = 16;
                                               return b;
                                           }()),
                                     chunk("data", tone)})},
        {"0 channels", wavFile(noChannels, tone)},
        {"absurd rate", wavFile(absurdRate, tone)},
        {"data chunk past the end", riff({chunk("fmt ", fmtBody(mono16)), chunk("data", tone, 100000)})},
        {"10-minute file", wavFile(tenMinutes, Bytes(8000 * 600, 128))},
        {"not a WAV", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6}},
        {"empty", wavFile(mono16, {})},
    };
    const auto midi = writeMessages(folder, "drums.mid", {{0.1, {0x95, 36, 127}}});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The same file is overwritten for each case, so the path the error must contain doesn't
        // change.
        const auto file = writeBytes(folder.getChildFile("bad.wav"), c.bytes);
        const auto run =
            runTool({"--console", "--slot", "36=" + file.getFullPathName(), midi.getFullPathName(), path("out.wav")});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_TRUE(run.output.contains(file.getFullPathName())) << run.output;
        EXPECT_EQ(run.output.trim().indexOfChar('\n'), -1) << run.output;
        EXPECT_FALSE(folder.getChildFile("out.wav").exists());
    }

    const auto kit = folder.getChildFile("kit");
    ASSERT_TRUE(kit.createDirectory());
    // The sound itself is valid. The kit is refused because the file name has no note number, and
    // the message suggests a name that would work.
    writeBytes(kit.getChildFile("kick.wav"), goodFile);
    const auto unnamed =
        runTool({"--console", "--kit", kit.getFullPathName(), midi.getFullPathName(), path("out.wav")});
    EXPECT_EQ(unnamed.exitCode, 1) << unnamed.output;
    EXPECT_TRUE(unnamed.output.contains("36-kick.wav")) << unnamed.output;
    EXPECT_EQ(runTool({"--slot", "36=" + path("kit/kick.wav"), midi.getFullPathName(), path("out.wav")}).exitCode, 2)
        << "--slot needs --console";
    EXPECT_FALSE(folder.getChildFile("out.wav").exists());
}

// A minute of a drum pattern with our kit: the log holds the bank of DAC bytes, each hit that comes
// again with the same bytes stored once, and about one command byte for each DAC byte played.
TEST_F(RenderTool, ADrumPatternsLogIsItsSamplesPlusOneByteADacWrite)
{
    // The hits may be added in any order, as writeMessages sorts them. That is why the hit at 0 s
    // can be appended after the whole pattern.
    std::vector<Message> song;
    const double sixteenth = 60.0 / 120.0 / 4.0;
    // Each of the 16 steps has room for two keys, and 0 stands for none. Two equal steps produce
    // the same mix each time, which gives the log something to store once.
    const int pattern[16][2] = {{36, 42}, {0, 0}, {42, 0}, {0, 0},  {38, 42}, {0, 0}, {42, 0}, {36, 0},
                                {36, 42}, {0, 0}, {42, 0}, {36, 0}, {38, 46}, {0, 0}, {39, 0}, {0, 0}};
    for (int step = 0; step < 16 * 30; ++step) // 30 bars of 16 sixteenths at 120 bpm: a minute
        for (const int key : pattern[step % 16])
            if (key != 0)
                song.push_back({step * sixteenth, {0x95, static_cast<uint8_t>(key), 110}});
    song.push_back({0.0, {0x95, 49, 127}});
    const auto midi = writeMessages(folder, "pattern.mid", song);
    // --drums puts channel 6 in drum mode from the command line, so the song has no need of the
    // controller that the other drum test sends.
    const auto run =
        runTool({"--console", "--drums", "--tail", "0", "--vgm", path("pattern.vgm"), midi.getFullPathName()});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const auto file = folder.getChildFile("pattern.vgm");
    const auto log = readLog(file);
    ASSERT_TRUE(log.has_value());
    const auto played = dacWritesOf(*log).size();
    const auto bank = log->bank.size();
    const auto size = static_cast<size_t>(file.getSize());
    std::cout << "a minute of drums: " << played << " DAC bytes played, bank " << bank << " bytes, log " << size
              << " bytes\n";
    // Puts the three sizes in gtest's report, where a change over time can be followed even while
    // the limits below still hold.
    RecordProperty("dac_bytes", static_cast<int>(played));
    RecordProperty("bank_bytes", static_cast<int>(bank));
    RecordProperty("log_bytes", static_cast<int>(size));
    // The kit runs at 14700 bytes per second, so this asks for at least 30 s worth of DAC bytes
    // within the minute.
    EXPECT_GT(played, 14700u * 30) << "the kit played most of the minute";
    EXPECT_LT(bank, played / 4) << "hits that come again are stored once";
    // Allows the bank, one byte for each DAC write, and 5 % plus 4096 bytes for the header, tag
    // and other commands. Two-byte waits or full register writes for each sample would go far
    // beyond it.
    EXPECT_LT(size, bank + played + played / 20 + 4096) << "about one command byte a DAC byte";
}
