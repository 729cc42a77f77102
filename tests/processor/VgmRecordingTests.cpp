// Recording what the processor tells the chip as a VGM log, and playing logs back through the chip.

#include "ProcessorTestHelpers.h"

#include "engine/VgmPlayer.h"
#include "vgm/vgm.h"

#include <thread>

using namespace testing_support;

namespace
{
// A busy minute's worth of what a keyboard does, squeezed: chords over more notes than voices, bends to
// both ends, a program change and all-notes-off.
std::vector<MidiEvent> busyPerformance()
{
    std::vector<MidiEvent> events;
    const int chord[] = {48, 55, 60, 64, 67, 72, 76, 79};
    for (int i = 0; i < 8; ++i)
        events.push_back(noteOnAt(1000 + 700 * i, chord[i]));
    events.push_back(bendAt(9000, 0));
    events.push_back(bendAt(12000, 16383));
    events.push_back(programAt(15000, 13));
    for (int i = 0; i < 4; ++i)
        events.push_back(noteOffAt(18000 + 300 * i, chord[i + 4]));
    events.push_back(noteOnAt(21000, 61));
    events.push_back(controllerAt(30000, 123, 0));
    return events;
}

std::vector<uint8_t> recordedLog(KelvonFMProcessor& processor)
{
    return processor.endVgmRecordingNow({"test", "", "2026/12/13"}).file;
}

vgm::Log parse(const std::vector<uint8_t>& file)
{
    auto result = vgm::read(file.data(), file.size());
    EXPECT_TRUE(result.log) << result.error;
    return result.log ? *result.log : vgm::Log{};
}

std::vector<float> play(const vgm::Log& log, double rate, int channel, int blockSize = 4096)
{
    VgmPlayer::Settings settings;
    settings.hostRate = rate;
    settings.gain = juce::Decibels::decibelsToGain(9.0f); // the output parameter's default
    VgmPlayer player(log, settings);
    std::vector<float> left(static_cast<size_t>(player.lengthInSamples()));
    std::vector<float> right(left.size());
    for (size_t at = 0; at < left.size(); at += static_cast<size_t>(blockSize))
    {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(blockSize), left.size() - at));
        player.render(left.data() + at, right.data() + at, n);
    }
    return channel == 0 ? left : right;
}
} // namespace

// Recorded from the start at 44100 Hz, where a 44100th is one host sample, the log played back through
// the same resampler gives the same output sample for sample, whatever the block sizes. The recording
// starts either before the chip's reset (as the renderer does) or at the first block after it (as
// Ctrl+R does), where the log opens with the registers the reset set up.
TEST(VgmRecording, A44100RenderPlayedBackFromItsLogIsIdentical)
{
    for (const bool beforeReset : {true, false})
        for (const int blockSize : {1, 64, 441, 4096})
        {
            SCOPED_TRACE(juce::String(blockSize) + (beforeReset ? " before the reset" : " at the first block"));
            auto processor = std::make_unique<KelvonFMProcessor>();
            if (beforeReset)
                processor->startVgmRecordingOffline();
            Harness h(44100.0, blockSize);
            h.processor = std::move(processor);
            h.processor->prepareToPlay(44100.0, blockSize);
            if (!beforeReset)
                h.processor->startVgmRecordingOffline();

            const int length = 44100;
            const auto events = busyPerformance();
            std::vector<float> left, right;
            for (int start = 0; start < length; start += blockSize)
            {
                const int n = std::min(blockSize, length - start);
                if (start <= 24000 && 24000 < start + n)
                    setPlain(*h, "op1_ar", 9.0f); // automation: register writes mid-performance
                std::vector<MidiEvent> inBlock;
                for (const auto& e : events)
                    if (e.position >= start && e.position < start + n)
                        inBlock.push_back({e.position - start, e.bytes});
                const auto buffer = h.block(n, inBlock);
                h->collectOfflineRecording();
                left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
                right.insert(right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + n);
            }
            const auto log = parse(recordedLog(*h));

            EXPECT_EQ(log.endSample, static_cast<uint64_t>(length));
            EXPECT_EQ(play(log, 44100.0, 0), left);
            EXPECT_EQ(play(log, 44100.0, 1), right);
        }
}

// Started in the middle of a performance, the log opens with the chip's whole set-up and the held voices
// keyed on, at time 0; later writes are timed from the start of the recording.
TEST(VgmRecording, AStartMidPerformanceOpensWithTheChipStateAndTheHeldVoices)
{
    Harness h(48000.0, 256);
    h.render(4800, 256, {noteOnAt(0, 60), noteOnAt(10, 64), noteOnAt(20, 67), noteOffAt(2000, 64)});
    ASSERT_TRUE(h->startVgmRecording());
    h.block(256);
    h.block(256, {noteOnAt(100, 72)});
    const auto log = parse(recordedLog(*h));
    const auto events = vgm::eventsOf(log);

    std::map<std::pair<int, int>, int> atStart;
    std::vector<int> keyOns;
    size_t i = 0;
    for (; i < events.size() && events[i].sample == 0; ++i)
    {
        const auto& e = events[i];
        if (e.port == 0 && e.reg == 0x28)
            keyOns.push_back(e.value);
        else
            atStart[{e.port, e.reg}] = e.value;
    }
    EXPECT_EQ(keyOns, (std::vector<int>{0xF0, 0xF2})) << "the voices holding 60 and 67";
    for (int port = 0; port < 2; ++port)
        for (int channel = 0; channel < 3; ++channel)
        {
            EXPECT_EQ(atStart.count({port, 0xB0 + channel}), 1u) << "algorithm and feedback";
            EXPECT_EQ(atStart.count({port, 0xB4 + channel}), 1u) << "panning and sensitivities";
            for (int reg = 0x30; reg < 0xA0; reg += 4)
                EXPECT_EQ(atStart.count({port, reg + channel}), 1u) << std::hex << reg + channel;
        }
    const auto frequency = atStart[{0, 0xA4}] * 256 + atStart[{0, 0xA0}];
    EXPECT_EQ(frequency, h->engineView().written(0, 0xA4) * 256 + h->engineView().written(0, 0xA0));

    // The note at sample 100 of the second block: 356 samples at 48 kHz after the start.
    ASSERT_LT(i, events.size());
    const uint64_t chipSamples = 356ull * YM_CHIP_RATE / 48000;                        // made before host sample 356
    const uint64_t expected = (chipSamples * 44100 + YM_CHIP_RATE - 1) / YM_CHIP_RATE; // the next 44100th
    EXPECT_EQ(events[i].sample, expected);
    EXPECT_EQ(log.endSample, (512ull * YM_CHIP_RATE / 48000 * 44100 + YM_CHIP_RATE - 1) / YM_CHIP_RATE);
}

// A full ring ends the recording where it filled: every write up to there is in the file, none after,
// and the file says it was cut short.
TEST(VgmRecorder, AFullBufferEndsTheRecordingWithEveryWriteBeforeIt)
{
    VgmRecorder recorder(100);
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(recorder.begin(1000));
    for (int i = 0; i < 150; ++i)
        recorder.log(1000 + static_cast<uint64_t>(i), 0, 0x30, i);
    EXPECT_FALSE(recorder.isLogging());
    EXPECT_TRUE(recorder.overflowed());
    ASSERT_TRUE(recorder.collect());
    const auto log = parse(recorder.finish({}));
    const auto events = vgm::eventsOf(log);
    ASSERT_EQ(events.size(), 100u);
    for (size_t i = 0; i < events.size(); ++i)
        ASSERT_EQ(events[i].value, i);
    EXPECT_EQ(log.endSample, (100ull * 44100 + YM_CHIP_RATE - 1) / YM_CHIP_RATE)
        << "ends at the write that did not fit";

    // Collected as it goes, the same ring holds any length.
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(recorder.begin(0));
    for (int i = 0; i < 1000; ++i)
    {
        recorder.log(static_cast<uint64_t>(i), 1, 0x40, i);
        if (i % 50 == 0)
            recorder.collect();
    }
    recorder.stop();
    recorder.startOfBlock(1000);
    ASSERT_TRUE(recorder.collect());
    EXPECT_FALSE(recorder.overflowed());
    EXPECT_EQ(vgm::eventsOf(parse(recorder.finish({}))).size(), 1000u);
}

// With no audio running (a stopped device) a stop still ends the recording, on the message thread, where
// the last block ended; a recording that never began leaves nothing.
TEST(VgmRecorder, AStopWithoutAudioEndsOnTheMessageThread)
{
    Harness h(44100.0, 441);
    ASSERT_TRUE(h->startVgmRecording());
    EXPECT_FALSE(h->startVgmRecording()) << "one at a time";
    h.block(441, {noteOnAt(0, 60)});
    h.block(441);
    h->stopVgmRecording();
    EXPECT_TRUE(h->isVgmRecording());
    EXPECT_FALSE(h->takeFinishedRecording().has_value());

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    h->stopVgmRecording(); // what the collecting timer does on its next tick
    const auto finished = h->takeFinishedRecording();
    ASSERT_TRUE(finished.has_value());
    EXPECT_FALSE(finished->bufferFilled);
    EXPECT_FALSE(h->isVgmRecording());
    const auto log = parse(finished->file);
    EXPECT_EQ(log.endSample, 882u);
    EXPECT_FALSE(h->takeFinishedRecording().has_value()) << "given once";

    ASSERT_TRUE(h->startVgmRecording());
    h->stopVgmRecording();
    EXPECT_FALSE(h->isVgmRecording());
    EXPECT_FALSE(h->takeFinishedRecording().has_value());
}

// An audio thread that stalls in the middle of a write while its recording is ended for it (no block
// came to end it) finishes that write late: it belongs to no later recording.
TEST(VgmRecorder, AWriteFinishedLateByAStalledAudioThreadStaysOutOfTheNextRecording)
{
    VgmRecorder recorder(100);
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(recorder.begin(0));
    recorder.log(5, 0, 0x30, 1);
    recorder.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(recorder.collect()) << "ended on the message thread";
    EXPECT_EQ(vgm::eventsOf(parse(recorder.finish({}))).size(), 1u);

    ASSERT_TRUE(recorder.start());
    recorder.log(7, 0, 0x40, 2); // the stalled write lands now
    ASSERT_TRUE(recorder.begin(1000));
    recorder.log(1000, 0, 0x50, 3);
    recorder.stop();
    recorder.startOfBlock(2000);
    ASSERT_TRUE(recorder.collect());
    const auto log = parse(recorder.finish({}));
    const auto events = vgm::eventsOf(log);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].reg, 0x50);
}

// The two threads' steps interleaved at their worst: whatever happens between the audio side reading
// the state and acting on it, the recorder ends in a state both sides move on from.
TEST(VgmRecorder, AStopInTheGapOfAnAudioStepNeverWedgesIt)
{
    // The audio thread saw "starting", then the user stopped before it began.
    VgmRecorder recorder(100);
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(recorder.isStarting());
    recorder.stop();
    EXPECT_FALSE(recorder.begin(0)) << "the stop came first";
    EXPECT_FALSE(recorder.isLogging());
    EXPECT_FALSE(recorder.isRecording());
    ASSERT_TRUE(recorder.start()) << "a new recording can start";
    ASSERT_TRUE(recorder.begin(10));
    recorder.log(10, 0, 0x30, 1);
    recorder.stop();
    recorder.startOfBlock(20);
    ASSERT_TRUE(recorder.collect());
    EXPECT_EQ(vgm::eventsOf(parse(recorder.finish({}))).size(), 1u);

    // A full ring ends the recording while a stop turns it from on to stopping: it still ends there,
    // and no later write (the ring drained meanwhile) can follow the one it dropped.
    VgmRecorder small(2);
    ASSERT_TRUE(small.start());
    ASSERT_TRUE(small.begin(0));
    small.log(1, 0, 0x30, 1);
    small.log(2, 0, 0x30, 2);
    VgmRecorder::beforeEnding = [](VgmRecorder& r) { r.stop(); };
    small.log(3, 0, 0x30, 3); // does not fit
    VgmRecorder::beforeEnding = nullptr;
    EXPECT_FALSE(small.isLogging()) << "ended, not left stopping";
    EXPECT_TRUE(small.overflowed());
    ASSERT_TRUE(small.collect());
    const auto events = vgm::eventsOf(parse(small.finish({})));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].value, 2);
    EXPECT_TRUE(small.start());
}

// A host prepares again (a new rate or block size) while a recording runs: the reset silences the
// chip, and the log says so, so no note is left hanging in a player; what follows plays on.
TEST(VgmRecording, APrepareDuringARecordingKeysOffTheHeldNotesInTheLog)
{
    Harness h(44100.0, 441);
    ASSERT_TRUE(h->startVgmRecording());
    h.block(441, {noteOnAt(0, 60), noteOnAt(10, 64), noteOnAt(20, 67)});
    h->prepareToPlay(48000.0, 512);
    h.block(512, {noteOnAt(0, 72)});
    const auto log = parse(recordedLog(*h));

    std::array<bool, 8> sounding{}; // by the channel code of register 0x28
    for (const auto& e : vgm::eventsOf(log))
        if (e.port == 0 && e.reg == 0x28)
            sounding[(size_t)(e.value & 7)] = (e.value & 0xF0) != 0;
    int stillOn = 0;
    for (const bool on : sounding)
        stillOn += on ? 1 : 0;
    EXPECT_EQ(stillOn, 1) << "only the note played after the prepare sounds at the end";
}

// A Console-mode song, channel 3's special mode and its extra operators included, plays back from its
// log sample for sample as it sounded: the log holds the mode, the six sounds and every operator's key.
TEST(VgmRecording, AConsoleSongPlaysBackFromItsLogAsItSounded)
{
    auto processor = std::make_unique<KelvonFMProcessor>();
    setPlain(*processor, "mode", 1.0f);
    processor->startVgmRecordingOffline();
    Harness h(44100.0, 441);
    h.processor = std::move(processor);
    h.processor->prepareToPlay(44100.0, 441);

    std::vector<MidiEvent> song;
    for (int channel = 0; channel < 6; ++channel)
    {
        song.push_back({0, {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(5 + 7 * channel)}});
        song.push_back(noteOnAt(10, 45 + 4 * channel, 100, channel));
    }
    song.push_back({20, {0xB2, 80, 127}}); // channel 3's special mode
    song.push_back(noteOnAt(30, 76, 100, 10));
    song.push_back(noteOnAt(40, 79, 100, 12));
    song.push_back(noteOnAt(50, 50, 100, 2));
    song.push_back(noteOffAt(3000, 76, 10));
    song.push_back(noteOnAt(5000, 88, 100, 11));
    song.push_back({6000, {0xB4, 10, 0}}); // part 5 to the left
    // Part 6 plays the kit through the DAC: hits alone, together, retriggered, then FM again.
    song.push_back({60, {0xB5, 78, 127}});
    song.push_back(noteOnAt(100, 36, 127, 5));
    song.push_back(noteOnAt(1200, 42, 70, 5));
    song.push_back(noteOnAt(1300, 42, 110, 5));
    for (const int key : {36, 38, 46, 49})
        song.push_back(noteOnAt(4000, key, 127, 5));
    song.push_back(noteOnAt(7000, 40, 100, 5)); // no slot plays it
    song.push_back({9500, {0xB5, 78, 0}});
    song.push_back(noteOnAt(10000, 52, 100, 5));
    song.push_back(noteOffAt(9000, 45, 0));
    song.push_back(noteOffAt(11000, 50, 2));

    std::vector<float> left, right;
    for (int start = 0; start < 13230; start += 441)
    {
        std::vector<MidiEvent> inBlock;
        for (const auto& e : song)
            if (e.position >= start && e.position < start + 441)
                inBlock.push_back({e.position - start, e.bytes});
        const auto buffer = h.block(441, inBlock);
        h->collectOfflineRecording();
        left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 441);
        right.insert(right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + 441);
    }
    const auto log = parse(recordedLog(*h));
    std::vector<int> channel3Keys;
    for (const auto& e : vgm::eventsOf(log))
        if (e.port == 0 && e.reg == 0x28 && (e.value & 7) == 2)
            channel3Keys.push_back(e.value >> 4);
    EXPECT_NE(std::find(channel3Keys.begin(), channel3Keys.end(), 0x5), channel3Keys.end())
        << "operators 1 and 3 keyed alone";
    size_t dacBytes = 0;
    for (const auto& e : vgm::eventsOf(log))
        dacBytes += e.port == 0 && e.reg == 0x2A ? 1 : 0;
    EXPECT_GT(dacBytes, 3000u) << "the drums are in the log";
    EXPECT_GT(rms(left), 0.01);
    EXPECT_EQ(play(log, 44100.0, 0, 441), left);
    EXPECT_EQ(play(log, 44100.0, 1, 441), right);
}
