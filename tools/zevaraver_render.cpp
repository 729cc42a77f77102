// zevaraver-render: plays a Standard MIDI File through the synthesiser offline, the way a host
// drives the plug-in, and writes the result as a 32-bit float WAV file and/or a VGM log of what the chip
// was told. It also plays VGM logs through the chip to a WAV file.

#include "files/files.h"
#include "midifile/midifile.h"
#include "processor/KelvonFMProcessor.h"
#include "processor/OfflineRender.h"
#include "processor/PatchMapping.h"
#include "processor/StateBlock.h"
#include "engine/KitSamples.h"
#include "engine/VgmPlayer.h"
#include "vgm/vgm.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace
{
// Printed only for --help; other argument errors just point to it. The ranges and defaults in this
// text are typed by hand, while the checks are in parseArguments and the defaults in Options or
// the render functions, so a change to one needs the other.
const char* const usage =
    "usage: zevaraver-render [--program N] [--rate HZ] [--block N] [--mono] [--gain DB]\n"
    "                        [--state FILE] [--patch FILE [--voice N]] [--tail SECONDS]\n"
    "                        [--console [--part N=FILE]... [--drums] [--kit FOLDER] [--slot NOTE=FILE]...]\n"
    "                        [--max-seconds N] [--vgm output.vgm]\n"
    "                        input.mid [output.wav]\n"
    "       zevaraver-render [--rate HZ] [--loops N] [--mono] [--gain DB] [--max-seconds N]\n"
    "                        input.vgm|input.vgz output.wav\n"
    "\n"
    "  --program N      factory program 0..45 (default 0)\n"
    "  --rate HZ        sample rate 8000..384000 (default 48000, 44100 for a VGM input)\n"
    "  --block N        block size 1..65536 (default 512)\n"
    "  --mono           one output channel instead of two\n"
    "  --gain DB        output gain -24..18 dB (default: the parameter's default)\n"
    "  --state FILE     restore a saved state (as the standalone saves it) before rendering\n"
    "  --patch FILE     play with the sound of a patch file (.tfi .vgi .dmp .y12 .opm .opni)\n"
    "  --voice N        the voice of a patch file that holds several (OPM), from 1 (default 1)\n"
    "  --console        Console mode: MIDI channel n plays part n (1-6), each its own sound; the\n"
    "                   parts start from the program (or state, or patch) and take their channels'\n"
    "                   program changes and controllers\n"
    "  --part N=FILE    with --console: part N (1-6) plays the sound of a patch file (--voice too)\n"
    "  --drums          with --console: part 6 plays the drum kit through the DAC from the start\n"
    "                   (as MIDI controller 78 on channel 6 does)\n"
    "  --kit FOLDER     with --console: the kit is the folder's WAV files, each named after the MIDI\n"
    "                   note that plays it, as in 36-kick.wav (16 at most); implies --drums\n"
    "  --slot NOTE=FILE with --console: the MIDI note (0-127) plays a WAV file, in its slot of the\n"
    "                   kit or a free one; implies --drums\n"
    "  --tail SECONDS   rendered after the last event, 0..600 (default 2)\n"
    "  --max-seconds N  longest render allowed, tail included, 1..1000000 (default 3600); a VGM\n"
    "                   input may hold 64 MiB (plain or inflated) for each hour it allows\n"
    "  --vgm FILE       also log every register write to the chip as a VGM file\n"
    "  --loops N        times a VGM input's loop is played, 1..1000, then a 2 s fade (default 2)\n";

// Both the highest value --max-seconds accepts and the point where the error messages stop
// suggesting a larger one, so the advice never names a value the parser would refuse.
constexpr double maxSecondsCeiling = 1000000.0;
// A double, because renderVgm multiplies it by a fractional number of hours. One hour gives
// 67108864 bytes.
constexpr double vgmBytesPerHour = 64.0 * 1024 * 1024;

// The command line after parsing, with paths still as typed and an empty path meaning not given.
// The optional fields keep "not given" apart from a given default: a restored state keeps its
// program unless --program is there, and the default rate depends on the kind of input.
struct Options
{
    std::optional<int> program;
    std::optional<double> rate;
    int block = 512;
    bool mono = false;
    std::optional<double> gain;
    juce::String state;
    juce::String patch;
    int voice = 1;
    bool console = false;
    std::vector<std::pair<int, juce::String>> parts; // --part N=FILE, N from 1
    bool drums = false;
    juce::String kitFolder;
    std::vector<std::pair<int, juce::String>> slots; // --slot NOTE=FILE
    double tail = 2.0;
    double maxSeconds = 3600.0;
    std::optional<int> loops;
    juce::String vgmOutput;
    juce::String input;
    juce::String output;
    juce::StringArray midiOnly; // options given that only a MIDI input uses
};

// A command line that cannot be used: main prints the message and exits with 2. An empty message
// is the request for help, which prints the usage text and exits with 0.
struct UsageError
{
    juce::String message;
};

// Whole-string numbers only: "12abc", "" and out-of-range values are errors, not 12 or 0.
double parseNumber(const juce::String& option, const juce::String& text, double lo, double hi, bool integer)
{
    const auto s = text.trim();
    char* end = nullptr;
    const auto utf8 = s.toStdString();
    const double v = std::strtod(utf8.c_str(), &end);
    // strtod also accepts "inf" and "nan". NaN has to be stopped here, since both comparisons of
    // the range check below are false for it. With integer set, 2.5 fails because its floor is 2,
    // while "1e3" passes as 1000.
    if (s.isEmpty() || end == nullptr || *end != '\0' || !std::isfinite(v) ||
        (integer && !juce::exactlyEqual(v, std::floor(v))))
        throw UsageError{option + " needs " + (integer ? "a whole number" : "a number") + ", not '" + text + "'"};
    if (v < lo || v > hi)
        throw UsageError{option + " must be between " + juce::String(lo) + " and " + juce::String(hi) + ", not " + s};
    return v;
}

// NUMBER=FILE, as --part and --slot take it.
std::pair<int, juce::String> numberAndFile(const juce::String& option, const char* what, const juce::String& given,
                                           double lo, double hi)
{
    // Only the first "=" splits, so a file name may hold one: "3=a=b.opm" is number 3 and file
    // "a=b.opm". With "=b.opm" the number is empty and parseNumber refuses it.
    const auto file = given.fromFirstOccurrenceOf("=", false, false);
    if (!given.contains("=") || file.isEmpty())
        throw UsageError{option + " needs " + what + "=FILE, not '" + given + "'"};
    const auto number = given.upToFirstOccurrenceOf("=", false, false);
    return {static_cast<int>(parseNumber(option, number, lo, hi, true)), file};
}

// Goes through the arguments once, left to right. A repeated option replaces its earlier value,
// except --part and --slot, which add to a list. Rules that join several options are checked after
// the loop, so their order on the command line does not matter.
Options parseArguments(int argc, char** argv)
{
    Options options;
    juce::StringArray positional;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg = juce::String::fromUTF8(argv[i]);
        // Takes the next argument and moves i past it, so a branch must call it exactly once.
        // Whatever follows is taken, even with a leading dash: that lets "--gain -6" work, and
        // makes "--state --mono" look for a file named "--mono".
        const auto value = [&]() -> juce::String
        {
            if (i + 1 >= argc)
                throw UsageError{arg + " needs a value"};
            return juce::String::fromUTF8(argv[++i]);
        };

        // Whether the input is MIDI or VGM is not known until the file is looked at, so the names
        // are only collected here and renderVgm refuses the first of them. A new option that only
        // MIDI uses has to be added to this test as well as to the chain below.
        if (arg == "--program" || arg == "--state" || arg == "--patch" || arg == "--voice" || arg == "--tail" ||
            arg == "--console" || arg == "--part" || arg == "--vgm" || arg == "--block" || arg == "--drums" ||
            arg == "--kit" || arg == "--slot")
            options.midiOnly.add(arg);

        if (arg == "--program")
            options.program = static_cast<int>(parseNumber(arg, value(), 0, factory::numPresets - 1, true));
        else if (arg == "--rate")
            options.rate = parseNumber(arg, value(), 8000, 384000, false);
        else if (arg == "--block")
            options.block = static_cast<int>(parseNumber(arg, value(), 1, 65536, true));
        else if (arg == "--mono")
            options.mono = true;
        else if (arg == "--gain")
            options.gain = parseNumber(arg, value(), -24, 18, false);
        else if (arg == "--state")
            options.state = value();
        else if (arg == "--patch")
            options.patch = value();
        else if (arg == "--console")
            options.console = true;
        else if (arg == "--part")
            options.parts.push_back(numberAndFile(arg, "N", value(), 1, 6));
        else if (arg == "--drums")
            options.drums = true;
        else if (arg == "--kit")
        {
            options.kitFolder = value();
            options.drums = true;
        }
        else if (arg == "--slot")
        {
            options.slots.push_back(numberAndFile(arg, "NOTE", value(), 0, 127));
            options.drums = true;
        }
        else if (arg == "--voice")
            options.voice = static_cast<int>(parseNumber(arg, value(), 1, 100000, true));
        else if (arg == "--tail")
            options.tail = parseNumber(arg, value(), 0, 600, false);
        else if (arg == "--max-seconds")
            options.maxSeconds = parseNumber(arg, value(), 1, maxSecondsCeiling, false);
        else if (arg == "--vgm")
            options.vgmOutput = value();
        else if (arg == "--loops")
            options.loops = static_cast<int>(parseNumber(arg, value(), 1, 1000, true));
        else if (arg == "--help" || arg == "-h")
            throw UsageError{};
        else if (arg.startsWith("--"))
            throw UsageError{"unknown option " + arg};
        else
            positional.add(arg);
    }
    if (!options.parts.empty() && !options.console)
        throw UsageError{"--part needs --console"};
    if (options.drums && !options.console)
        throw UsageError{"--drums, --kit and --slot need --console"};
    // A lone input is enough when a VGM log is asked for: output stays empty and renderMidi then
    // writes no WAV. A VGM input that comes this way is still refused, because --vgm is in
    // midiOnly.
    if (positional.size() == 1 && options.vgmOutput.isNotEmpty())
    {
        options.input = positional[0];
        return options;
    }
    if (positional.size() != 2)
        throw UsageError{"expected an input file (MIDI or VGM) and an output WAV file"};
    options.input = positional[0];
    options.output = positional[1];
    return options;
}

// A failure of the job itself, such as a file that is missing, unreadable, too long or not
// writable. main prints the message and exits with 1, apart from the 2 of a bad command line.
struct RenderError
{
    juce::String message;
};

// 3600, 2.5, 1000000: no exponent and no trailing zeros, as a user would type it.
juce::String plainNumber(double v)
{
    // The zeros go first and stop at the decimal point, and only then does the point go: 3600
    // becomes "3600.000", "3600." and "3600", keeping its own zeros. 2.5 becomes "2.500" and
    // "2.5".
    return juce::String(v, 3).trimCharactersAtEnd("0").trimCharactersAtEnd(".");
}

// Relative paths are taken from the current folder, as a shell user expects; getChildFile returns
// an absolute path as it is. Code here that opens a user's path goes through this, since
// juce::File itself wants absolute paths.
juce::File fileFromArgument(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

// Loads the file into memory or throws, so callers need no check of their own. The what text opens
// the error message and tells the user which of several files is meant.
juce::MemoryBlock readWholeFile(const juce::String& path, const char* what)
{
    const auto file = fileFromArgument(path);
    if (!file.existsAsFile())
        throw RenderError{juce::String(what) + " '" + path + "' does not exist or is not a file"};
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        throw RenderError{juce::String(what) + " '" + path + "' cannot be read"};
    return data;
}

// The channel messages in playing order, tempo map applied, and the time of the last event.
midifile::Song loadMidi(const juce::String& path)
{
    const auto data = readWholeFile(path, "MIDI file");
    auto result = midifile::read(static_cast<const uint8_t*>(data.getData()), data.getSize());
    if (!result.song)
        throw RenderError{"'" + path + "': " + juce::String::fromUTF8(result.error.c_str())};
    return std::move(*result.song);
}

// An interrupted render removes its temporary files (a WAV and a VGM log at most). The handler may only
// make async-signal-safe calls, so the paths are copied into fixed buffers beforehand.
constexpr int temporarySlots = 2;
char temporaryPaths[temporarySlots][4096];
// Nonzero while the path in the same slot may be deleted, zero while the slot is free. volatile
// sig_atomic_t is the type a signal handler can share with the code it interrupts, so this flag,
// not the path, decides whether a slot counts.
volatile std::sig_atomic_t temporaryRegistered[temporarySlots] = {};

// Runs in the middle of whatever the program was doing, so it calls only unlink and raise, both
// async-signal-safe. No allocation, stdio or JUCE call may be added. The raised signal stays
// blocked until this handler returns, and then takes the default action.
void removeTemporaryAndStop(int signalNumber)
{
    for (int i = 0; i < temporarySlots; ++i)
        if (temporaryRegistered[i] != 0)
            unlink(temporaryPaths[i]);
    // The handler was installed to run once: the default action now ends the process, so the
    // parent still sees it stopped by this signal.
    raise(signalNumber);
}

void installInterruptHandlers()
{
    for (const int signalNumber : {SIGINT, SIGTERM})
    {
        struct sigaction previous = {};
        // With a null new action, sigaction only reports the present one and changes nothing.
        sigaction(signalNumber, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN)
            continue; // started ignoring it (a background job of a script): keep ignoring it
        struct sigaction action = {};
        action.sa_handler = removeTemporaryAndStop;
        action.sa_flags = static_cast<int>(SA_RESETHAND);
        // Neither signal blocks the other, so a SIGTERM can arrive inside the SIGINT handler. Both
        // walk the same slots, and unlinking a path that is already gone just fails.
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
}

// Holds one slot of the interrupt handler's table for as long as a temporary file may need
// deleting. Copying is off because two owners would both clear the same slot.
class TemporaryRegistration
{
public:
    explicit TemporaryRegistration(const juce::File& file)
    {
        const auto path = file.getFullPathName().toStdString();
        for (int i = 0; i < temporarySlots && slot < 0; ++i)
            if (temporaryRegistered[i] == 0)
                slot = i;
        // The terminating zero needs room too: a path of 4095 bytes fits the 4096-byte buffer, one
        // of 4096 does not.
        if (slot < 0 || path.size() >= sizeof(temporaryPaths[0]))
        {
            slot = -1; // too long to hold: a signal would leave this one file behind
            return;
        }
        std::memcpy(temporaryPaths[slot], path.c_str(), path.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst); // the path is whole before the handler may use it
        temporaryRegistered[slot] = 1;
    }
    ~TemporaryRegistration() { forget(); }
    TemporaryRegistration(const TemporaryRegistration&) = delete;
    TemporaryRegistration& operator=(const TemporaryRegistration&) = delete;

    // Clears the flag only; the old path stays in the buffer and is ignored. The slot number is
    // kept, so after a commit the destructor clears the same flag again; nothing here registers
    // another file between the two.
    void forget()
    {
        if (slot >= 0)
            temporaryRegistered[slot] = 0;
    }

private:
    int slot = -1;
};

// Checks an output path before any work is done, so a typo costs nothing.
juce::File checkedOutput(const juce::String& path)
{
    const auto file = fileFromArgument(path);
    if (file.isDirectory())
        throw RenderError{"output '" + path + "' is a folder"};
    // The folder is not created for the user: a missing one is an error before rendering starts.
    if (!file.getParentDirectory().isDirectory())
        throw RenderError{"the folder of output '" + path + "' does not exist"};
    return file;
}

// A file being written beside its target, removed by an interrupt until it is moved into place.
class OutputFile
{
public:
    explicit OutputFile(const juce::String& path_)
        : path(path_)
        , target(checkedOutput(path_))
        , file(target.getFullPathName().toStdString())
        , registration(juce::File(file.temporaryPath()))
    {
        check();
    }

    // For writing the content. The results of writes may be ignored as long as check() follows,
    // because the replacement remembers that it failed.
    files::Replacement& replacement() { return file; }
    // Turns the failure the replacement has stored into a RenderError. It is called after opening,
    // after writing and when a WAV is completed, so that no incomplete file reaches commitAll.
    void check() const
    {
        if (file.failed())
            throw RenderError{juce::String::fromUTF8(file.error().c_str())};
    }
    juce::String fileName() const { return target.getFileName(); }

    // Moves several outputs into place once every one is complete, so a failure replaces none.
    static void commitAll(std::initializer_list<OutputFile*> outputs)
    {
        // A null entry is an output the user did not ask for, which lets renderMidi pass both of
        // its outputs without sorting out the cases.
        std::vector<files::Replacement*> replacements;
        for (auto* output : outputs)
            if (output != nullptr)
                replacements.push_back(&output->file);
        if (const auto error = files::commitAll(replacements); !error.empty())
            throw RenderError{juce::String::fromUTF8(error.c_str())};
        // Only after a successful commit: the temporary names are then no longer in use. If the
        // commit throws, the registrations stay until the objects are destroyed, so an interrupt
        // can still clean up.
        for (auto* output : outputs)
            if (output != nullptr)
                output->registration.forget();
    }

private:
    // Members are initialised in this order, and the constructor relies on it: the target is
    // checked before the replacement is made from it, and the replacement must exist before its
    // temporary path can be registered.
    juce::String path;
    juce::File target;
    files::Replacement file;
    TemporaryRegistration registration;
};

// The framework's WAV writer reports some writes (its header, rewritten at the end) to nobody: every
// write goes through the replacement, which keeps the first failure for the commit to find.
class ReplacementStream final : public juce::OutputStream
{
public:
    explicit ReplacementStream(files::Replacement& file_)
        : file(file_)
    {
    }
    // Nothing is buffered in this class, as write passes its bytes straight on, so there is
    // nothing to push out.
    void flush() override {}
    bool setPosition(juce::int64 position) override
    {
        // The WAV writer comes back to the start to rewrite its header, so seeking has to work. A
        // negative position is refused before the cast, which would turn -1 into a huge unsigned
        // offset.
        return position >= 0 && file.seek(static_cast<uint64_t>(position));
    }
    juce::int64 getPosition() override { return static_cast<juce::int64>(file.position()); }
    bool write(const void* data, size_t size) override { return file.write(data, size); }

private:
    files::Replacement& file;
};

// A 32-bit float WAV file, complete (header included) before it may replace anything.
class WavOutput
{
public:
    WavOutput(const juce::String& path, double rate, int channels)
        : output(path)
    {
        auto stream = std::make_unique<ReplacementStream>(output.replacement());
        juce::WavAudioFormat wav;
        // 32 bits per sample is IEEE float in the WAV writer. On success the writer owns the stream.
        writer.reset(wav.createWriterFor(stream.get(), rate, static_cast<unsigned>(channels), 32, {}, 0));
        if (writer == nullptr)
            throw RenderError{"cannot create a WAV writer for '" + path + "'"};
        // Only now, after the null check: when no writer is made the stream still belongs to this
        // unique_ptr, which deletes it as the exception leaves. Without the release, both owners
        // would delete it.
        stream.release();
        // Making the writer already writes a header, and a failure there shows only in the
        // replacement.
        output.check();
    }

    // Writes the first n samples of each channel. On failure the exception carries the
    // replacement's own error text, which says more than the writer's plain false.
    void write(const juce::AudioBuffer<float>& buffer, int n)
    {
        if (!writer->writeFromAudioSampleBuffer(buffer, 0, n))
            output.check();
    }

    // Writes the header with the final length; the file is then whole but not yet in place.
    OutputFile& complete()
    {
        // Destroying the writer is what rewrites the header with the real length, so it must come
        // before the check. The writer is null afterwards: write must not be called again.
        writer.reset();
        output.check();
        return output;
    }

    juce::String fileName() const { return output.fileName(); }

private:
    // Declared before the writer so that it is destroyed after it: the writer's destructor still
    // writes its header through the stream into this object's replacement, also when a render is
    // abandoned by an exception.
    OutputFile output;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

void restoreState(KelvonFMProcessor& processor, const juce::String& path)
{
    const auto data = readWholeFile(path, "state file");
    // Parsed here only to find out whether the data is a state with the right root type.
    // setStateInformation returns nothing, so a wrong file would otherwise go unreported.
    const auto xml = stateblock::parse(data.getData(), static_cast<int>(data.getSize()),
                                       processor.parameterState.state.getType().toString());
    if (xml == nullptr)
        throw RenderError{"'" + path + "' is not a saved ZevarAver FM state"};
    processor.setStateInformation(data.getData(), static_cast<int>(data.getSize()));
}

// Draws progress on stderr, so stdout stays free. On a terminal one line is redrawn with a
// carriage return; elsewhere separate lines are printed.
class Progress
{
public:
    explicit Progress(int64_t totalSamples)
        : total(totalSamples)
        , tty(isatty(STDERR_FILENO) != 0)
    {
    }

    // The threshold counts samples, 1440000 of them: 30 s at 48 kHz but 15 s at 96 kHz. It also
    // keeps a total of zero away from the division below.
    void update(int64_t done)
    {
        // Only long renders get a bar; on a pipe, one line per tenth.
        if (total < 30 * 48000)
            return;
        const int percent = static_cast<int>(100 * done / total);
        // The integer division comes first on purpose: 57 / 10 * 10 is 50, so on a pipe the value
        // changes once per tenth. lastShown starts at -1 so that 0 is printed too.
        const int shown = tty ? percent : percent / 10 * 10;
        if (shown == lastShown)
            return;
        lastShown = shown;
        constexpr int width = 40;
        // At 57 percent this is 40 * 57 / 100 = 22 marks, followed by 18 spaces. The precision in
        // the format cuts both from 40-character strings, so width must not grow beyond their
        // length.
        const int filled = width * percent / 100;
        std::fprintf(stderr, tty ? "\r[%.*s%.*s] %3d%%" : "[%.*s%.*s] %3d%%\n", filled,
                     "########################################", width - filled,
                     "                                        ", percent);
        if (tty && percent == 100)
            std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    int64_t total;
    bool tty;
    int lastShown = -1;
};

void checkLength(const Options& options, double renderSeconds)
{
    // A stray tempo or delta-time can stretch a song to days: that takes a long time and a lot of disk.
    if (renderSeconds > options.maxSeconds)
    {
        // Rounded up so that the suggested limit is enough: a render of 3600.4 s is told 3601,
        // where 3600 would be refused again.
        const double needed = std::ceil(renderSeconds);
        throw RenderError{"'" + options.input + "' would render " + juce::String(renderSeconds, 1) +
                          " s, more than the limit of " + plainNumber(options.maxSeconds) + " s; " +
                          (needed <= maxSecondsCeiling
                               ? "allow it with --max-seconds " + plainNumber(needed)
                               : "--max-seconds allows at most " + plainNumber(maxSecondsCeiling) + " s")};
    }
}

void reportRender(const juce::String& name, int64_t totalSamples, double rate, int channels, float peak,
                  double wallSeconds, double gainNow)
{
    const double seconds = static_cast<double>(totalSamples) / rate;
    // The floor of -120 dB gives a silent render a finite figure. The speed is printed as 0 when
    // no time was measured, which avoids a division by zero.
    std::fprintf(stderr, "%s: %.3f s, %d ch, %.0f Hz, peak %.1f dBFS, %.1fx real time\n", name.toRawUTF8(), seconds,
                 channels, rate, juce::Decibels::gainToDecibels(peak, -120.0f),
                 wallSeconds > 0.0 ? seconds / wallSeconds : 0.0);
    if (peak > 1.0f)
    {
        const double peakDecibels = juce::Decibels::gainToDecibels(static_cast<double>(peak));
        // --gain replaces the gain rather than adding to it, so the advice starts from the gain in
        // use: at 0 dB a peak of 2.0 is +6.02 dB, and the floor of -6.02 suggests -7. It stops at
        // -24, the lowest value the option takes.
        std::fprintf(stderr,
                     "warning: peak %+.1f dBFS is above full scale; the float WAV keeps it, but most tools clip it "
                     "on import: lower it with --gain %.0f\n",
                     peakDecibels, std::max(-24.0, std::floor(gainNow - peakDecibels)));
    }
}

// The steady clock does not jump when the system time is set, so the duration cannot come out
// negative.
double secondsSince(std::chrono::steady_clock::time_point started)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// A WAV file into the slot of a kit that a key plays, or the first empty slot.
void loadSlot(drums::Kit& kit, int key, const juce::File& file)
{
    const auto path = file.getFullPathName();
    int slot = -1;
    // A slot that already has the key comes first, so a key never gets a second slot. This is how
    // a --slot file replaces the folder's sample for the same note.
    for (int i = 0; i < drums::numSlots && slot < 0; ++i)
        if (kit.slots[(size_t)i].key == key)
            slot = i;
    // A free slot has neither a key nor a sample. One that holds a sample without a key is left
    // alone.
    for (int i = 0; i < drums::numSlots && slot < 0; ++i)
        if (kit.slots[(size_t)i].key < 0 && kit.slots[(size_t)i].sample.empty())
            slot = i;
    if (slot < 0)
        throw RenderError{"'" + path + "': the kit has no free slot (it holds " + juce::String(drums::numSlots) + ")"};
    // Read and decoded before the slot is touched, so a bad file throws with the kit unchanged.
    const auto data = readWholeFile(path, "WAV file");
    auto loaded = drums::loadSample(static_cast<const uint8_t*>(data.getData()), data.getSize());
    if (!loaded.ok)
        throw RenderError{"'" + path + "': " + juce::String::fromUTF8(loaded.error.c_str())};
    auto& s = kit.slots[(size_t)slot];
    s.key = key;
    // The part after the first hyphen: "36-kick.wav" is named "kick". Without a hyphen the name is
    // empty.
    s.name = file.getFileNameWithoutExtension().fromFirstOccurrenceOf("-", false, false).toStdString();
    s.sample = std::move(loaded.sample);
}

// The kit the options give: a folder's files make a kit of their own, --slot files go over it.
drums::Kit kitOf(const Options& options, drums::Kit kit)
{
    // Without a folder the kit passed in is the base, and the --slot files change just their own
    // notes.
    if (options.kitFolder.isNotEmpty())
    {
        const auto folder = fileFromArgument(options.kitFolder);
        if (!folder.isDirectory())
            throw RenderError{"kit folder '" + options.kitFolder + "' does not exist or is not a folder"};
        auto files = folder.findChildFiles(juce::File::findFiles, false, "*.wav;*.WAV");
        // The order in which a folder lists its files is up to the system. Sorting makes the
        // result repeatable: slots fill in name order, and of "36-a.wav" and "36-b.wav" the second
        // wins.
        files.sort();
        if (files.isEmpty())
            throw RenderError{"kit folder '" + options.kitFolder + "' holds no WAV file"};
        // Starts from an empty kit, so none of the processor's present samples mix with the
        // folder's.
        kit = {};
        for (const auto& file : files)
        {
            const auto name = file.getFileName();
            // Only the leading digits count, so "36-kick.wav" gives 36. A name without them, or
            // with a number such as 200, stops the render rather than being left out of the kit.
            const auto digits = name.initialSectionContainingOnly("0123456789");
            if (digits.isEmpty() || digits.getIntValue() > 127)
                throw RenderError{"'" + file.getFullPathName() +
                                  "': a kit file's name starts with the MIDI note that plays it, as in 36-kick.wav"};
            loadSlot(kit, digits.getIntValue(), file);
        }
    }
    // In command-line order, so the last --slot for a note is the one heard.
    for (const auto& [key, path] : options.slots)
        loadSlot(kit, key, fileFromArgument(path));
    return kit;
}

// A patch file's voice and the fields its format carries; warnings are printed, one line each.
std::pair<patches::Patch, patches::Fields> loadVoice(const juce::String& path, int voice)
{
    const auto loaded = patchmap::readFile(fileFromArgument(path));
    if (!loaded.error.empty())
        throw RenderError{juce::String(loaded.error)};
    for (const auto& warning : loaded.warnings)
        std::fprintf(stderr, "warning: '%s': %s\n", path.toRawUTF8(), warning.c_str());
    // Voices count from 1 and the parser refuses anything lower, so the index voice - 1 below
    // cannot be negative. A file with no voices is caught here too, since 1 is more than 0.
    if (voice > static_cast<int>(loaded.voices.size()))
        throw RenderError{"'" + path + "' holds " + juce::String((int)loaded.voices.size()) +
                          " voice(s); there is no voice " + juce::String(voice)};
    return {loaded.voices[(size_t)voice - 1], patches::fieldsOf(loaded.format)};
}

// Rejects an overlong song first, then sets up the sound, opens the outputs, prepares the
// processor and renders block by block. The sound is layered: state, program, patch, console parts
// and kit, then gain, each over what came before. Nothing replaces an existing file until the
// commit near the end.
int renderMidi(const Options& options)
{
    const auto song = loadMidi(options.input);
    const auto& events = song.events;
    const double renderSeconds = song.lengthSeconds + options.tail;
    checkLength(options, renderSeconds);
    const double rate = options.rate.value_or(48000.0);

    KelvonFMProcessor processor;
    const int channels = options.mono ? 1 : 2;
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add(options.mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    processor.setBusesLayout(layout);

    if (options.state.isNotEmpty())
        restoreState(processor, options.state);
    // A restored state keeps its own program unless --program is given as well, which then goes
    // over it. With neither, program 0 is the starting point.
    if (options.program.has_value() || options.state.isEmpty())
        processor.setCurrentProgram(options.program.value_or(0));
    // A file's sound over the program's: what the file does not carry keeps the program's value.
    if (options.patch.isNotEmpty())
    {
        const auto [sound, carried] = loadVoice(options.patch, options.voice);
        patchmap::applyToParameters(processor, sound, carried);
    }
    if (options.console)
    {
        auto* mode = processor.parameterState.getParameter(params::modeId);
        // A host sets parameters on a 0..1 scale, so the parameter's own value 1 is converted
        // first. The mode changes after the program, state and patch are in, so the parts start
        // from that sound.
        mode->setValueNotifyingHost(mode->convertTo0to1(1.0f));
        for (const auto& [part, path] : options.parts)
        {
            const auto [sound, carried] = loadVoice(path, options.voice);
            // Parts are numbered from 1 on the command line and from 0 in the processor.
            processor.setPartSound(part - 1, sound, carried);
        }
        if (options.kitFolder.isNotEmpty() || !options.slots.empty())
            processor.setKit(kitOf(options, processor.kit()));
        if (options.drums)
            processor.requestDrumPart(true);
    }
    // Last of the sound settings, so that --gain wins over a gain from the state or the program.
    if (options.gain.has_value())
    {
        auto* gain = processor.parameterState.getParameter("gain");
        gain->setValueNotifyingHost(gain->convertTo0to1(static_cast<float>(*options.gain)));
    }

    std::optional<WavOutput> wav;
    std::optional<OutputFile> vgmFile;
    if (options.output.isNotEmpty())
        wav.emplace(options.output, rate, channels);
    if (options.vgmOutput.isNotEmpty())
    {
        // Called only for its exceptions: the log is not opened until the render is over, and a
        // bad path should not have to wait for that.
        checkedOutput(options.vgmOutput);
        // From before the chip's reset, so the log holds every register the render sets up.
        processor.startVgmRecordingOffline();
    }

    // Every event is played, so at least the sample of the last one is rendered: with no tail the last
    // note-offs fall on the very end, and the log must still hold them.
    auto totalSamples = static_cast<int64_t>(std::floor(renderSeconds * rate));
    // For example, at 48000 Hz with no tail and the last event at 2.0 s, the length is 96000
    // samples, numbered 0 to 95999, while the event falls on 96000. The total becomes 96001 so
    // that it is played.
    if (!events.empty())
        totalSamples = std::max(totalSamples, static_cast<int64_t>(std::floor(events.back().seconds * rate)) + 1);
    processor.setRateAndBufferSizeDetails(rate, options.block);
    processor.prepareToPlay(rate, options.block);

    float peak = 0.0f;
    Progress progress(totalSamples);
    const auto started = std::chrono::steady_clock::now();

    offline::EventList timed;
    // Rounded down exactly as in the total above, so the last event's sample is always inside the
    // render.
    for (const auto& event : events)
        timed.add(static_cast<int64_t>(std::floor(event.seconds * rate)), event.bytes, event.size);
    // The callbacks hold references to the locals above (the events, the peak, the WAV and the
    // progress), so those must outlive the render call.
    offline::Plan plan;
    plan.totalSamples = totalSamples;
    plan.channels = channels;
    plan.blockSize = [&](int64_t) { return options.block; };
    plan.midi = [&](int64_t start, int n, juce::MidiBuffer& midi) { timed.fill(start, n, midi); };
    plan.afterBlock = [&](const juce::AudioBuffer<float>& buffer, int64_t start, int n)
    {
        processor.collectOfflineRecording(); // keeps the log's ring empty, so it never fills up
        for (int ch = 0; ch < channels; ++ch)
            peak = std::max(peak, buffer.getMagnitude(ch, 0, n));
        if (wav)
            wav->write(buffer, n);
        progress.update(start + n);
    };
    offline::render(processor, std::move(plan));

    if (options.vgmOutput.isNotEmpty())
    {
        const auto name = juce::File(options.input).getFileNameWithoutExtension();
        const auto recording = processor.endVgmRecordingNow(
            {name.toStdString(), processor.getProgramName(processor.getCurrentProgram()).toStdString(),
             juce::Time::getCurrentTime().formatted("%Y/%m/%d").toStdString()});
        // A log with a gap would play wrongly, so it counts as a failure. The exception leaves
        // before the commit, and files from an earlier run stay as they were.
        if (recording.bufferFilled || recording.file.empty())
            throw RenderError{"the VGM log of '" + options.input + "' could not be completed"};
        vgmFile.emplace(options.vgmOutput);
        // The result is not looked at here because the check on the next line finds any failure.
        vgmFile->replacement().write(recording.file.data(), recording.file.size());
        vgmFile->check();
    }
    processor.releaseResources();

    // Both outputs whole before either replaces a file: a failed WAV leaves the old VGM too.
    OutputFile::commitAll({wav ? &wav->complete() : nullptr, vgmFile ? &*vgmFile : nullptr});
    if (vgmFile)
        std::fprintf(stderr, "%s: %llu register writes\n", vgmFile->fileName().toRawUTF8(),
                     static_cast<unsigned long long>(processor.loggedRegisterWrites()));
    if (wav)
        reportRender(wav->fileName(), totalSamples, rate, channels, peak, secondsSince(started),
                     processor.parameterState.getRawParameterValue("gain")->load());
    return 0;
}

// Makes a whole processor just to read one default, so the value lives only in the parameter's
// definition. JUCE keeps defaults on the 0..1 scale, hence the conversion to decibels.
float defaultGainDecibels()
{
    KelvonFMProcessor processor;
    const auto* gain = processor.parameterState.getParameter("gain");
    return gain->convertFrom0to1(gain->getDefaultValue());
}

// The extension decides first, without opening the file. Otherwise the content does: "Vgm " opens
// a plain log, and 1F 8B opens gzip data, which is how a .vgz is stored. A file that cannot be
// opened counts as MIDI, and loadMidi then reports it.
bool looksLikeVgm(const juce::String& path)
{
    const auto extension = juce::File(path).getFileExtension().toLowerCase();
    if (extension == ".vgm" || extension == ".vgz")
        return true;
    juce::FileInputStream in(fileFromArgument(path));
    uint8_t magic[4] = {};
    return in.openedOk() && in.read(magic, 4) == 4 &&
           ((magic[0] == 'V' && magic[1] == 'g' && magic[2] == 'm' && magic[3] == ' ') ||
            (magic[0] == 0x1F && magic[1] == 0x8B));
}

int renderVgm(const Options& options)
{
    if (!options.midiOnly.isEmpty())
        throw UsageError{options.midiOnly[0] + " does not apply to a VGM input"};

    // A log costs about its own size in memory: 64 MiB for each hour the render may last.
    vgm::Limits limits;
    limits.maxSamples = static_cast<uint64_t>(options.maxSeconds * vgm::samplesPerSecond);
    // At least one hour's worth, so a short --max-seconds does not shrink the memory limit: 60 s
    // still allows 64 MiB, and 7200 s allows 128 MiB.
    limits.maxBytes = static_cast<uint64_t>(std::max(1.0, options.maxSeconds / 3600.0) * vgmBytesPerHour);
    const auto sizeAdvice = "; a longer --max-seconds allows more (64 MiB for each hour)";
    // Asked of the file system before loading, so an oversized file never enters memory. A missing
    // file has size 0, passes, and is reported by readWholeFile.
    if (const auto size = fileFromArgument(options.input).getSize(); static_cast<uint64_t>(size) > limits.maxBytes)
        throw RenderError{"'" + options.input + "': VGM: the file is " + juce::String(size) +
                          " bytes, more than the limit of " + juce::String(limits.maxBytes) + " bytes" + sizeAdvice};
    auto data = readWholeFile(options.input, "VGM file");
    auto result = vgm::read(static_cast<const uint8_t*>(data.getData()), data.getSize(), limits);
    if (!result.log)
    {
        juce::String advice;
        // The advice depends on the exact wording of the reader's errors. If that wording changes,
        // the message still appears but without the advice.
        if (result.error.find("bytes, more than the limit") != std::string::npos ||
            result.error.find("inflates to more than the limit") != std::string::npos)
            advice = sizeAdvice;
        if (result.error.find("s long, more than the limit") != std::string::npos)
        {
            // Read again without the limit, only to say how long it would be.
            vgm::Limits unlimited = limits;
            // Only the length limit is raised, to the highest the option allows; the byte limit
            // stays. A log that fails even now gets a needed value just above the ceiling, which
            // selects the message that no setting is enough.
            unlimited.maxSamples = static_cast<uint64_t>(maxSecondsCeiling * vgm::samplesPerSecond);
            const auto whole = vgm::read(static_cast<const uint8_t*>(data.getData()), data.getSize(), unlimited);
            const double needed = whole.log
                                      ? std::ceil(static_cast<double>(whole.log->endSample) / vgm::samplesPerSecond)
                                      : maxSecondsCeiling + 1.0;
            advice = needed <= maxSecondsCeiling
                         ? "; allow it with --max-seconds " + plainNumber(needed)
                         : "; --max-seconds allows at most " + plainNumber(maxSecondsCeiling) + " s";
        }
        throw RenderError{"'" + options.input + "': " + juce::String::fromUTF8(result.error.c_str()) + advice};
    }
    data.reset(); // the log keeps what it plays
    const auto& log = *result.log;
    if (log.clock == 0)
        throw RenderError{"'" + options.input + "' has no YM2612 in it"};
    for (const auto& warning : log.warnings)
        std::fprintf(stderr, "warning: '%s': %s\n", options.input.toRawUTF8(), warning.c_str());

    const double rate = options.rate.value_or(44100.0);
    const int channels = options.mono ? 1 : 2;
    VgmPlayer::Settings settings;
    settings.hostRate = rate;
    settings.loops = options.loops.value_or(2);
    // The synthesiser's output gain, so a log sounds as loud as the performance it came from.
    const float gainDecibels = options.gain.has_value() ? static_cast<float>(*options.gain) : defaultGainDecibels();
    settings.gain = juce::Decibels::decibelsToGain(gainDecibels);
    VgmPlayer player(log, settings);
    // The limits given to the reader know nothing of --loops, so the length with repeats and fade
    // is checked here, before the output file is opened.
    checkLength(options, static_cast<double>(player.lengthInVgmSamples()) / vgm::samplesPerSecond);

    WavOutput wav(options.output, rate, channels);
    const int64_t totalSamples = player.lengthInSamples();
    // Fixed, as --block is refused for a VGM input.
    constexpr int block = 4096;
    juce::AudioBuffer<float> buffer(channels, block);
    float peak = 0.0f;
    Progress progress(totalSamples);
    const auto started = std::chrono::steady_clock::now();

    for (int64_t start = 0; start < totalSamples; start += block)
    {
        // The last block is whatever remains: 10000 samples are rendered as 4096, 4096 and 1808.
        const int n = static_cast<int>(std::min<int64_t>(block, totalSamples - start));
        // The last argument lets the shorter final block reuse the memory already allocated. The
        // old content is not kept, since the player fills the buffer anew.
        buffer.setSize(channels, n, false, false, true);
        // Mono passes a null right channel, as the buffer has no second one to point to.
        player.render(buffer.getWritePointer(0), channels > 1 ? buffer.getWritePointer(1) : nullptr, n);
        for (int ch = 0; ch < channels; ++ch)
            peak = std::max(peak, buffer.getMagnitude(ch, 0, n));
        wav.write(buffer, n);
        progress.update(start + n);
    }
    OutputFile::commitAll({&wav.complete()});

    reportRender(wav.fileName(), totalSamples, rate, channels, peak, secondsSince(started), gainDecibels);
    if (log.clock != vgm::defaultClock)
        std::fprintf(stderr, "chip clock %u Hz: the chip ran at %u samples a second\n", log.clock,
                     vgm::chipRateOf(log.clock));
    if (player.isLooped())
        std::fprintf(stderr, "loop of %.3f s played %d time%s, then a 2 s fade\n",
                     static_cast<double>(log.endSample - log.loopStartSample) / vgm::samplesPerSecond, settings.loops,
                     settings.loops == 1 ? "" : "s");
    if (log.dualChip)
        std::fprintf(stderr, "a second YM2612 is in the file: only the first was played\n");
    // Commands the reader did not use are listed by kind with their counts, so a log that sounds
    // incomplete can be explained.
    for (const auto& [what, count] : log.skipped)
        std::fprintf(stderr, "%s commands skipped: %llu\n", what.c_str(), static_cast<unsigned long long>(count));
    return 0;
}

// Chosen by the input alone. The two paths share the output classes, the progress display and the
// report, but only the MIDI one runs the processor to make sound.
int render(const Options& options)
{
    if (looksLikeVgm(options.input))
        return renderVgm(options);
    return renderMidi(options);
}
} // namespace

int main(int argc, char** argv)
{
    // Lives until main returns, so JUCE is up before the first processor is made and shut down
    // after the last is gone.
    juce::ScopedJuceInitialiser_GUI juce;
    installInterruptHandlers(); // after the framework's start-up, so nothing replaces them
    try
    {
        // Parsing sits inside the try block as well, because its errors and the help request both
        // arrive as UsageError.
        return render(parseArguments(argc, argv));
    }
    catch (const UsageError& e)
    {
        if (e.message.isEmpty())
        {
            // Help that was asked for is the program's output, so it goes to stdout and can be
            // piped; errors go to stderr.
            std::fputs(usage, stdout);
            return 0;
        }
        std::fprintf(stderr, "zevaraver-render: %s (see --help)\n", e.message.toRawUTF8());
        return 2;
    }
    catch (const RenderError& e)
    {
        std::fprintf(stderr, "zevaraver-render: %s\n", e.message.toRawUTF8());
        return 1;
    }
}
