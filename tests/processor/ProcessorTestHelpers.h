#pragma once

#include "processor/KelvonFMProcessor.h"
#include "processor/OfflineRender.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace testing_support
{
struct MidiEvent
{
    int position;
    std::vector<uint8_t> bytes;
};

inline MidiEvent noteOnAt(int position, int note, int velocity = 100, int channel = 0)
{
    return {position,
            {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)}};
}

inline MidiEvent noteOffAt(int position, int note, int channel = 0)
{
    return {position, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(note), 0}};
}

inline MidiEvent bendAt(int position, int value14)
{
    return {position, {0xE0, static_cast<uint8_t>(value14 & 0x7F), static_cast<uint8_t>((value14 >> 7) & 0x7F)}};
}

inline MidiEvent controllerAt(int position, int controller, int value)
{
    return {position, {0xB0, static_cast<uint8_t>(controller), static_cast<uint8_t>(value)}};
}

inline MidiEvent programAt(int position, int program)
{
    return {position, {0xC0, static_cast<uint8_t>(program)}};
}

// Sets a parameter from its plain value the way a host or the editor would.
inline void setPlain(KelvonFMProcessor& processor, const juce::String& id, float plain)
{
    auto* parameter = processor.parameterState.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
}

// A prepared processor and a way to run blocks through it, as a host does.
struct Harness
{
    std::unique_ptr<KelvonFMProcessor> processor = std::make_unique<KelvonFMProcessor>();
    double rate = 48000.0;

    explicit Harness(double sampleRate = 48000.0, int blockSize = 512)
        : rate(sampleRate)
    {
        processor->prepareToPlay(sampleRate, blockSize);
    }

    KelvonFMProcessor& operator*() { return *processor; }
    KelvonFMProcessor* operator->() { return processor.get(); }

    // One processBlock call over a buffer of the given shape; returns the buffer.
    juce::AudioBuffer<float> block(int numSamples, const std::vector<MidiEvent>& events = {}, int numChannels = 2)
    {
        juce::AudioBuffer<float> buffer(numChannels, numSamples);
        buffer.clear();
        juce::MidiBuffer midi;
        for (const auto& e : events)
            midi.addEvent(e.bytes.data(), static_cast<int>(e.bytes.size()), e.position);
        processor->processBlock(buffer, midi);
        return buffer;
    }

    // Renders numSamples in blocks of blockSize, placing each event (absolute position) in its block;
    // returns one channel of buffers with numChannels channels.
    std::vector<float> render(int numSamples, int blockSize, const std::vector<MidiEvent>& events = {}, int channel = 0,
                              int numChannels = 2)
    {
        offline::EventList timed;
        for (const auto& e : events)
            timed.add(e.position, e.bytes.data(), static_cast<int>(e.bytes.size()));
        std::vector<float> out;
        out.reserve(static_cast<size_t>(numSamples));
        offline::Plan plan;
        plan.totalSamples = numSamples;
        plan.channels = numChannels;
        plan.blockSize = [&](int64_t) { return blockSize; };
        plan.midi = [&](int64_t start, int n, juce::MidiBuffer& midi) { timed.fill(start, n, midi); };
        plan.afterBlock = [&](const juce::AudioBuffer<float>& buffer, int64_t, int n)
        {
            for (int i = 0; i < n; ++i)
                out.push_back(buffer.getSample(channel, i));
        };
        offline::render(*processor, std::move(plan));
        return out;
    }
};

inline double rms(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, v.size());
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// Frequency of the strongest periodicity, from the upward zero crossings (linear interpolation).
inline double zeroCrossingFrequency(const std::vector<float>& v, double rate, size_t from = 0)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t i = from + 1; i < v.size(); ++i)
    {
        if (v[i - 1] < 0.0f && v[i] >= 0.0f)
        {
            const double t = static_cast<double>(i - 1) + v[i - 1] / (v[i - 1] - v[i]);
            if (first < 0.0)
                first = t;
            else
                ++count;
            last = t;
        }
    }
    return count > 0 ? rate * count / (last - first) : 0.0;
}

// A command-line tool of the project run to its end: exit code and everything it printed.
struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

inline ToolRun runProgram(const juce::String& program, const juce::StringArray& args)
{
    juce::StringArray command{program};
    command.addArray(args);
    juce::ChildProcess process;
    ToolRun run;
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish(60000);
    run.exitCode = static_cast<int>(process.getExitCode());
    return run;
}
} // namespace testing_support
