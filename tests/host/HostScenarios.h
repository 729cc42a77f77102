#pragma once

// The scenarios that the host test plays through the built plug-ins and that the reference tool
// plays through the processor in-process; both sides compile this one header, so they cannot drift.

#include "processor/OfflineRender.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace hostcheck
{
inline constexpr double rates[] = {44100.0, 48000.0, 96000.0};
inline constexpr int maxBlock = 4096;

struct TimedMidi
{
    double seconds;
    std::vector<uint8_t> bytes;
};

// A parameter change made through the host's interface (as an automation lane or a generic editor
// makes it) before the block that starts at `seconds`.
struct Automation
{
    double seconds;
    const char* parameterName;
    float normalised;
};

struct Scenario
{
    const char* name;
    double lengthSeconds;
    std::vector<TimedMidi> events;
    std::vector<Automation> automation;
};

inline TimedMidi on(double t, int note, int channel = 0)
{
    return {t, {uint8_t(0x90 | channel), uint8_t(note), 100}};
}
inline TimedMidi off(double t, int note, int channel = 0)
{
    return {t, {uint8_t(0x80 | channel), uint8_t(note), 0}};
}
inline TimedMidi bend(double t, int value14)
{
    return {t, {0xE0, uint8_t(value14 & 0x7F), uint8_t((value14 >> 7) & 0x7F)}};
}

// Chords, bends, a program change, all-notes-off and more notes than the six voices.
inline Scenario sequence()
{
    return {"sequence",
            2.6,
            {on(0.00, 60),
             on(0.00, 64),
             on(0.00, 67),
             on(0.20, 71, 1),
             on(0.21, 74),
             on(0.22, 77),
             on(0.23, 81),
             on(0.24, 84, 2), // eight held: two stolen
             bend(0.50, 16383),
             bend(0.65, 0),
             bend(0.80, 8192),
             {1.00, {0xC0, 13}}, // program 13
             off(1.05, 60),
             on(1.10, 48),
             on(1.10, 55),
             {1.60, {0xB0, 123, 0}}, // all notes off
             on(1.80, 72),
             bend(1.90, 12000),
             off(2.10, 72)},
            {}};
}

// A held note whose sound changes through host automation while it sounds.
inline Scenario automation()
{
    return {"automation",
            1.5,
            {on(0.0, 57), on(0.0, 64), off(1.2, 57), off(1.2, 64)},
            {{0.40, "Feedback", 1.0f}, {0.60, "Op1 Level (0 = loud)", 0.1f}, {0.80, "Algorithm", 1.0f}}};
}

// Block sizes between 1 and maxBlock that change from block to block, the same in every run.
inline std::vector<int> blockSizes(int totalSamples, uint32_t seed)
{
    std::vector<int> sizes;
    juce::Random random(seed);
    for (int done = 0; done < totalSamples;)
    {
        const int pick = random.nextInt(4) == 0 ? 1 + random.nextInt(16) : 1 + random.nextInt(maxBlock);
        const int n = std::min(pick, totalSamples - done);
        sizes.push_back(n);
        done += n;
    }
    return sizes;
}

inline juce::AudioProcessorParameter* findParameter(juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName(1024) == name)
            return parameter;
    return nullptr;
}

inline int samplesAt(double seconds, double rate)
{
    return static_cast<int>(seconds * rate);
}

// Hosts prepare and release a plug-in on their main thread and play it on the audio thread; a
// format may even create its instance anew while preparing.
inline void prepare(juce::AudioProcessor& processor, double rate)
{
    processor.setRateAndBufferSizeDetails(rate, maxBlock);
    processor.prepareToPlay(rate, maxBlock);
}

// Plays a scenario into a stereo buffer as a host's audio thread does: changing blocks, MIDI at
// its sample, automation between blocks (a block boundary is placed where each change lands).
// The processor must be prepared for the rate.
inline juce::AudioBuffer<float> play(juce::AudioProcessor& processor, const Scenario& scenario, double rate,
                                     uint32_t seed)
{
    const int total = samplesAt(scenario.lengthSeconds, rate);

    juce::AudioBuffer<float> out(2, total);
    out.clear();

    std::vector<int> cuts;
    for (const auto& a : scenario.automation)
        cuts.push_back(samplesAt(a.seconds, rate));
    std::vector<int> hostBlockEnds;
    for (int size : blockSizes(total, seed))
        hostBlockEnds.push_back((hostBlockEnds.empty() ? 0 : hostBlockEnds.back()) + size);
    offline::EventList events;
    for (const auto& e : scenario.events)
        events.add(samplesAt(e.seconds, rate), e.bytes.data(), static_cast<int>(e.bytes.size()));

    size_t nextCut = 0, nextChange = 0;
    offline::Plan plan;
    plan.totalSamples = total;
    // The host's block, cut short where the next change lands.
    plan.blockSize = [&](int64_t done)
    {
        int end = *std::upper_bound(hostBlockEnds.begin(), hostBlockEnds.end(), done);
        while (nextCut < cuts.size() && cuts[nextCut] <= done)
            ++nextCut;
        if (nextCut < cuts.size())
            end = std::min(end, cuts[nextCut]);
        return static_cast<int>(end - done);
    };
    plan.beforeBlock = [&](int64_t done)
    {
        while (nextChange < scenario.automation.size() && cuts[nextChange] <= done)
        {
            const auto& change = scenario.automation[nextChange++];
            if (auto* parameter = findParameter(processor, change.parameterName))
                parameter->setValueNotifyingHost(change.normalised);
        }
    };
    plan.midi = [&](int64_t start, int n, juce::MidiBuffer& midi) { events.fill(start, n, midi); };
    plan.afterBlock = [&](const juce::AudioBuffer<float>& block, int64_t start, int n)
    {
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom(ch, static_cast<int>(start), block, ch, 0, n);
    };
    offline::render(processor, std::move(plan));
    return out;
}

// Prepares, plays and releases, all on the calling thread.
inline juce::AudioBuffer<float> render(juce::AudioProcessor& processor, const Scenario& scenario, double rate,
                                       uint32_t seed)
{
    prepare(processor, rate);
    auto out = play(processor, scenario, rate, seed);
    processor.releaseResources();
    return out;
}

// Normalised values at which a parameter's value text is compared: exact steps for a stepped
// parameter (halfway between two steps, formats round differently), quarters otherwise.
inline std::vector<float> textProbes(const juce::AudioProcessorParameter& parameter)
{
    const int steps = parameter.getNumSteps();
    if (steps < 2 || steps > 1000)
        return {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    std::vector<float> probes;
    for (const int k : {0, 1, (steps - 1) / 4, (steps - 1) / 2, steps - 2, steps - 1})
    {
        const float v = static_cast<float>(k) / static_cast<float>(steps - 1);
        if (std::find(probes.begin(), probes.end(), v) == probes.end())
            probes.push_back(v);
    }
    return probes;
}

inline std::vector<Scenario> scenarios()
{
    return {sequence(), automation()};
}

inline juce::String fileName(const Scenario& scenario, double rate)
{
    return juce::String(scenario.name) + "-" + juce::String(static_cast<int>(rate)) + ".f32";
}

// Stereo buffer as raw little-endian floats, left channel then right.
inline bool writeRaw(const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    juce::FileOutputStream stream(file);
    if (!stream.openedOk())
        return false;
    stream.setPosition(0);
    stream.truncate();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        stream.write(buffer.getReadPointer(ch), sizeof(float) * static_cast<size_t>(buffer.getNumSamples()));
    return stream.getStatus().wasOk();
}

inline juce::AudioBuffer<float> readRaw(const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        return {};
    const int samples = static_cast<int>(data.getSize() / (2 * sizeof(float)));
    juce::AudioBuffer<float> buffer(2, samples);
    for (int ch = 0; ch < 2; ++ch)
        std::memcpy(buffer.getWritePointer(ch), static_cast<const float*>(data.getData()) + ch * samples,
                    sizeof(float) * static_cast<size_t>(samples));
    return buffer;
}
} // namespace hostcheck
