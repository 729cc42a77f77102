#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <vector>

// A processor played offline block by block with timed MIDI, as a host's audio thread plays it: the
// one loop of the render tool, the benchmark, the soak and the tests. It depends on nothing else of
// the library, so a test that hosts the built plug-ins compiles it on its own.
namespace offline
{
// MIDI events timed in samples from the start of a render, kept in time order; events at one sample
// keep the order they were added in.
class EventList
{
public:
    // An event before the start (a negative sample) plays at the very start.
    void add(int64_t sample, const uint8_t* bytes, int size);

    // Adds the events of [start, start + n) to midi, at their positions in that block.
    void fill(int64_t start, int n, juce::MidiBuffer& midi) const;

private:
    struct Entry
    {
        int64_t sample;
        size_t offset;
        int size;
    };
    std::vector<Entry> entries;
    std::vector<uint8_t> data;
};

// What to render and what to do around each block. For each block, in this order: blockSize,
// beforeBlock, midi, processBlock, afterBlock.
struct Plan
{
    int64_t totalSamples = 0;
    int channels = 2;
    // The size of the block that starts at `done`, at least 1; the last block is cut to what is left.
    std::function<int(int64_t done)> blockSize;
    // Optional: what a host does between blocks, such as parameter changes.
    std::function<void(int64_t start)> beforeBlock;
    // Optional: the events of the block [start, start + n) into an empty buffer (an EventList fills one).
    std::function<void(int64_t start, int n, juce::MidiBuffer&)> midi;
    // Optional: the block just rendered, n samples long.
    std::function<void(const juce::AudioBuffer<float>&, int64_t start, int n)> afterBlock;
};

// Plays a plan one block a call, for callers that take several processors in turn or stop on a
// condition of their own.
class Renderer
{
public:
    // The processor is prepared by the caller.
    Renderer(juce::AudioProcessor& processor, Plan plan);

    // Renders the next block; false, rendering nothing, once the plan's samples are all done.
    bool next();

private:
    juce::AudioProcessor& processor;
    const Plan plan;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int64_t done = 0;
};

// Plays the whole plan; the processor is prepared by the caller.
void render(juce::AudioProcessor& processor, Plan plan);
} // namespace offline
