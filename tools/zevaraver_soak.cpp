// zevaraver-soak: hours of music in minutes, offline, through the processor, checking what a long
// session on stage would show: every sample finite and within the chip's range, no denormals, memory
// flat, the voice table consistent. One line per simulated hour; the first fault ends the run with
// the seed that reproduces it.

#include "processor/KelvonFMProcessor.h"
#include "processor/OfflineRender.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <set>
#include <unistd.h>

namespace
{
const char* const usage = "usage: zevaraver-soak [--hours H] [--seed S]\n"
                          "\n"
                          "  --hours H  simulated hours of music, 0.01..1000 (default 1)\n"
                          "  --seed S   the random sequence to play (default: from the clock); a fault names it\n";

// Six channels of at most 260 (the ladder's step included) over the mix's 1536.
constexpr double chipPeak = 6.0 * 260.0 / 1536.0;
constexpr double sampleRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 384000};
constexpr int maxBlock = 8192;

double residentMiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Fault
{
    std::string what;
};

class Soak
{
public:
    explicit Soak(uint64_t seed_)
        : seed(seed_)
        , random(seed_)
    {
        for (auto* p : processor.getParameters())
            parameters.push_back(dynamic_cast<juce::RangedAudioParameter*>(p));
        processor.getStateInformation(savedState);
    }

    // Plays until `seconds` of simulated time have passed in all.
    void playUntil(double seconds)
    {
        while (simulated < seconds)
        {
            if (samplesLeftAtRate <= 0)
                changeRate();
            stretch->next();
        }
    }

    double simulatedSeconds() const { return simulated; }
    float peak = 0.0f;
    uint64_t blocks = 0, events = 0;

private:
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random) < p; }

    // Mostly the sizes hosts use, with the extremes among them.
    int blockSize()
    {
        switch (uniform(0, 9))
        {
            case 0:
                return uniform(1, 16);
            case 1:
                return maxBlock;
            case 2:
                return uniform(1, maxBlock);
            default:
                return 1 << uniform(5, 11);
        }
    }

    void changeRate()
    {
        processor.releaseResources();
        rate = sampleRates[uniform(0, static_cast<int>(std::size(sampleRates)) - 1)];
        processor.setRateAndBufferSizeDetails(rate, maxBlock);
        processor.prepareToPlay(rate, maxBlock);
        held.clear(); // a re-prepared processor starts silent, as a host's transport restart does
        samplesLeftAtRate = static_cast<int64_t>(rate * uniform(20, 600)); // 20 s to 10 minutes
        gainBound = lastTarget = gainNow(); // a prepared processor starts at its target gain
        sinceGainChange = 0;
        stretch.emplace(processor, stretchAtRate());
    }

    // The blocks played at one rate, taken a block at a time by playUntil.
    offline::Plan stretchAtRate()
    {
        offline::Plan plan;
        plan.totalSamples = samplesLeftAtRate;
        plan.blockSize = [this](int64_t) { return blockSize(); };
        plan.beforeBlock = [this](int64_t)
        {
            hostChanges();
            followGain();
        };
        plan.midi = [this](int64_t, int n, juce::MidiBuffer& midi)
        {
            makeEvents(midi, n);
            followKeyboard(midi);
        };
        plan.afterBlock = [this](const juce::AudioBuffer<float>& buffer, int64_t, int n)
        {
            sinceGainChange += n;
            ++blocks;
            check(buffer, n);
            samplesLeftAtRate -= n;
            simulated += n / rate;
        };
        return plan;
    }

    float gainNow() const { return juce::Decibels::decibelsToGain(processor.p("gain")); }

    void addNote(juce::MidiBuffer& midi, int position, int note, bool on)
    {
        if (on)
            midi.addEvent(juce::MidiMessage::noteOn(uniform(1, 16), note, static_cast<juce::uint8>(uniform(1, 127))),
                          position);
        else
            midi.addEvent(juce::MidiMessage::noteOff(uniform(1, 16), note), position);
        ++events;
    }

    // What a musician and a sequencer do, at a pace of a few events a second.
    void makeEvents(juce::MidiBuffer& midi, int n)
    {
        const double expected = 6.0 * n / rate;
        int count = static_cast<int>(expected) + (chance(expected - std::floor(expected)) ? 1 : 0);
        while (count-- > 0)
        {
            const int at = uniform(0, n - 1);
            switch (uniform(0, 19))
            {
                case 0: // a chord, often more notes than voices
                {
                    const int root = uniform(24, 96);
                    for (int k = 0, size = uniform(3, 9); k < size; ++k)
                        addNote(midi, at, juce::jlimit(0, 127, root + 3 * k + uniform(0, 1)), true);
                    break;
                }
                case 1: // fast repeats of one note
                {
                    const int note = uniform(0, 127);
                    for (int k = 0; k < 8; ++k)
                        addNote(midi, std::min(n - 1, at + k), note, k % 2 == 0);
                    break;
                }
                case 2: // bends, at the extremes half the time
                {
                    const int value = chance(0.5) ? (chance(0.5) ? 0 : 16383) : uniform(0, 16383);
                    midi.addEvent(juce::MidiMessage::pitchWheel(1, value), at);
                    ++events;
                    break;
                }
                case 3:
                    midi.addEvent(juce::MidiMessage::programChange(1, uniform(0, 127)), at);
                    ++events;
                    break;
                case 4:
                    if (chance(0.2))
                    {
                        midi.addEvent(juce::MidiMessage::allNotesOff(1), at);
                        ++events;
                    }
                    break;
                default:
                    if (!held.empty() && chance(0.55))
                    {
                        auto it = held.begin();
                        std::advance(it, uniform(0, static_cast<int>(held.size()) - 1));
                        addNote(midi, at, *it, false);
                    }
                    else
                        addNote(midi, at, uniform(0, 127), true);
                    break;
            }
        }
    }

    // Between blocks, as a host's message thread would: automation across every parameter's range,
    // saved states restored in the middle of notes.
    void hostChanges()
    {
        if (chance(0.05))
        {
            auto* p = parameters[static_cast<size_t>(uniform(0, static_cast<int>(parameters.size()) - 1))];
            const float v = chance(0.3) ? static_cast<float>(uniform(0, 1))
                                        : std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
            p->beginChangeGesture();
            p->setValueNotifyingHost(v);
            p->endChangeGesture();
        }
        if (chance(0.001))
            processor.getStateInformation(savedState);
        if (chance(0.001))
            processor.setStateInformation(savedState.getData(), static_cast<int>(savedState.getSize()));
    }

    // The keyboard's notes as the processor meets them: in the buffer's order, by position.
    void followKeyboard(const juce::MidiBuffer& midi)
    {
        for (const auto event : midi)
        {
            const auto m = event.getMessage();
            if (m.isNoteOn())
                held.insert(m.getNoteNumber());
            else if (m.isNoteOff())
                held.erase(m.getNoteNumber());
            else if (m.isAllNotesOff() || m.isAllSoundOff())
                held.clear();
        }
    }

    // The output gain glides over 30 ms from wherever it was: until the glide is over, the output is
    // bounded by the louder of where it came from and where it goes.
    void followGain()
    {
        const float target = gainNow();
        if (!juce::exactlyEqual(target, lastTarget))
        {
            gainBound = std::max(gainBound, target);
            lastTarget = target;
            sinceGainChange = 0;
        }
        else if (static_cast<double>(sinceGainChange) > rate * 0.03)
            gainBound = target;
    }

    [[noreturn]] void fail(const std::string& what) const
    {
        const auto t = simulated;
        char when[64];
        std::snprintf(when, sizeof when, "%d:%02d:%06.3f", static_cast<int>(t / 3600), static_cast<int>(t / 60) % 60,
                      std::fmod(t, 60.0));
        throw Fault{"fault at simulated " + std::string(when) + " (block " + std::to_string(blocks) + ", " +
                    std::to_string(static_cast<int>(rate)) + " Hz): " + what + "; reproduce with --seed " +
                    std::to_string(seed)};
    }

    void check(const juce::AudioBuffer<float>& buffer, int n)
    {
        const double bound = chipPeak * gainBound * 1.0001;
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* x = buffer.getReadPointer(ch);
            for (int i = 0; i < n; ++i)
            {
                if (!std::isfinite(x[i]))
                    fail("sample " + std::to_string(i) + " is not finite");
                if (std::fpclassify(x[i]) == FP_SUBNORMAL)
                    fail("sample " + std::to_string(i) + " is a denormal");
                if (std::abs(x[i]) > bound)
                    fail("sample " + std::to_string(i) + " is " + std::to_string(x[i]) + ", beyond the chip's range " +
                         std::to_string(bound));
                peak = std::max(peak, std::abs(x[i]) / gainBound);
            }
        }

        // Each voice holds at most one note, a note held by one voice at most, and only notes the
        // keyboard still holds; every voice's age is younger than the clock. The keyboard's notes are
        // tracked whatever their channel, as Poly mode plays them; Console mode (the Mode parameter is
        // automated too) keeps a note per channel, so it is checked for range only.
        const bool poly = processor.engineView().mode() == engine::Mode::poly;
        std::set<int> sounding;
        for (const auto& v : processor.engineView().part(0).voices)
        {
            if (!poly)
            {
                if (v.note < -1 || v.note > 127)
                    fail("a voice holds note " + std::to_string(v.note));
                continue;
            }
            if (v.note < -1 || v.note > 127)
                fail("a voice holds note " + std::to_string(v.note));
            if (v.note >= 0 && !sounding.insert(v.note).second)
                fail("note " + std::to_string(v.note) + " is held by two voices");
            if (v.note >= 0 && held.count(v.note) == 0)
                fail("a voice holds note " + std::to_string(v.note) + " that was released");
            if (static_cast<uint32_t>(processor.engineView().part(0).voiceClock - v.stamp) > 0x80000000u)
                fail("a voice's stamp is ahead of the voice clock");
        }
    }

    const uint64_t seed;
    std::mt19937_64 random;
    KelvonFMProcessor processor;
    std::vector<juce::RangedAudioParameter*> parameters;
    juce::MemoryBlock savedState;
    std::set<int> held;
    double rate = 48000.0;
    double simulated = 0.0;
    int64_t samplesLeftAtRate = 0;
    float gainBound = 1.0f, lastTarget = 1.0f;
    int64_t sinceGainChange = 0;
    std::optional<offline::Renderer> stretch;
};
} // namespace

int main(int argc, char** argv)
{
    double hours = 1.0;
    uint64_t seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        char* end = nullptr;
        if (arg == "--hours" && i + 1 < argc)
        {
            hours = std::strtod(argv[++i], &end);
            if (*end != '\0' || !(hours >= 0.01 && hours <= 1000.0))
                return std::fprintf(stderr, "zevaraver-soak: --hours needs 0.01..1000\n"), 2;
        }
        else if (arg == "--seed" && i + 1 < argc)
        {
            seed = std::strtoull(argv[++i], &end, 10);
            if (*end != '\0')
                return std::fprintf(stderr, "zevaraver-soak: --seed needs a whole number\n"), 2;
        }
        else
        {
            std::fputs(usage, arg == "--help" || arg == "-h" ? stdout : stderr);
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::printf("seed %llu, %.2f simulated hours\n", static_cast<unsigned long long>(seed), hours);
    std::fflush(stdout);

    try
    {
        Soak soak(seed);
        const auto started = std::chrono::steady_clock::now();
        double warmResident = 0.0, peakResident = 0.0;
        for (int hour = 1; soak.simulatedSeconds() < hours * 3600.0; ++hour)
        {
            soak.playUntil(std::min(hour * 3600.0, hours * 3600.0));
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const double resident = residentMiB();
            peakResident = std::max(peakResident, resident);
            if (hour == 1)
                warmResident = resident;
            std::printf("hour %d: %.0f s simulated in %.0f s (%.0fx real time), %llu blocks, %llu events, "
                        "peak %.3f of the chip's range, resident %.1f MiB\n",
                        hour, soak.simulatedSeconds(), wall, soak.simulatedSeconds() / wall,
                        static_cast<unsigned long long>(soak.blocks), static_cast<unsigned long long>(soak.events),
                        soak.peak / chipPeak, resident);
            std::fflush(stdout);
            // After the first hour everything the processor needs is allocated: growth past that is a leak.
            if (hour > 1 && resident > warmResident + 8.0)
                throw Fault{"resident memory grew from " + std::to_string(warmResident) + " to " +
                            std::to_string(resident) + " MiB; reproduce with --seed " + std::to_string(seed)};
        }
        std::printf("passed: %.2f simulated hours, peak resident %.1f MiB\n", soak.simulatedSeconds() / 3600.0,
                    peakResident);
        return 0;
    }
    catch (const Fault& fault)
    {
        std::printf("zevaraver-soak: %s\n", fault.what.c_str());
        return 1;
    }
}
