// The audio thread must not allocate: every operator new in the test program is counted while a
// block is being processed.

#include "CountingNew.h"
#include "ProcessorTestHelpers.h"

#include "processor/PatchMapping.h"

#include <atomic>
#include <thread>

namespace
{
using counting_new::allocations;

struct CountAllocations
{
    CountAllocations()
    {
        allocations = 0;
        counting_new::counting = true;
    }
    ~CountAllocations() { counting_new::counting = false; }
};
} // namespace

using namespace testing_support;

TEST(Realtime, ProcessBlockAllocatesNothing)
{
    {
        CountAllocations scope; // the counter itself sees an allocation
        // Through a volatile pointer: clang may leave out a new-expression whose result is unused.
        int* volatile probe = new int(1);
        delete probe;
        EXPECT_EQ(allocations, 1);
    }

    Harness h(44100.0, 512);
    setPlain(*h, "lfoOn", 1.0f); // a parameter change for the block's register sync

    // Everything a block can meet, a program change included (its listeners hear of it later, from
    // the message thread).
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
    midi.addEvent(juce::MidiMessage::noteOn(2, 64, (juce::uint8)100), 10);
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 12000), 20);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), 30);
    midi.addEvent(juce::MidiMessage::programChange(1, 13), 35);
    midi.addEvent(juce::MidiMessage::noteOff(1, 60), 40);
    const juce::uint8 sysex[] = {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xF7};
    midi.addEvent(sysex, (int)sizeof(sysex), 50);
    midi.addEvent(juce::MidiMessage::allNotesOff(1), 60);

    for (const int channels : {2, 1, 3})
    {
        juce::AudioBuffer<float> buffer(channels, 5000); // longer than one render chunk
        {
            CountAllocations scope;
            h->processBlock(buffer, midi);
        }
        EXPECT_EQ(allocations, 0) << channels << " channels";
    }
}

// Console mode allocates nothing either: entering it, choosing a part, controllers, program changes
// and channel 3's special mode with its extra operators.
TEST(Realtime, ConsoleModeAllocatesNothing)
{
    Harness h(48000.0, 512);
    juce::MidiBuffer midi;
    for (int channel = 1; channel <= 6; ++channel)
    {
        midi.addEvent(juce::MidiMessage::programChange(channel, 3 * channel), 0);
        midi.addEvent(juce::MidiMessage::noteOn(channel, 50 + channel, (juce::uint8)100), 1);
        midi.addEvent(juce::MidiMessage::controllerEvent(channel, 14 + channel % 2, 100), 2);
        midi.addEvent(juce::MidiMessage::controllerEvent(channel, 7, 90), 3);
    }
    midi.addEvent(juce::MidiMessage::controllerEvent(3, 80, 127), 4);
    midi.addEvent(juce::MidiMessage::noteOn(11, 70, (juce::uint8)100), 5);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 74, 127), 6);
    midi.addEvent(juce::MidiMessage::controllerEvent(2, 121, 0), 7);
    // Part 6's drums: the DAC switched on, hits mixed, a new kit taken over.
    midi.addEvent(juce::MidiMessage::controllerEvent(6, 78, 127), 8);
    for (const int key : {36, 38, 42, 46, 49})
        midi.addEvent(juce::MidiMessage::noteOn(6, key, (juce::uint8)100), 9);
    auto kit = h->kit();
    kit.slots[0].level = 50;
    h->setKit(kit);

    for (const auto& [mode, part] : {std::pair{1.0f, 1.0f}, {1.0f, 4.0f}, {0.0f, 4.0f}, {1.0f, 6.0f}})
    {
        setPlain(*h, "mode", mode);
        setPlain(*h, "part", part);
        juce::AudioBuffer<float> buffer(2, 512);
        {
            CountAllocations scope;
            h->processBlock(buffer, midi);
        }
        EXPECT_EQ(allocations, 0) << "mode " << mode << ", part " << part;
    }
}

// A VGM recording only appends to its ring on the audio thread: the block that begins it (and logs
// the chip's whole state), the blocks that log writes and the block that ends it allocate nothing.
TEST(Realtime, RecordingAVgmLogAllocatesNothing)
{
    Harness h(48000.0, 512);
    ASSERT_TRUE(h->startVgmRecording());
    int blocks = 0;
    for (const bool stopFirst : {false, false, false, true})
    {
        if (stopFirst)
            h->stopVgmRecording();
        setPlain(*h, "op2_tl", static_cast<float>(blocks)); // register writes from the sync
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 60 + blocks, (juce::uint8)100), 0);
        midi.addEvent(juce::MidiMessage::pitchWheel(1, 3000 + 1000 * blocks), 100);
        juce::AudioBuffer<float> buffer(2, 512);
        {
            CountAllocations scope;
            h->processBlock(buffer, midi);
        }
        EXPECT_EQ(allocations, 0) << "block " << blocks;
        ++blocks;
    }
    EXPECT_FALSE(h->isVgmRecording()) << "the last block ended it";
    h->stopVgmRecording(); // collects the ended recording
    ASSERT_TRUE(h->takeFinishedRecording().has_value());
}

// Sounds loaded from patch files while the audio runs: the loading thread parses and sets
// parameters (and may allocate); the audio thread, counted on its own, allocates nothing.
TEST(Realtime, APatchLoadWhileAudioRunsAllocatesNothingOnTheAudioThread)
{
    std::vector<patches::Patch> sounds;
    for (int program : {3, 17, 29, 41})
    {
        KelvonFMProcessor source;
        source.setCurrentProgram(program);
        sounds.push_back(patchmap::fromParameters(source));
    }

    Harness h(48000.0, 256);
    std::atomic<bool> done{false};
    std::atomic<int> audioAllocations{0}, blocks{0};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 256);
            int note = 40;
            while (!done.load())
            {
                juce::MidiBuffer midi;
                midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)100), 0);
                midi.addEvent(juce::MidiMessage::noteOff(1, note), 200);
                note = note == 80 ? 40 : note + 1;
                CountAllocations scope;
                h->processBlock(buffer, midi);
                audioAllocations += allocations;
                ++blocks;
            }
        });

    for (int round = 0; round < 50; ++round)
    {
        patchmap::applyToParameters(*h, sounds[static_cast<size_t>(round) % sounds.size()],
                                    patches::fieldsOf(patches::Format::opni));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    while (blocks.load() < 100)
        std::this_thread::yield();
    done = true;
    audio.join();
    EXPECT_EQ(audioAllocations.load(), 0) << "over " << blocks.load() << " blocks";
}
