#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/KelvonFMEditor.h"
#include "patches/patches.h"
#include "processor/KelvonFMProcessor.h"
#include "processor/PatchMapping.h"
#include "style/retro/BootScreen.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

// The audio thread and the message thread at work on one processor at the same time, as a host runs
// them: built with ThreadSanitizer, every unordered access between them is reported.

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace
{
double runSeconds = 20.0;

constexpr double sampleRate = 48000.0;
constexpr int maxBlock = 4096;

using Clock = std::chrono::steady_clock;

// The longest block and the one longest against its own length, for one kind of block.
struct BlockStats
{
    long blocks = 0;
    double longestUs = 0.0;
    int longestSamples = 0;
    double worstRatio = 0.0;
    double worstUs = 0.0;
    int worstSamples = 0;

    void add(double us, int samples)
    {
        ++blocks;
        if (us > longestUs)
        {
            longestUs = us;
            longestSamples = samples;
        }
        const double ratio = us / blockMicroseconds(samples);
        if (ratio > worstRatio)
        {
            worstRatio = ratio;
            worstUs = us;
            worstSamples = samples;
        }
    }

    static double blockMicroseconds(int samples) { return samples * 1.0e6 / sampleRate; }

    void print(const char* what) const
    {
        if (blocks == 0)
        {
            std::printf("%s: no blocks\n", what);
            return;
        }
        std::printf("%s (%ld blocks): longest %.0f us for a block of %d samples = %.0f us (%.0f %%); "
                    "worst against its length %.0f us for %d samples = %.0f us (%.0f %%)\n",
                    what, blocks, longestUs, longestSamples, blockMicroseconds(longestSamples),
                    100.0 * longestUs / blockMicroseconds(longestSamples), worstUs, worstSamples,
                    blockMicroseconds(worstSamples), 100.0 * worstRatio);
    }
};

// Plays processBlock at block sizes from 1 to 4096 samples with notes, bends, note-offs and program
// changes, paced to real time like an audio device (never sleeping to catch up when behind).
class AudioThread
{
public:
    explicit AudioThread(KelvonFMProcessor& p)
        : processor(p)
    {
        // Everything the loop uses is made here: the loop itself allocates nothing.
        left.assign(maxBlock, 0.0f);
        right.assign(maxBlock, 0.0f);
        midi.ensureSize(4096);
    }

    ~AudioThread() { stop(); }

    void start()
    {
        thread = std::thread([this] { run(); });
    }

    void stop()
    {
        running.store(false, std::memory_order_relaxed);
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> editorOpen{false};
    // [program change in the block][editor open]; read after stop() has joined the thread.
    BlockStats stats[2][2];
    long programChanges = 0;

private:
    void run()
    {
        std::mt19937 random(20240611u);
        std::uniform_real_distribution<double> logSize(0.0, std::log(double(maxBlock)));
        std::uniform_int_distribution<int> percent(0, 99);
        int heldNotes[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        auto due = Clock::now();

        while (running.load(std::memory_order_relaxed))
        {
            // Log-uniform sizes: as many tiny blocks (automation splits) as host-sized ones.
            const int numSamples = std::clamp(static_cast<int>(std::exp(logSize(random))), 1, maxBlock);
            float* channels[] = {left.data(), right.data()};
            juce::AudioBuffer<float> buffer(channels, 2, numSamples);

            midi.clear();
            bool programChange = false;
            const int numEvents = percent(random) < 60 ? percent(random) % 4 : 0;
            for (int e = 0; e < numEvents; ++e)
            {
                const int position = static_cast<int>(random() % static_cast<unsigned>(numSamples));
                const int kind = percent(random);
                uint8_t bytes[3] = {};
                if (kind < 40)
                {
                    const int slot = static_cast<int>(random() % 8);
                    const uint8_t channel = slot == 7 ? 5 : 0; // channel 6: the drum part in Console mode
                    if (heldNotes[slot] >= 0)
                    {
                        bytes[0] = 0x80 | channel;
                        bytes[1] = static_cast<uint8_t>(heldNotes[slot]);
                        heldNotes[slot] = -1;
                    }
                    else
                    {
                        heldNotes[slot] = 36 + static_cast<int>(random() % 48);
                        bytes[0] = 0x90 | channel;
                        bytes[1] = static_cast<uint8_t>(heldNotes[slot]);
                        bytes[2] = 100;
                    }
                    midi.addEvent(bytes, 3, position);
                }
                else if (kind < 65)
                {
                    const int bend = static_cast<int>(random() % 16384);
                    bytes[0] = 0xE0;
                    bytes[1] = static_cast<uint8_t>(bend & 0x7F);
                    bytes[2] = static_cast<uint8_t>(bend >> 7);
                    midi.addEvent(bytes, 3, position);
                }
                else if (kind < 97)
                {
                    bytes[0] = 0xC0;
                    bytes[1] = static_cast<uint8_t>(random() % 128);
                    midi.addEvent(bytes, 2, position);
                    programChange = true;
                    ++programChanges;
                }
                else
                {
                    bytes[0] = 0xB0;
                    bytes[1] = 123; // all notes off
                    midi.addEvent(bytes, 3, position);
                    std::fill(std::begin(heldNotes), std::end(heldNotes), -1);
                }
            }

            const bool withEditor = editorOpen.load(std::memory_order_relaxed);
            const auto before = Clock::now();
            processor.processBlock(buffer, midi);
            const auto after = Clock::now();
            stats[programChange ? 1 : 0][withEditor ? 1 : 0].add(
                std::chrono::duration<double, std::micro>(after - before).count(), numSamples);

            due += std::chrono::microseconds(static_cast<long>(BlockStats::blockMicroseconds(numSamples)));
            if (due > after)
                std::this_thread::sleep_until(due);
            else if (after - due > std::chrono::milliseconds(100))
                due = after; // far behind: a device would have dropped out, not played faster
        }
    }

    KelvonFMProcessor& processor;
    std::vector<float> left, right;
    juce::MidiBuffer midi;
    std::atomic<bool> running{true};
    std::thread thread;
};

// Sound files of a few factory programs in every format, written by this test into a folder of its own.
std::vector<juce::File> writeSoundFiles(const juce::File& folder)
{
    const patches::Format formats[] = {patches::Format::tfi, patches::Format::vgi, patches::Format::dmp,
                                       patches::Format::y12, patches::Format::opm, patches::Format::opni};
    std::vector<juce::File> files;
    KelvonFMProcessor source;
    int program = 3;
    for (const auto format : formats)
    {
        source.setCurrentProgram(program);
        program = (program + 7) % source.getNumPrograms();
        const auto bytes = patches::write(format, patchmap::fromParameters(source));
        const auto file =
            folder.getChildFile(juce::String("sound") + juce::String(program) + "." + patches::extensionOf(format));
        file.replaceWithData(bytes.data(), bytes.size());
        files.push_back(file);
    }
    return files;
}

// A tenth of a second of a 16-bit tone at 22050 Hz, as a WAV file.
std::vector<uint8_t> shortWav()
{
    const uint32_t frames = 2205;
    std::vector<uint8_t> b{'R', 'I', 'F', 'F'};
    const auto put = [&b](uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(36 + frames * 2, 4);
    for (const char c : std::string("WAVEfmt "))
        b.push_back(static_cast<uint8_t>(c));
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(22050, 4);
    put(44100, 4);
    put(2, 2);
    put(16, 2);
    for (const char c : std::string("data"))
        b.push_back(static_cast<uint8_t>(c));
    put(frames * 2, 4);
    for (uint32_t i = 0; i < frames; ++i)
        put(static_cast<uint16_t>(static_cast<int16_t>(20000.0 * std::sin(i * 0.1))), 2);
    return b;
}

void runMessagesFor(double milliseconds)
{
    const auto until = Clock::now() + std::chrono::microseconds(static_cast<long>(milliseconds * 1000.0));
    while (Clock::now() < until)
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true))
            std::this_thread::sleep_for(std::chrono::microseconds(500));
}
} // namespace

TEST(ThreadStress, AudioThreadAgainstEditorAndHost)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getNonexistentChildFile("zevaraver-stress", "", false);
    ASSERT_TRUE(folder.createDirectory());
    const auto soundFiles = writeSoundFiles(folder);

    auto processor = std::make_unique<KelvonFMProcessor>();
    processor->setRateAndBufferSizeDetails(sampleRate, maxBlock);
    processor->prepareToPlay(sampleRate, maxBlock);

    auto audio = std::make_unique<AudioThread>(*processor);
    audio->start();

    std::mt19937 random(7u);
    std::uniform_int_distribution<int> percent(0, 99);
    const auto& parameters = processor->getParameters();
    std::vector<juce::MemoryBlock> savedStates;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    auto editorToggleAt = Clock::now() + std::chrono::milliseconds(300);
    int hostActions = 0, editorOpenings = 0, desktopOpenings = 0, stateRestores = 0, soundLoads = 0, recordings = 0,
        finishedRecordings = 0, kitChanges = 0;
    const auto wavSound = shortWav();

    const auto end = Clock::now() + std::chrono::microseconds(static_cast<long>(runSeconds * 1.0e6));
    while (Clock::now() < end)
    {
        // Open for about a second with its 50 ms poll running, then closed for a moment. Every third one
        // is a window on the desktop, painted: under the sanitizer its first paint holds the message
        // thread for seconds, so the others are made and polled without a window of their own.
        if (Clock::now() >= editorToggleAt)
        {
            if (editor == nullptr)
            {
                editor.reset(processor->createEditorIfNeeded());
                ASSERT_NE(editor, nullptr);
                if (editorOpenings % 3 == 0)
                {
                    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
                    ++desktopOpenings;
                }
                editor->setVisible(true);
                audio->editorOpen.store(true, std::memory_order_relaxed);
                ++editorOpenings;
                runMessagesFor(50); // the first paint
                editorToggleAt = Clock::now() + std::chrono::milliseconds(600 + percent(random) * 10);
            }
            else
            {
                audio->editorOpen.store(false, std::memory_order_relaxed);
                editor.reset();
                editorToggleAt = Clock::now() + std::chrono::milliseconds(200 + percent(random) * 4);
            }
        }

        auto* fmEditor = dynamic_cast<KelvonFMEditor*>(editor.get());
        // A finished recording makes the editor offer a file chooser; this run saves none.
        if (fmEditor != nullptr)
            fmEditor->recordingChooser.reset();

        // A burst of host calls between two turns of the message loop: painting the editor is slow under
        // the sanitizer, and one call per turn would leave the host side nearly idle.
        const int burst = 1 + percent(random) % 12;
        for (int call = 0; call < burst; ++call)
        {
            const int action = percent(random);
            ++hostActions;
            if (action < 40)
            {
                // A host's automation: one parameter in a gesture of its own.
                auto* parameter = parameters[static_cast<int>(random() % static_cast<unsigned>(parameters.size()))];
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost(static_cast<float>(percent(random)) / 99.0f);
                parameter->endChangeGesture();
                (void)parameter->getText(parameter->getValue(), 32);
            }
            else if (action < 55)
            {
                processor->setCurrentProgram(
                    static_cast<int>(random() % static_cast<unsigned>(processor->getNumPrograms())));
                (void)processor->getProgramName(processor->getCurrentProgram());
            }
            else if (action < 65)
            {
                juce::MemoryBlock state;
                processor->getStateInformation(state);
                if (savedStates.size() < 8)
                    savedStates.push_back(state);
                else
                    savedStates[random() % savedStates.size()] = state;
            }
            else if (action < 72 && !savedStates.empty())
            {
                const auto& state = savedStates[random() % savedStates.size()];
                processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
                ++stateRestores;
            }
            else if (action < 82)
            {
                const auto& file = soundFiles[random() % soundFiles.size()];
                if (fmEditor != nullptr && percent(random) < 50)
                {
                    fmEditor->openSoundFile(file);
                }
                else
                {
                    const auto loaded = patchmap::readFile(file);
                    EXPECT_TRUE(loaded.error.empty()) << loaded.error;
                    if (loaded.voices.empty())
                        continue;
                    patchmap::applyToParameters(*processor, loaded.voices[0], patches::fieldsOf(loaded.format));
                }
                ++soundLoads;
            }
            else if (action < 88 && fmEditor != nullptr)
            {
                // The user at the controls: knobs through their attachments, the program box and buttons.
                fmEditor->gainKnob.slider.setValue(
                    fmEditor->gainKnob.slider.getMinimum() +
                        (fmEditor->gainKnob.slider.getMaximum() - fmEditor->gainKnob.slider.getMinimum()) *
                            percent(random) / 99.0,
                    juce::sendNotificationSync);
                fmEditor->feedbackKnob.slider.setValue(static_cast<double>(percent(random) % 8),
                                                       juce::sendNotificationSync);
                if (percent(random) < 30)
                    fmEditor->programBox.setSelectedId(1 + percent(random) % processor->getNumPrograms(),
                                                       juce::sendNotificationSync);
                if (percent(random) < 30)
                    fmEditor->nextButton.triggerClick();
            }
            else if (action < 95)
            {
                // The drum part and its kit: switched, a level changed, a slot's sound replaced.
                const int what = percent(random);
                if (what < 40)
                    processor->requestDrumPart(!processor->drumPartNow());
                else if (what < 70)
                {
                    auto kit = processor->kit();
                    kit.slots[static_cast<size_t>(what) % drums::numSlots].level = percent(random);
                    processor->setKit(kit);
                }
                else
                {
                    const auto error =
                        processor->loadSlotSample(what % drums::numSlots, wavSound.data(), wavSound.size(), "stress");
                    EXPECT_EQ(error, "");
                }
                ++kitChanges;
            }
            else if (action < 98)
            {
                if (processor->isVgmRecording())
                    processor->stopVgmRecording();
                else if (processor->startVgmRecording())
                    ++recordings;
            }
        }
        if (processor->takeFinishedRecording().has_value())
            ++finishedRecordings;

        runMessagesFor(1 + percent(random) % 6);
    }

    audio->editorOpen.store(false, std::memory_order_relaxed);
    editor.reset();
    if (processor->isVgmRecording())
        processor->stopVgmRecording();
    audio->stop();
    runMessagesFor(100);
    (void)processor->takeFinishedRecording();

    std::printf("%.0f s: %d host actions, %d editor openings (%d in a window), %d state restores, "
                "%d sound loads, %d kit changes, %d recordings (%d finished), %ld program changes from MIDI\n",
                runSeconds, hostActions, editorOpenings, desktopOpenings, stateRestores, soundLoads, kitChanges,
                recordings, finishedRecordings, audio->programChanges);
    audio->stats[1][1].print("longest block with a program change, editor open");
    audio->stats[1][0].print("longest block with a program change, editor closed");
    audio->stats[0][1].print("longest block without a program change, editor open");
    audio->stats[0][0].print("longest block without a program change, editor closed");
    std::fflush(stdout);

    EXPECT_GE(editorOpenings, runSeconds >= 10.0 ? 3 : 1);
    EXPECT_GE(desktopOpenings, 1);
    EXPECT_GT(audio->stats[1][1].blocks, 0) << "no program change arrived while the editor was open";
    EXPECT_GT(audio->stats[0][0].blocks + audio->stats[0][1].blocks, 0);

    audio.reset();
    processor.reset();
    folder.deleteRecursively();
}

// --seconds=N (or ZEVARAVER_STRESS_SECONDS) sets how long the threads run; 20 s by default.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (const char* env = std::getenv("ZEVARAVER_STRESS_SECONDS"))
        runSeconds = std::atof(env);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            runSeconds = std::atof(argv[i] + 10);
    if (!(runSeconds > 0.0))
        runSeconds = 20.0;

    // Run as the framework's applications run, so its X11 code calls XInitThreads and installs its
    // error handlers: without them the first harmless X error of a window ends the process.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI juce;
    // The boot screen repaints the whole window every frame, which under the sanitizer takes the
    // message thread for seconds at a time; it reads nothing the audio thread writes.
    retro::BootScreen::alreadyShown = true;
    return RUN_ALL_TESTS();
}
