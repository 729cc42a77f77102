// End to end through the zevaraver-render program, on MIDI files the tests write themselves.

#include "ProcessorTestHelpers.h"

#include "../midifile/SmfBuilder.h"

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
// Times are in seconds, and writeMidi turns each note into a note-on and a note-off. {0.5, 1.5,
// 69} becomes an on at tick 480 and an off at tick 1440.
struct Note
{
    double start, end; // seconds at 120 bpm, 480 ticks per quarter
    int number;
};

// Two quarters per second times 480 ticks. writeMidi writes no tempo event, so the MIDI default of
// 120 bpm applies, and this must be changed together with the 480 it passes to smf::file.
constexpr int ticksPerSecond = 960;

// Rounds to the nearest tick, so 0.31 s is 297.6 and becomes tick 298. Negative times have no
// meaning here; writeMidi tests for its negative default before it calls this.
uint32_t ticks(double seconds)
{
    return static_cast<uint32_t>(std::lround(seconds * ticksPerSecond));
}

juce::File writeFile(const juce::File& folder, const juce::String& name, const smf::Bytes& bytes)
{
    const auto out = folder.getChildFile(name);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(out.replaceWithData(bytes.data(), bytes.size()));
    return out;
}

// One track on channel 1; end-of-track at the last note-off unless given later.
juce::File writeMidi(const juce::File& folder, const juce::String& name, const std::vector<Note>& notes,
                     double endOfTrack = -1.0)
{
    struct Timed
    {
        uint32_t tick;
        size_t order; // ties keep the order the notes were given in
        uint8_t status, number, velocity;
    };
    std::vector<Timed> events;
    for (const auto& n : notes)
    {
        // The count before each push serves as the order, so note i gets 2i and 2i + 1. At an
        // equal tick a note's own on comes before its off, and an earlier note's off comes before
        // a later note's on.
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
        // MIDI stores the distance from the previous event. The sort keeps this unsigned
        // difference from wrapping: ons at 0 and 96 with offs at 480 and 576 give deltas 0, 96,
        // 384, 96.
        track.event(e.tick - now, {e.status, e.number, e.velocity});
        now = e.tick;
    }
    // The max turns an end before the last event into a delta of 0, where a plain unsigned
    // subtraction would wrap. With the last off at tick 672 and an end at 0.9 s, tick 864, the
    // delta is 192.
    track.end(endOfTrack >= 0.0 ? std::max(now, ticks(endOfTrack)) - now : 0);
    return writeFile(folder, name, smf::file(0, 480, {track}));
}

// Runs the built program as a process of its own and hands back its exit code and output once it
// has ended.
ToolRun runTool(const juce::StringArray& args)
{
    return runProgram(ZEVARAVER_RENDER_PATH, args);
}

// A file that cannot be read leaves these defaults, so zero channels and no samples stand for a
// failed read.
struct Wav
{
    double rate = 0.0;
    int channels = 0;
    int bits = 0;
    bool floating = false;
    std::vector<std::vector<float>> samples;
};

Wav readWav(const juce::File& file)
{
    Wav wav;
    juce::WavAudioFormat format;
    // release() gives up the stream: the reader owns it if the format opens it, and the true flag
    // has the format delete it if opening fails.
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return wav;
    wav.rate = reader->sampleRate;
    wav.channels = static_cast<int>(reader->numChannels);
    wav.bits = static_cast<int>(reader->bitsPerSample);
    wav.floating = reader->usesFloatingPointData;
    const auto length = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> buffer(wav.channels, length);
    // Float data arrives without conversion, which is what lets the tests compare samples with
    // exact equality.
    reader->read(&buffer, 0, length, 0, true, true);
    for (int ch = 0; ch < wav.channels; ++ch)
        wav.samples.emplace_back(buffer.getReadPointer(ch), buffer.getReadPointer(ch) + length);
    return wav;
}

// Magnitude of one frequency in a Hann-windowed stretch of signal.
double windowedMagnitude(const std::vector<float>& v, double hz, double rate)
{
    // A single-frequency Fourier sum. The frequency need not fall on a bin, so 40000 samples at 48
    // kHz, with bins 1.2 Hz apart, can still be scanned in steps of 0.01 Hz. The result is not
    // normalised, so compare magnitudes just between stretches of equal length.
    double re = 0.0, im = 0.0;
    // Radians per sample: 480 Hz at 48000 Hz is 2 pi / 100, about 0.0628.
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    const auto n = static_cast<double>(v.size());
    for (size_t i = 0; i < v.size(); ++i)
    {
        // Rises from 0 at the first sample to 1 in the middle and falls again, so the cut ends of
        // the stretch do not smear the peak.
        const double window = 0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * static_cast<double>(i) / n);
        re += v[i] * window * std::cos(w * static_cast<double>(i));
        im -= v[i] * window * std::sin(w * static_cast<double>(i));
    }
    return std::sqrt(re * re + im * im);
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder of its
// own, and TearDown removes it even after a failed assertion.
class RenderTool : public ::testing::Test
{
protected:
    juce::File folder;

    void SetUp() override
    {
        // A unique name: ctest runs tests in parallel processes that would race for a shared one.
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("zevaraver-render-test-" + juce::Uuid().toString());
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
        // folder.
        ASSERT_TRUE(folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Builds a name and creates nothing, so it also serves for files and folders that are meant to
    // be missing.
    juce::String path(const juce::String& name) const { return folder.getChildFile(name).getFullPathName(); }
};
} // namespace

TEST_F(RenderTool, ANoteSoundsAtItsPitchAfterSilenceAndFadesInItsTail)
{
    // "Órgano" (program 10): four carriers, operator 1 at the fundamental, a clean tone to measure.
    const auto midi = writeMidi(folder, "a440.mid", {{0.5, 1.5, 69}});
    const auto run = runTool({"--program", "10", midi.getFullPathName(), path("a440.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Neither --rate nor --tail is given, so the defaults are tested too: the track ends at 1.5 s,
    // 2 s of tail make 3.5 s, and at 48000 Hz that is 168000 samples.
    EXPECT_TRUE(run.output.contains("3.500 s")) << run.output;

    const auto wav = readWav(folder.getChildFile("a440.wav"));
    ASSERT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 48000.0);
    EXPECT_EQ(wav.bits, 32);
    EXPECT_TRUE(wav.floating);
    const auto& left = wav.samples[0];
    ASSERT_EQ(left.size(), 168000u) << "1.5 s of events and 2 s of tail";

    // The note-on at 0.5 s falls on sample 24000. The samples before it must be exactly zero, not
    // merely quiet.
    for (size_t i = 0; i < 24000; ++i)
        ASSERT_EQ(left[i], 0.0f) << "silence before the first note, sample " << i;
    // Starts 100 samples after the note-on to pass over the attack, and stops at the note-off, 1.5
    // s or sample 72000.
    EXPECT_GT(rms(left, 24100, 72000), 0.05);

    // The fundamental of "Órgano" is operator 1 at multiple 1: F-number 1083 in block 4 on the
    // chip's frequency grid is 440.13 Hz.
    const std::vector<float> held(left.begin() + 30000, left.begin() + 70000);
    double best = 0.0, bestHz = 0.0;
    // A coarse pass. The window's main peak is four bins wide, 4 x 1.2 = 4.8 Hz, so steps of 0.5
    // Hz cannot step over it.
    for (double hz = 400.0; hz <= 480.0; hz += 0.5)
        if (const double m = windowedMagnitude(held, hz, 48000.0); m > best)
            best = m, bestHz = hz;
    // The fine pass keeps the best magnitude found so far, so a new frequency has to beat it. The
    // upper bound reads bestHz again on each round and moves along as the peak is climbed.
    for (double hz = bestHz - 0.5; hz <= bestHz + 0.5; hz += 0.01)
        if (const double m = windowedMagnitude(held, hz, 48000.0); m > best)
            best = m, bestHz = hz;
    // The expression is about 440.126 Hz and one F-number step is about 0.41 Hz. A tolerance of
    // 0.05 therefore rejects both a neighbouring step and an ideal 440.00 Hz.
    EXPECT_NEAR(bestHz, 1083.0 * 8.0 * 53267.0 / 1048576.0, 0.05);

    // Released at 1.5 s: the release tail still sounds, then fades.
    EXPECT_GT(rms(left, 72000, 72480), 0.001);
    // Compares the last 8000 samples, a sixth of a second, with the first 480 after the release,
    // 10 ms. A factor of 0.1 asks for a fall of at least 20 dB.
    EXPECT_LT(rms(left, 160000, 168000), rms(left, 72000, 72480) * 0.1);
}

TEST_F(RenderTool, MonoIsOneChannelOfTheAverage)
{
    const auto midi = writeMidi(folder, "two.mid", {{0.0, 0.5, 60}, {0.1, 0.6, 67}});
    ASSERT_EQ(runTool({midi.getFullPathName(), path("stereo.wav")}).exitCode, 0);
    ASSERT_EQ(runTool({"--mono", midi.getFullPathName(), path("mono.wav")}).exitCode, 0);
    const auto stereo = readWav(folder.getChildFile("stereo.wav"));
    const auto mono = readWav(folder.getChildFile("mono.wav"));
    ASSERT_EQ(mono.channels, 1);
    ASSERT_EQ(mono.samples[0].size(), stereo.samples[0].size());
    // Exact equality across two separate runs, so rendering has to be repeatable as well as the
    // mix correct. The sizes are asserted first because the loop indexes both files.
    for (size_t i = 0; i < mono.samples[0].size(); ++i)
        ASSERT_EQ(mono.samples[0][i], (stereo.samples[0][i] + stereo.samples[1][i]) * 0.5f) << i;
}

TEST_F(RenderTool, BlockSizeDoesNotChangeASample)
{
    // One tick is 50 samples at 48 kHz. The note at 0.31 s starts at tick 298, sample 14900, which
    // lies inside a block for sizes 64, 512 and 4096, so events must take effect within a block
    // and not at its edge.
    const auto midi = writeMidi(folder, "run.mid", {{0.0, 0.3, 48}, {0.25, 0.7, 55}, {0.31, 0.4, 72}}, 0.9);
    std::vector<std::vector<float>> renders;
    // The 52800 samples are exactly 825 blocks of 64 but about 12.9 blocks of 4096, so a short
    // last block is covered as well.
    for (const auto* block : {"1", "64", "512", "4096"})
    {
        SCOPED_TRACE(block);
        const auto out = path(juce::String("block") + block + ".wav");
        ASSERT_EQ(runTool({"--block", block, "--tail", "0.2", midi.getFullPathName(), out}).exitCode, 0);
        renders.push_back(readWav(juce::File(out)).samples[0]);
    }
    ASSERT_EQ(renders[0].size(), 52800u) << "0.9 s end of track plus 0.2 s tail";
    for (size_t r = 1; r < renders.size(); ++r)
        EXPECT_EQ(renders[r], renders[0]);
    // Four silent renders would also be equal, so the sound itself is checked.
    EXPECT_GT(rms(renders[0]), 0.01);
}

TEST_F(RenderTool, GainAndStateOptions)
{
    const auto midi = writeMidi(folder, "g.mid", {{0.0, 0.2, 60}});
    // With no tail the files end at the note-off, so the levels compared are those of the held
    // note.
    ASSERT_EQ(runTool({"--gain", "0", "--tail", "0", midi.getFullPathName(), path("g0.wav")}).exitCode, 0);
    // The value starts with a minus sign, so this also shows that it is taken as the option's
    // value and not as another option.
    ASSERT_EQ(runTool({"--gain", "-6", "--tail", "0", midi.getFullPathName(), path("g6.wav")}).exitCode, 0);
    const auto loud = readWav(folder.getChildFile("g0.wav")).samples[0];
    const auto soft = readWav(folder.getChildFile("g6.wav")).samples[0];
    // -6 dB is a factor of about 0.5012. The tolerance of 0.001 is tight enough that plain halving
    // would fail.
    EXPECT_NEAR(rms(soft) / rms(loud), juce::Decibels::decibelsToGain(-6.0), 1e-3);

    // A saved state sets the sound: program 31 saved, rendered without --program.
    KelvonFMProcessor processor;
    // The state comes from the processor itself, in this process, so the tool has to read the same
    // bytes a host would have saved.
    processor.setCurrentProgram(31);
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    ASSERT_TRUE(folder.getChildFile("bell.state").replaceWithData(state.getData(), state.getSize()));
    ASSERT_EQ(runTool({"--state", path("bell.state"), "--tail", "0", midi.getFullPathName(), path("s.wav")}).exitCode,
              0);
    ASSERT_EQ(runTool({"--program", "31", "--tail", "0", midi.getFullPathName(), path("p.wav")}).exitCode, 0);
    // Compares both channels exactly: a restored state and a chosen program must lead to the same
    // sound.
    EXPECT_EQ(readWav(folder.getChildFile("s.wav")).samples, readWav(folder.getChildFile("p.wav")).samples);
}

TEST_F(RenderTool, BadInputIsAOneLineErrorAndLeavesNoFile)
{
    // A valid file for the cases with a bad option, so the option or path is the one thing wrong
    // in them.
    const auto good = writeMidi(folder, "good.mid", {{0.0, 0.1, 60}});
    juce::MemoryBlock bytes;
    good.loadFileAsData(bytes);
    const auto truncated = folder.getChildFile("cut.mid");
    // An end-of-track event with a zero delta takes four bytes. Cutting five also takes the last
    // byte of the note-off, and the track's stated length then runs past the end of the file.
    truncated.replaceWithData(bytes.getData(), bytes.getSize() - 5);
    folder.getChildFile("text.mid").replaceWithText("not a midi file");
    // Begins with the four characters that open a real state, so a check of those alone would let
    // it through.
    folder.getChildFile("junk.state").replaceWithText("VC2!junk");

    // Numeric options are tried with one value too low and one too high. The program list has 46
    // entries, so 46 is the first number past it, and "3x" shows that a number followed by other
    // text is refused.
    const struct
    {
        juce::StringArray args;
        // A fragment the message must contain: the name of the offending option or the reason.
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
        // trim drops the final newline, so a newline that remains means a second line of output.
        EXPECT_EQ(run.output.trim().indexOfChar('\n'), -1) << "one line";
        EXPECT_FALSE(folder.getChildFile("out.wav").exists());
    }
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, "*.wav").size(), 0) << "no temporary left";

    // A failed render keeps an older output file as it was.
    const auto existing = folder.getChildFile("keep.wav");
    // Not a WAV on purpose: the old text survives if the tool leaves the target alone until a
    // render has succeeded.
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
    // Takes off the three bytes of the last end-of-track event and leaves its delta behind.
    const auto cut = writeFile(folder, "cut.mid", smf::Bytes(whole.begin(), whole.end() - 3));
    const auto run = runTool({cut.getFullPathName(), path("out.wav")});
    EXPECT_EQ(run.exitCode, 1);
    // Tracks are counted from 1 in the message.
    EXPECT_TRUE(run.output.contains("track 2 is truncated")) << run.output;
    EXPECT_EQ(run.output.trim().indexOfChar('\n'), -1) << "one line";
    // Counts files of any name, so a temporary file with another extension would fail this too.
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false).size(), 1) << "only the MIDI file";
}

TEST_F(RenderTool, RendersOverTheLimitAreRefusedUnlessMaxSecondsAllowsThem)
{
    // Refused before anything is rendered, so an hour costs nothing here.
    const auto hour = writeMidi(folder, "hour.mid", {{0.0, 0.5, 60}}, 3599.0);
    auto run = runTool({hour.getFullPathName(), path("out.wav")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.contains("would render 3601.0 s, more than the limit of 3600 s; allow it with "
                                    "--max-seconds 3601"))
        << run.output;
    EXPECT_EQ(run.output.trim().indexOfChar('\n'), -1) << "one line";
    EXPECT_FALSE(folder.getChildFile("out.wav").exists());

    // The limit is the option's value: a 3 s render fits 3 s, not 2.5 s.
    const auto shortSong = writeMidi(folder, "short.mid", {{0.0, 0.5, 60}}, 1.0);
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
    // 3000 s and the tail stay under the limit of 3600 s, so the render is accepted, and it is
    // long enough to be still running when the signal arrives.
    const auto midi = writeMidi(folder, "long.mid", {{0.0, 1.0, 60}}, 3000.0);
    const auto output = path("out.wav");
    // Spawned directly because the test needs the process id while the tool runs. The strings are
    // named variables since argv points into them and they must outlive the spawn.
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
    // A spawned program inherits blocked and ignored signals, and either would keep SIGTERM from
    // ending it. The mask deals with the first, the default set with the second.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // The two calls above just store values; these flags make posix_spawn apply them.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool.c_str(), &files, &attributes, argv, environ);
    // Destroyed before the assertion, which returns from the test when it fails.
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    ASSERT_EQ(spawned, 0);

    // The temporary file beside the target appears before the first block is rendered.
    const auto others = [&]
    {
        int n = 0;
        for (const auto& f : folder.findChildFiles(juce::File::findFiles, false))
            n += f != midi ? 1 : 0;
        return n;
    };
    int status = 0;
    // Up to 6000 waits of 10 ms, so about a minute before the test gives up.
    for (int i = 0; i < 6000 && others() == 0; ++i)
    {
        // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended, so
        // an early exit fails at once instead of using up the wait.
        ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the tool stopped by itself, status " << status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Noted before the kill, which should empty the folder, and asserted after the child has been
    // collected, so that a failure leaves no render running.
    const bool appeared = others() == 1;
    kill(pid, SIGTERM);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(appeared) << "no temporary file";
    // The tool must end by the signal itself and not by an ordinary exit after its clean-up, so
    // that its caller can tell it was terminated.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(others(), 0) << "a file is left in the folder";
}

TEST_F(RenderTool, ThePeakAboveFullScaleIsWarnedAboutWithTheGainThatCuresIt)
{
    // Five notes at the same time and 18 dB of gain push the sum past full scale. The float file
    // can hold such samples without clipping them.
    const auto chord = writeMidi(folder, "chord.mid",
                                 {{0.0, 0.5, 48}, {0.0, 0.5, 55}, {0.0, 0.5, 60}, {0.0, 0.5, 64}, {0.0, 0.5, 67}});
    auto run = runTool({"--gain", "18", "--tail", "0.2", chord.getFullPathName(), path("loud.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto lines = juce::StringArray::fromLines(run.output.trim());
    ASSERT_EQ(lines.size(), 2) << run.output;
    EXPECT_TRUE(lines[1].startsWith("warning: peak +")) << run.output;
    EXPECT_TRUE(lines[1].contains("above full scale")) << run.output;

    // The gain it names brings the same render under full scale.
    const auto cure = lines[1].fromLastOccurrenceOf("--gain ", false, false).trim();
    // The text is passed on as an argument just as it stands, so nothing but a whole number may
    // follow the option.
    ASSERT_TRUE(cure.containsOnly("-0123456789")) << run.output;
    run = runTool({"--gain", cure, "--tail", "0.2", chord.getFullPathName(), path("cured.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(run.output.contains("warning")) << run.output;
    // Whole decibels below the old peak: within 1 dB under full scale.
    float peak = 0.0f;
    for (const auto& channel : readWav(folder.getChildFile("cured.wav")).samples)
        for (const auto v : channel)
            peak = std::max(peak, std::abs(v));
    // 0.89 is just under -1 dB. For example, a peak of +5.3 dB at --gain 18 needs 12.7 or less;
    // the whole number 12 puts it at -0.7 dB, about 0.92.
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
    // The same two notes in one track, with real note-off messages where the other file uses
    // note-ons of velocity 0. At tick 480 the off is written before the new on, the order the tool
    // has to find by itself for the other file.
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
    // 1.5 s of notes and 0.5 s of tail at 48000 Hz.
    ASSERT_EQ(played.size(), 96000u);
    // Checked before the comparison, because two files that both lost the second note would still
    // be equal.
    EXPECT_GT(rms(played, 33600, 67200), 0.05) << "the note sounds from 0.7 to 1.4 s";
    EXPECT_EQ(played, readWav(folder.getChildFile("plain.wav")).samples[0]);
}
