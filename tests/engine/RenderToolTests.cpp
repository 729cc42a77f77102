// End to end through the zevaraver-render program, on MIDI files the tests write themselves.

#include "ProcessorTestHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace testing_support;

namespace
{
struct Note
{
    double start, end; // seconds at 120 bpm, 480 ticks per quarter
    int number;
};

constexpr int ticksPerSecond = 960;

juce::File writeMidi(const juce::File& folder, const juce::String& name, const std::vector<Note>& notes,
                     double endOfTrack = -1.0)
{
    juce::MidiMessageSequence track;
    for (const auto& n : notes)
    {
        track.addEvent(juce::MidiMessage::noteOn(1, n.number, (juce::uint8)100), n.start * ticksPerSecond);
        track.addEvent(juce::MidiMessage::noteOff(1, n.number), n.end * ticksPerSecond);
    }
    track.updateMatchedPairs();
    if (endOfTrack >= 0.0)
        track.addEvent(juce::MidiMessage::endOfTrack(), endOfTrack * ticksPerSecond);

    juce::MidiFile file;
    file.setTicksPerQuarterNote(480);
    file.addTrack(track);
    const auto out = folder.getChildFile(name);
    juce::FileOutputStream stream(out);
    stream.setPosition(0);
    stream.truncate();
    file.writeTo(stream);
    return out;
}

struct Run
{
    int exitCode = -1;
    juce::String output;
};

Run runTool(const juce::StringArray& args)
{
    juce::StringArray command{ZEVARAVER_RENDER_PATH};
    command.addArray(args);
    juce::ChildProcess process;
    Run run;
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish(60000);
    run.exitCode = static_cast<int>(process.getExitCode());
    return run;
}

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
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return wav;
    wav.rate = reader->sampleRate;
    wav.channels = static_cast<int>(reader->numChannels);
    wav.bits = static_cast<int>(reader->bitsPerSample);
    wav.floating = reader->usesFloatingPointData;
    const auto length = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> buffer(wav.channels, length);
    reader->read(&buffer, 0, length, 0, true, true);
    for (int ch = 0; ch < wav.channels; ++ch)
        wav.samples.emplace_back(buffer.getReadPointer(ch), buffer.getReadPointer(ch) + length);
    return wav;
}

// Magnitude of one frequency in a Hann-windowed stretch of signal.
double windowedMagnitude(const std::vector<float>& v, double hz, double rate)
{
    double re = 0.0, im = 0.0;
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    const auto n = static_cast<double>(v.size());
    for (size_t i = 0; i < v.size(); ++i)
    {
        const double window = 0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * static_cast<double>(i) / n);
        re += v[i] * window * std::cos(w * static_cast<double>(i));
        im -= v[i] * window * std::sin(w * static_cast<double>(i));
    }
    return std::sqrt(re * re + im * im);
}

class RenderTool : public ::testing::Test
{
protected:
    juce::File folder;

    void SetUp() override
    {
        // A unique name: ctest runs tests in parallel processes that would race for a shared one.
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("zevaraver-render-test-" + juce::Uuid().toString());
        ASSERT_TRUE(folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::String path(const juce::String& name) const { return folder.getChildFile(name).getFullPathName(); }
};
} // namespace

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
    ASSERT_EQ(left.size(), 168000u) << "1.5 s of events and 2 s of tail";

    for (size_t i = 0; i < 24000; ++i)
        ASSERT_EQ(left[i], 0.0f) << "silence before the first note, sample " << i;
    EXPECT_GT(rms(left, 24100, 72000), 0.05);

    // The fundamental of "Órgano" is operator 1 at multiple 1: F-number 1083 in block 4 on the
    // chip's frequency grid is 440.13 Hz.
    const std::vector<float> held(left.begin() + 30000, left.begin() + 70000);
    double best = 0.0, bestHz = 0.0;
    for (double hz = 400.0; hz <= 480.0; hz += 0.5)
        if (const double m = windowedMagnitude(held, hz, 48000.0); m > best)
            best = m, bestHz = hz;
    for (double hz = bestHz - 0.5; hz <= bestHz + 0.5; hz += 0.01)
        if (const double m = windowedMagnitude(held, hz, 48000.0); m > best)
            best = m, bestHz = hz;
    EXPECT_NEAR(bestHz, 1083.0 * 8.0 * 53267.0 / 1048576.0, 0.05);

    // Released at 1.5 s: the release tail still sounds, then fades.
    EXPECT_GT(rms(left, 72000, 72480), 0.001);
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
    for (size_t i = 0; i < mono.samples[0].size(); ++i)
        ASSERT_EQ(mono.samples[0][i], (stereo.samples[0][i] + stereo.samples[1][i]) * 0.5f) << i;
}

TEST_F(RenderTool, BlockSizeDoesNotChangeASample)
{
    const auto midi = writeMidi(folder, "run.mid", {{0.0, 0.3, 48}, {0.25, 0.7, 55}, {0.31, 0.4, 72}}, 0.9);
    std::vector<std::vector<float>> renders;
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
    EXPECT_GT(rms(renders[0]), 0.01);
}

TEST_F(RenderTool, GainAndStateOptions)
{
    const auto midi = writeMidi(folder, "g.mid", {{0.0, 0.2, 60}});
    ASSERT_EQ(runTool({"--gain", "0", "--tail", "0", midi.getFullPathName(), path("g0.wav")}).exitCode, 0);
    ASSERT_EQ(runTool({"--gain", "-6", "--tail", "0", midi.getFullPathName(), path("g6.wav")}).exitCode, 0);
    const auto loud = readWav(folder.getChildFile("g0.wav")).samples[0];
    const auto soft = readWav(folder.getChildFile("g6.wav")).samples[0];
    EXPECT_NEAR(rms(soft) / rms(loud), juce::Decibels::decibelsToGain(-6.0), 1e-3);

    // A saved state sets the sound: program 31 saved, rendered without --program.
    KelvonFMProcessor processor;
    processor.setCurrentProgram(31);
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    ASSERT_TRUE(folder.getChildFile("bell.state").replaceWithData(state.getData(), state.getSize()));
    ASSERT_EQ(runTool({"--state", path("bell.state"), "--tail", "0", midi.getFullPathName(), path("s.wav")}).exitCode,
              0);
    ASSERT_EQ(runTool({"--program", "31", "--tail", "0", midi.getFullPathName(), path("p.wav")}).exitCode, 0);
    EXPECT_EQ(readWav(folder.getChildFile("s.wav")).samples, readWav(folder.getChildFile("p.wav")).samples);
}

TEST_F(RenderTool, BadInputIsAOneLineErrorAndLeavesNoFile)
{
    const auto good = writeMidi(folder, "good.mid", {{0.0, 0.1, 60}});
    juce::MemoryBlock bytes;
    good.loadFileAsData(bytes);
    const auto truncated = folder.getChildFile("cut.mid");
    truncated.replaceWithData(bytes.getData(), bytes.getSize() - 5);
    folder.getChildFile("text.mid").replaceWithText("not a midi file");
    folder.getChildFile("junk.state").replaceWithText("VC2!junk");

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
        EXPECT_EQ(run.output.trim().indexOfChar('\n'), -1) << "one line";
        EXPECT_FALSE(folder.getChildFile("out.wav").exists());
    }
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, "*.wav").size(), 0) << "no temporary left";

    // A failed render keeps an older output file as it was.
    const auto existing = folder.getChildFile("keep.wav");
    existing.replaceWithText("old");
    EXPECT_NE(runTool({truncated.getFullPathName(), existing.getFullPathName()}).exitCode, 0);
    EXPECT_EQ(existing.loadFileAsString(), "old");
}
