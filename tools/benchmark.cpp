// Prints how fast the chip and the processor run, as ratios to real time (seconds of audio made per
// second of wall time, on one core). Not a test: the figures depend on the machine.

#include "editor/KelvonFMEditor.h"
#include "processor/KelvonFMProcessor.h"
#include "processor/OfflineRender.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace juce::detail
{
// The framework's own step of its message loop, as its test code runs it.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Six keyed channels with vibrato and tremolo running, feedback, and an SSG-EG operator: every
// path of the per-sample work is taken.
template <typename Write> void writeBusyPatch(Write&& write)
{
    write(0, 0x22, 0x08 | 7);
    for (int port = 0; port < 2; ++port)
    {
        for (int c = 0; c < 3; ++c)
        {
            write(port, 0xB0 + c, 7 << 3 | (c + port * 3));
            write(port, 0xB4 + c, 0xC0 | 3 << 4 | 7);
            for (int slot = 0; slot < 4; ++slot)
            {
                const int r = slot * 4 + c;
                write(port, 0x30 + r, 0x10 * (slot + 1) | (slot + 1));
                write(port, 0x40 + r, slot == 3 ? 0 : 20);
                write(port, 0x50 + r, 0x40 | 28);
                write(port, 0x60 + r, 0x80 | 10);
                write(port, 0x70 + r, 5);
                write(port, 0x80 + r, 0x36);
                write(port, 0x90 + r, slot == 1 ? 0x0A : 0);
            }
            write(port, 0xA4 + c, 4 << 3 | 4);
            write(port, 0xA0 + c, 0x3B + 16 * c);
            write(0, 0x28, 0xF0 | (c + port * 4));
        }
    }
}

// Shared machines are noisy: every figure is measured several times and the best and the median
// are kept.
struct Figure
{
    double best = 0.0;
    double median = 0.0;
};

// Higher is better for every trial given here (ratios, or ticks per millisecond).
template <typename Trial> Figure measure(int trials, Trial&& trial)
{
    std::vector<double> values;
    for (int t = 0; t < trials; ++t)
        values.push_back(trial());
    std::sort(values.begin(), values.end());
    return {values.back(), values[values.size() / 2]};
}

// The chip as the processor drives it: runs of 256 samples (or one sample a call).
double chipRatio(double chipSeconds, int run)
{
    ym2612_chip chip;
    ym2612_reset(chip);
    writeBusyPatch([&chip](int port, int reg, int value) { ym2612_write(chip, port, reg, value); });

    const auto samples = static_cast<long>(chipSeconds * YM_CHIP_RATE);
    std::vector<float> left(static_cast<size_t>(run)), right(static_cast<size_t>(run));
    volatile float sink = 0.0f;
    const auto start = Clock::now();
    for (long i = 0; i < samples; i += run)
    {
        chipRender(chip, left.data(), right.data(), run);
        sink = left[0];
    }
    const double wall = secondsSince(start);
    (void)sink;
    return chipSeconds / wall;
}

// Six voices playing a pattern: chords of six notes retriggered and released every eighth of a
// second, pitch bends, and a program change every two seconds. Its own count of samples goes on
// from one render to the next.
struct Performance
{
    // In Console mode voice v is part v + 1's, on its own MIDI channel, bent and changed there.
    explicit Performance(double hostRate, bool consoleParts = false)
        : eighth(static_cast<long>(hostRate / 8.0))
        , console(consoleParts)
    {
    }

    // The events of the next block, into an empty buffer; fits a plan's midi callback.
    void nextBlock(juce::MidiBuffer& midi, int blockSize)
    {
        const long next = (sample / eighth + 1) * eighth;
        if (next < sample + blockSize)
        {
            const int pos = static_cast<int>(next - sample);
            const int root = 36 + (step * 5) % 24;
            const auto channelOf = [this](int v) { return console ? v + 1 : 1; };
            for (int v = 0; v < 6; ++v)
                midi.addEvent(juce::MidiMessage::noteOff(channelOf(v), root + 12 * (v % 3) + (v / 3) * 7 - 5), pos);
            for (int v = 0; v < 6; ++v)
                midi.addEvent(
                    juce::MidiMessage::noteOn(channelOf(v), root + 12 * (v % 3) + (v / 3) * 7, (juce::uint8)100), pos);
            for (int v = 0; v < (console ? 6 : 1); ++v)
            {
                midi.addEvent(juce::MidiMessage::pitchWheel(channelOf(v), 8192 + ((step * 1500) % 6000) - 3000), pos);
                if (step % 16 == 15)
                    midi.addEvent(
                        juce::MidiMessage::programChange(channelOf(v), (step / 16 + 7 * v) % factory::numPresets), pos);
            }
            ++step;
        }
        sample += blockSize;
    }

    long eighth;
    bool console;
    long sample = 0;
    int step = 0;
};

// A render of totalSamples in blocks of blockSize with the performance's events.
offline::Plan playing(Performance& performance, int64_t totalSamples, int blockSize)
{
    offline::Plan plan;
    plan.totalSamples = totalSamples;
    plan.blockSize = [blockSize](int64_t) { return blockSize; };
    plan.midi = [&performance](int64_t, int n, juce::MidiBuffer& midi) { performance.nextBlock(midi, n); };
    return plan;
}

// count instances, each playing the pattern, rendering in turn one block each: seconds of audio
// every instance made per second of wall time.
double instancesRatio(int count, double audioSeconds, double rate, int blockSize)
{
    const auto blocks = static_cast<long>(audioSeconds * rate / blockSize);
    struct Instance
    {
        Instance(double r, int64_t samples, int size)
            : performance(r)
            , renderer(processor, playing(performance, samples, size))
        {
        }
        KelvonFMProcessor processor;
        Performance performance;
        offline::Renderer renderer;
    };
    std::vector<std::unique_ptr<Instance>> instances;
    for (int i = 0; i < count; ++i)
    {
        instances.push_back(std::make_unique<Instance>(rate, blocks * blockSize, blockSize));
        instances.back()->processor.setCurrentProgram(20);
        instances.back()->processor.prepareToPlay(rate, blockSize);
    }

    const auto start = Clock::now();
    for (long b = 0; b < blocks; ++b)
        for (auto& instance : instances)
            instance->renderer.next();
    const double wall = secondsSince(start);
    return static_cast<double>(blocks) * blockSize / rate / wall;
}

double fullPathRatio(double audioSeconds, double rate, int blockSize)
{
    return instancesRatio(1, audioSeconds, rate, blockSize);
}

// The same six voices as six parts of Console mode, each with a program of its own. With drums, part
// 6 plays the kit through the DAC instead: a hit every sixteenth, up to four slots at once.
double consoleRatio(double audioSeconds, double rate, int blockSize, bool drums = false)
{
    KelvonFMProcessor processor;
    auto* mode = processor.parameterState.getParameter(params::modeId);
    mode->setValueNotifyingHost(mode->convertTo0to1(1.0f));
    processor.requestDrumPart(drums);
    processor.prepareToPlay(rate, blockSize);
    Performance performance(rate, true);
    const auto blocks = static_cast<long>(audioSeconds * rate / blockSize);
    auto plan = playing(performance, blocks * blockSize, blockSize);
    if (drums)
        plan.midi =
            [&performance, sixteenth = static_cast<int64_t>(rate / 16.0)](int64_t start, int n, juce::MidiBuffer& midi)
        {
            performance.nextBlock(midi, n);
            static constexpr int pattern[4][4] = {{36, 42, 49, 0}, {42, 0, 0, 0}, {38, 42, 46, 45}, {42, 47, 0, 0}};
            const int64_t next = (start + sixteenth - 1) / sixteenth * sixteenth;
            if (next < start + n)
                for (const int key : pattern[(next / sixteenth) % 4])
                    if (key != 0)
                        midi.addEvent(juce::MidiMessage::noteOn(6, key, (juce::uint8)110),
                                      static_cast<int>(next - start));
        };
    offline::Renderer renderer(processor, std::move(plan));
    const auto start = Clock::now();
    while (renderer.next())
    {
    }
    const double wall = secondsSince(start);
    return static_cast<double>(blocks) * blockSize / rate / wall;
}

double processBlockRatio(double audioSeconds, double rate, int blockSize)
{
    KelvonFMProcessor processor;
    processor.prepareToPlay(rate, blockSize);
    writeBusyPatch([&processor](int port, int reg, int value) { processor.writeRegister(port, reg, value); });

    const auto blocks = static_cast<long>(audioSeconds * rate / blockSize);
    offline::Plan plan;
    plan.totalSamples = blocks * blockSize;
    plan.blockSize = [blockSize](int64_t) { return blockSize; };
    const auto start = Clock::now();
    offline::render(processor, std::move(plan));
    const double wall = secondsSince(start);
    return static_cast<double>(blocks) * blockSize / rate / wall;
}

// The editor while six notes play: each tick is the 50 ms poll and the repaint it asks for
// (lastPollRepaint), rendered in software into an image of the window with everything under it.
// Between ticks the processor renders 50 ms of audio (not timed), so the views see a running chip.
// With wholeWindow, every tick repaints the whole window instead. Returns ticks per millisecond.
double editorTicksPerMillisecond(int ticks, bool wholeWindow)
{
    KelvonFMProcessor processor;
    processor.setCurrentProgram(20);
    processor.prepareToPlay(48000.0, 256);
    KelvonFMEditor editor(processor);
    juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());

    Performance performance(48000.0);
    constexpr int fiftyMilliseconds = 48000 / 20 / 256 * 256; // in whole blocks of 256
    const auto playFiftyMilliseconds = [&]
    { offline::render(processor, playing(performance, fiftyMilliseconds, 256)); };
    const auto paint = [&](const juce::RectangleList<int>& dirty)
    {
        if (dirty.isEmpty())
            return;
        juce::Graphics g(image);
        g.reduceClipRegion(dirty);
        editor.paintEntireComponent(g, true);
    };

    paint(juce::RectangleList<int>(editor.getLocalBounds()));
    double timed = 0.0;
    for (int t = 0; t < ticks; ++t)
    {
        playFiftyMilliseconds();
        const auto start = Clock::now();
        editor.timerCallback();
        paint(wholeWindow ? juce::RectangleList<int>(editor.getLocalBounds()) : editor.lastPollRepaint);
        timed += secondsSince(start);
    }
    return ticks / (timed * 1000.0);
}

// The longest blocks at 48 kHz / 256 with the editor open, those that carry a MIDI program change
// against the ordinary ones. The message loop runs between blocks, as it would beside the audio
// thread, so the editor and the listeners do what they do after a program change.
struct LongestBlocks
{
    double programChangeMs = 0.0, ordinaryMs = 0.0;
};

LongestBlocks longestBlocksWithTheEditorOpen(int blocks)
{
    KelvonFMProcessor processor;
    processor.prepareToPlay(48000.0, 256);
    KelvonFMEditor editor(processor);
    Performance performance(48000.0);
    LongestBlocks longest;
    offline::Plan plan;
    plan.totalSamples = static_cast<int64_t>(blocks) * 256;
    plan.blockSize = [](int64_t) { return 256; };
    bool programChange = false;
    Clock::time_point start;
    plan.midi = [&](int64_t at, int n, juce::MidiBuffer& midi)
    {
        performance.nextBlock(midi, n);
        const auto b = at / 256;
        programChange = b % 8 == 7;
        if (programChange)
            midi.addEvent(juce::MidiMessage::programChange(1, static_cast<int>(b / 8 % factory::numPresets)), 100);
        start = Clock::now(); // the events are the last thing before processBlock
    };
    plan.afterBlock = [&](const juce::AudioBuffer<float>&, int64_t, int)
    {
        const double ms = secondsSince(start) * 1000.0;
        auto& kept = programChange ? longest.programChangeMs : longest.ordinaryMs;
        kept = std::max(kept, ms);
        while (juce::detail::dispatchNextMessageOnSystemQueue(true))
        {
        }
    };
    offline::render(processor, std::move(plan));
    return longest;
}

struct Report
{
    bool json = false;
    std::vector<std::pair<std::string, double>> figures;

    void ratio(const char* key, const char* what, const Figure& f)
    {
        figures.emplace_back(std::string(key) + "_best", f.best);
        figures.emplace_back(std::string(key) + "_median", f.median);
        if (!json)
            std::printf("  %-40s best %7.1f x real time, median %7.1f\n", what, f.best, f.median);
    }

    void value(const char* key, double v) { figures.emplace_back(key, v); }

    void line(const char* text) const
    {
        if (!json)
            std::printf("%s\n", text);
    }

    void writeJson() const
    {
        std::printf("{\n");
        for (size_t i = 0; i < figures.size(); ++i)
            std::printf("  \"%s\": %.4f%s\n", figures[i].first.c_str(), figures[i].second,
                        i + 1 < figures.size() ? "," : "");
        std::printf("}\n");
    }
};
} // namespace

// Optional arguments pick sections: chip, processor, instances, editor (default: all); --json prints
// the figures as one JSON object instead of the text. The editor section needs a display (xvfb-run -a).
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    constexpr int trials = 5;
    constexpr int instanceCount = 32;

    Report report;
    std::vector<std::string> sections;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--json") == 0)
            report.json = true;
        else
            sections.emplace_back(argv[i]);
    }
    const auto wants = [&](const char* section)
    { return sections.empty() || std::find(sections.begin(), sections.end(), section) != sections.end(); };

    char text[256];
    std::snprintf(text, sizeof(text),
                  "ZevarAver FM benchmark: seconds of audio per second of wall time, one core, %d trials", trials);
    report.line(text);
    Figure chip;
    if (wants("chip"))
    {
        chip = measure(trials, [] { return chipRatio(20.0, 256); });
        report.ratio("chip", "chip (6 channels, busy patch, LFO)", chip);
        report.ratio("chip_one_sample_a_call", "chip, one sample a call",
                     measure(trials, [] { return chipRatio(20.0, 1); }));
    }
    if (wants("processor"))
    {
        report.ratio("process_block", "processBlock (48 kHz, blocks of 256)",
                     measure(trials, [] { return processBlockRatio(20.0, 48000.0, 256); }));
        report.ratio("full_path", "full path (6 voices of MIDI, 48k/256)",
                     measure(trials, [] { return fullPathRatio(20.0, 48000.0, 256); }));
        const auto fm = measure(trials, [] { return consoleRatio(20.0, 48000.0, 256); });
        report.ratio("console", "Console mode (6 parts of MIDI, 48k/256)", fm);
        const auto kit = measure(trials, [] { return consoleRatio(20.0, 48000.0, 256, true); });
        report.ratio("console_drums", "Console mode, part 6 a busy DAC kit (48k/256)", kit);
        // Time per second of audio, drums against FM: what the kit adds to a render.
        const double added = 100.0 * (fm.best / kit.best - 1.0);
        report.value("console_drums_added_percent", added);
        std::snprintf(text, sizeof(text), "  the kit adds %.1f %% to a Console render (best against best)", added);
        report.line(text);
    }
    if (wants("instances"))
    {
        std::snprintf(text, sizeof(text), "%d instances rendering in turn, each 6 voices of MIDI at 48k/256",
                      instanceCount);
        report.line(text);
        report.ratio("instances_32", "together (every instance's audio)",
                     measure(trials, [] { return instancesRatio(instanceCount, 2.0, 48000.0, 256); }));
    }
    if (wants("editor"))
    {
        retro::BootScreen::alreadyShown = true; // measure the editor, not its greeting
        {
            report.line("editor at 1200 x 780 while six notes play, software rendering");
            const auto tick = measure(trials, [] { return editorTicksPerMillisecond(100, false); });
            const auto full = measure(trials, [] { return editorTicksPerMillisecond(20, true); });
            std::snprintf(text, sizeof(text),
                          "  poll + repaint of what changed:  %6.3f ms per tick (median %.3f), %5.2f %% of one core at "
                          "20 ticks/s",
                          1.0 / tick.best, 1.0 / tick.median, 2.0 / tick.best);
            report.line(text);
            std::snprintf(text, sizeof(text), "  whole window repaint (reference): %6.3f ms per tick (median %.3f)",
                          1.0 / full.best, 1.0 / full.median);
            report.line(text);
            report.value("editor_tick_ms_best", 1.0 / tick.best);
            report.value("editor_tick_ms_median", 1.0 / tick.median);
            report.value("editor_core_percent_best", 2.0 / tick.best);
            report.value("editor_whole_window_ms_best", 1.0 / full.best);
            report.value("editor_whole_window_ms_median", 1.0 / full.median);
        }
        {
            // The longest of each kind over all trials: a spike is what a musician hears.
            LongestBlocks longest;
            for (int t = 0; t < trials; ++t)
            {
                const auto trial = longestBlocksWithTheEditorOpen(2000);
                longest.programChangeMs = std::max(longest.programChangeMs, trial.programChangeMs);
                longest.ordinaryMs = std::max(longest.ordinaryMs, trial.ordinaryMs);
            }
            std::snprintf(text, sizeof(text),
                          "  longest block at 48k/256, editor open: with a program change %.3f ms, ordinary %.3f ms, "
                          "ratio %.2f (a block lasts 5.333 ms)",
                          longest.programChangeMs, longest.ordinaryMs, longest.programChangeMs / longest.ordinaryMs);
            report.line(text);
            report.value("program_change_block_ms_longest", longest.programChangeMs);
            report.value("ordinary_block_ms_longest", longest.ordinaryMs);
            report.value("program_change_block_ratio", longest.programChangeMs / longest.ordinaryMs);
        }
    }
    if (report.json)
        report.writeJson();
    return 0;
}
