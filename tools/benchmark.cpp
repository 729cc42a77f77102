// Prints how fast the chip and the processor run, as ratios to real time (seconds of audio made per
// second of wall time, on one core). Not a test: the figures depend on the machine.

#include "editor/KelvonFMEditor.h"
#include "processor/KelvonFMProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Six keyed channels with vibrato and tremolo running, feedback, and an SSG-EG operator: every
// path of the per-sample work is taken.
void writeBusyPatch(ym2612_chip& chip)
{
    ym2612_write(chip, 0, 0x22, 0x08 | 7);
    for (int port = 0; port < 2; ++port)
    {
        for (int c = 0; c < 3; ++c)
        {
            ym2612_write(chip, port, 0xB0 + c, 7 << 3 | (c + port * 3));
            ym2612_write(chip, port, 0xB4 + c, 0xC0 | 3 << 4 | 7);
            for (int slot = 0; slot < 4; ++slot)
            {
                const int r = slot * 4 + c;
                ym2612_write(chip, port, 0x30 + r, 0x10 * (slot + 1) | (slot + 1));
                ym2612_write(chip, port, 0x40 + r, slot == 3 ? 0 : 20);
                ym2612_write(chip, port, 0x50 + r, 0x40 | 28);
                ym2612_write(chip, port, 0x60 + r, 0x80 | 10);
                ym2612_write(chip, port, 0x70 + r, 5);
                ym2612_write(chip, port, 0x80 + r, 0x36);
                ym2612_write(chip, port, 0x90 + r, slot == 1 ? 0x0A : 0);
            }
            ym2612_write(chip, port, 0xA4 + c, 4 << 3 | 4);
            ym2612_write(chip, port, 0xA0 + c, 0x3B + 16 * c);
            ym2612_write(chip, 0, 0x28, 0xF0 | (c + port * 4));
        }
    }
}

// Shared machines are noisy: every figure is measured several times and the best and the median
// are printed.
struct Figure
{
    double best = 0.0;
    double median = 0.0;
};

template <typename Trial> Figure measure(int trials, Trial&& trial)
{
    std::vector<double> ratios;
    for (int t = 0; t < trials; ++t)
        ratios.push_back(trial());
    std::sort(ratios.begin(), ratios.end());
    return {ratios.back(), ratios[ratios.size() / 2]};
}

void print(const char* what, const Figure& f)
{
    std::printf("  %-34s best %7.1f x real time, median %7.1f\n", what, f.best, f.median);
}

double chipRatio(double chipSeconds)
{
    ym2612_chip chip;
    ym2612_reset(chip);
    writeBusyPatch(chip);

    const auto samples = static_cast<long>(chipSeconds * YM_CHIP_RATE);
    float l = 0.0f, r = 0.0f;
    volatile float sink = 0.0f;
    const auto start = Clock::now();
    for (long i = 0; i < samples; ++i)
    {
        chipSample(chip, l, r);
        sink = l;
    }
    const double wall = secondsSince(start);
    (void)sink;
    return chipSeconds / wall;
}

// Six voices playing a pattern through processBlock: chords of six notes retriggered and
// released every eighth of a second, pitch bends, and a program change every two seconds.
double fullPathRatio(double audioSeconds, double rate, int blockSize)
{
    KelvonFMProcessor processor;
    processor.setCurrentProgram(20);
    processor.prepareToPlay(rate, blockSize);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    const auto blocks = static_cast<long>(audioSeconds * rate / blockSize);
    const long eighth = static_cast<long>(rate / 8.0);
    long sample = 0;
    int step = 0;
    const auto start = Clock::now();
    for (long b = 0; b < blocks; ++b, sample += blockSize)
    {
        midi.clear();
        const long next = (sample / eighth + 1) * eighth;
        if (next < sample + blockSize)
        {
            const int pos = static_cast<int>(next - sample);
            const int root = 36 + (step * 5) % 24;
            for (int v = 0; v < 6; ++v)
                midi.addEvent(juce::MidiMessage::noteOff(1, root + 12 * (v % 3) + (v / 3) * 7 - 5), pos);
            for (int v = 0; v < 6; ++v)
                midi.addEvent(juce::MidiMessage::noteOn(1, root + 12 * (v % 3) + (v / 3) * 7, (juce::uint8)100), pos);
            midi.addEvent(juce::MidiMessage::pitchWheel(1, 8192 + ((step * 1500) % 6000) - 3000), pos);
            if (step % 16 == 15)
                midi.addEvent(juce::MidiMessage::programChange(1, (step / 16) % 46), pos);
            ++step;
        }
        processor.processBlock(buffer, midi);
    }
    const double wall = secondsSince(start);
    return static_cast<double>(blocks) * blockSize / rate / wall;
}

double processBlockRatio(double audioSeconds, double rate, int blockSize)
{
    KelvonFMProcessor processor;
    processor.prepareToPlay(rate, blockSize);
    writeBusyPatch(processor.chip);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    const auto blocks = static_cast<long>(audioSeconds * rate / blockSize);
    const auto start = Clock::now();
    for (long b = 0; b < blocks; ++b)
        processor.processBlock(buffer, midi);
    const double wall = secondsSince(start);
    return static_cast<double>(blocks) * blockSize / rate / wall;
}
// One tick of the editor's 50 ms poll and the repaint it causes, rendered in software into an
// image of the window: the parts the poll marks dirty (the four envelope screens, the register
// screen and the algorithm selector) are painted with everything under them. Returns ms per tick.
double editorTickMilliseconds(int ticks, bool wholeWindow)
{
    KelvonFMProcessor processor;
    processor.prepareToPlay(48000.0, 256);
    KelvonFMEditor editor(processor);
    juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());

    juce::RectangleList<int> dirty;
    for (auto& panel : editor.ops)
        dirty.add(panel.envelope->getBounds());
    dirty.add(editor.registerView->getBounds());
    dirty.add(editor.algorithmSelector->getBounds());
    if (wholeWindow)
        dirty = juce::RectangleList<int>(editor.getLocalBounds());

    const auto start = Clock::now();
    for (int t = 0; t < ticks; ++t)
    {
        editor.timerCallback();
        juce::Graphics g(image);
        g.reduceClipRegion(dirty);
        editor.paintEntireComponent(g, true);
    }
    return secondsSince(start) * 1000.0 / ticks;
}
} // namespace

// Optional arguments pick sections: chip, processor, editor (default: all).
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    constexpr int trials = 5;

    const auto wants = [&](const char* section)
    {
        if (argc < 2)
            return true;
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], section) == 0)
                return true;
        return false;
    };

    std::printf("ZevarAver FM benchmark: seconds of audio per second of wall time, one core, %d trials\n", trials);
    if (wants("chip"))
        print("chip (6 channels, busy patch, LFO)", measure(trials, [] { return chipRatio(20.0); }));
    if (wants("processor"))
    {
        print("processBlock (48 kHz, blocks of 256)",
              measure(trials, [] { return processBlockRatio(20.0, 48000.0, 256); }));
        print("full path (6 voices of MIDI, 48k/256)",
              measure(trials, [] { return fullPathRatio(20.0, 48000.0, 256); }));
    }
    if (wants("editor"))
    {
        retro::BootScreen::alreadyShown = true; // measure the editor, not its greeting
        std::printf("editor at 1200 x 780, software rendering\n");
        const auto tick = measure(trials, [] { return 1.0 / editorTickMilliseconds(100, false); });
        const auto full = measure(trials, [] { return 1.0 / editorTickMilliseconds(20, true); });
        std::printf("  poll + repaint of the live views: %6.2f ms per tick, %5.1f %% of one core at 20 ticks/s\n",
                    1.0 / tick.median, 2.0 / tick.median);
        std::printf("  whole window repaint (reference): %6.2f ms\n", 1.0 / full.median);
    }
    return 0;
}
