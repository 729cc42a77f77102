// zevaraver-patch: shows, converts and exports sounds in the patch files of other FM programs and
// in the standalone's saved state files, through the same parameters the instrument plays (held
// here on their own: converting a file needs no synthesiser).

#include "engine/FactoryPresets.h"
#include "engine/Sound.h"
#include "files/files.h"
#include "processor/ParameterIds.h"
#include "processor/PatchMapping.h"
#include "processor/StateBlock.h"

#include <cstdio>
#include <optional>

namespace
{
// The counts of parameters and programs are plain text here, so a change to params::numParameters
// or factory::numPresets has to be carried over by hand, as does a new file extension.
const char* const usage =
    "usage: zevaraver-patch show FILE [--voice N] [--text] [--state]\n"
    "       zevaraver-patch convert IN OUT [--voice N] [--state]\n"
    "       zevaraver-patch export-programs FOLDER --format EXT\n"
    "\n"
    "  Sound files: .tfi .vgi .dmp .y12 .opm .opni; a state saved by the standalone (.state, or any\n"
    "  file with --state) can be read or written too.\n"
    "  show             prints the 53 parameters, one 'id value' line each, in parameter order,\n"
    "                   then an OPNI file's note offset when it has one (not played: no transpose)\n"
    "  --text           values as the editor shows them instead of as numbers\n"
    "  --voice N        the voice of a file that holds several (OPM), counted from 1 (default 1)\n"
    "  convert          writes IN's sound into OUT, the format chosen by OUT's extension\n"
    "  export-programs  writes the 46 factory sounds into FOLDER, named after the programs\n";

// The command line is at fault: main prints the message and ends with 2. An empty message is a
// request for help, for which main prints the usage on stdout and ends with 0.
struct UsageError
{
    std::string message;
};

// The command was understood but a file or folder failed: main prints the message and ends with 1.
struct FileError
{
    std::string message;
};

juce::File fileFromArgument(const juce::String& path)
{
    // A relative path counts from the current folder; an absolute one is taken as it is.
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

// A state file by its extension, or with --state any file whose extension names no sound format.
bool isStateFile(const juce::File& file, bool forced)
{
    // The option does not override a known sound extension: "convert a.tfi b.bin --state" reads
    // a.tfi as a sound and writes b.bin as a state.
    return file.hasFileExtension("state") ||
           (forced && !patches::formatFromExtension(file.getFileExtension().toStdString()).has_value());
}

// The 53 parameters and the rest of a saved state, as a fresh instrument holds them: factory program 0
// over the parameters' defaults.
class Instrument
{
public:
    Instrument()
    {
        for (auto& parameter : owned)
            parameters.push_back(parameter.get());
        setProgram(0);
    }

    void setProgram(int index)
    {
        // The index is not checked, so it must lie from 0 to numPresets - 1. All fields are set
        // and the loaded name is dropped, so nothing of an earlier sound remains and patch() goes
        // by the program's name again.
        program = index;
        loadedName.reset();
        sound::forEachValue(factory::presets[index].sound, sound::allFields,
                            [this](int i, float plain) { set(i, plain); });
    }

    // What a sound file does not carry keeps its value; the sound then goes by the file's name.
    void apply(const patches::Patch& patch, const patches::Fields& carried)
    {
        sound::forEachValue(patch, carried, [this](int i, float plain) { set(i, plain); });
        loadedName = patch.name;
    }

    bool restore(const juce::MemoryBlock& data)
    {
        // Nothing is changed until the whole state has been accepted, so a refused file leaves the
        // instrument as it was. The values come back already normalised, one for each parameter in
        // the same order, and so go to setValue without the conversion that set() makes.
        const auto restored =
            stateblock::restore(data.getData(), static_cast<int>(data.getSize()), rootTag, parameters);
        if (!restored.has_value())
            return false;
        tree = restored->tree;
        program = restored->program;
        loadedName.reset();
        for (size_t i = 0; i < parameters.size(); ++i)
            parameters[i]->setValue(restored->normalised[i]);
        return true;
    }

    // Hands back the tree taken from a restored state as well, so what it holds beside the
    // parameters can go along when one state is converted into another.
    juce::MemoryBlock state() const { return stateblock::save(tree, parameters, program); }

    // The sound with its name: the loaded file's, else the program's.
    patches::Patch patch() const
    {
        // A restored state may carry a program number outside the factory list, hence the range
        // check before the table is read. In that case the name stays as fromValues left it.
        auto patch = sound::fromValues([this](int i) { return plain(i); });
        if (loadedName.has_value())
            patch.name = *loadedName;
        else if (program >= 0 && program < factory::numPresets)
            patch.name = factory::presets[program].sound.name;
        return patch;
    }

    float plain(int index) const
    {
        const auto& parameter = *parameters[(size_t)index];
        return parameter.convertFrom0to1(parameter.getValue());
    }

    const std::vector<juce::RangedAudioParameter*>& list() const { return parameters; }

    // The same tag names the fresh tree and is the one restore asks for.
    static inline const juce::String rootTag{"PARAMS"};

private:
    // Takes a plain value and stores it normalised, as the parameters keep it; plain() is the way
    // back. No host is listening here, so setValue is enough.
    void set(int index, float plain)
    {
        auto& parameter = *parameters[(size_t)index];
        parameter.setValue(parameter.convertTo0to1(plain));
    }

    // Owns the parameters, while the next member only points to them in the same order, for the
    // calls that want plain pointers. The index into either is the parameter number used
    // throughout.
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> owned = createParameters();
    std::vector<juce::RangedAudioParameter*> parameters;
    juce::ValueTree tree{rootTag};
    int32_t program = 0;
    std::optional<std::string> loadedName;
};

// Brings a sound or state file into the instrument. Gives the sound file's voice, and prints its
// warnings, one line each.
std::optional<patches::Patch> load(Instrument& instrument, const juce::File& file, bool state, int voice)
{
    // A state holds a single sound, so the voice number is ignored here, and the empty result
    // tells show that there is no note offset to print.
    if (state)
    {
        juce::MemoryBlock data;
        if (!file.existsAsFile() || !file.loadFileAsData(data))
            throw FileError{"'" + file.getFullPathName().toStdString() + "' cannot be read"};
        if (!instrument.restore(data))
            throw FileError{"'" + file.getFileName().toStdString() + "' is not a saved ZevarAver FM state"};
        return std::nullopt;
    }
    const auto loaded = patchmap::readFile(file);
    if (!loaded.error.empty())
        throw FileError{loaded.error};
    // Voices are counted from 1, so the index below is voice - 1. This also catches --voice 0,
    // which the argument check lets through, and a file without voices.
    if (voice < 1 || voice > static_cast<int>(loaded.voices.size()))
        throw FileError{"'" + file.getFileName().toStdString() + "' holds " + std::to_string(loaded.voices.size()) +
                        " voice(s); there is no voice " + std::to_string(voice)};
    // Warnings go to stderr, so the lines that show prints on stdout can be piped on without them.
    for (const auto& warning : loaded.warnings)
        std::fprintf(stderr, "warning: '%s': %s\n", file.getFileName().toRawUTF8(), warning.c_str());
    const auto& patch = loaded.voices[(size_t)voice - 1];
    // Only the fields this format carries are set; the others keep what the instrument had, which
    // after a fresh start is factory program 0.
    instrument.apply(patch, patches::fieldsOf(loaded.format));
    return patch;
}

void save(const Instrument& instrument, const juce::File& file, bool state)
{
    // The target is checked before anything is written, so a wrong path is reported without a file
    // being created.
    if (file.isDirectory())
        throw FileError{"'" + file.getFullPathName().toStdString() + "' is a folder"};
    if (!file.getParentDirectory().isDirectory())
        throw FileError{"the folder of '" + file.getFullPathName().toStdString() + "' does not exist"};
    if (state)
    {
        const auto data = instrument.state();
        if (auto error = files::replace(file.getFullPathName().toStdString(), data.getData(), data.getSize());
            !error.empty())
            throw FileError{std::move(error)};
        return;
    }
    // A matter of the command line, not of the file, so it ends with 2 instead of 1. Files from
    // export-programs always pass, as their extension comes from the format itself.
    if (!patches::formatFromExtension(file.getFileExtension().toStdString()).has_value())
        throw UsageError{"'" + file.getFileName().toStdString() +
                         "' has no sound-file extension (.tfi .vgi .dmp .y12 .opm .opni or .state)"};
    if (const auto error = patchmap::writeFile(instrument.patch(), file); !error.empty())
        throw FileError{error};
}

std::string valueLine(const Instrument& instrument, int index, bool text)
{
    // The gain is printed with one decimal and every other parameter as a whole number. The cast
    // cuts off any fraction, so a new parameter with fractional values needs a case of its own,
    // like the gain.
    const auto& parameter = *instrument.list()[(size_t)index];
    const auto id = parameter.getParameterID();
    juce::String value;
    if (text)
        value = parameter.getCurrentValueAsText();
    else if (index == params::indexOf(params::gain))
        value = juce::String(instrument.plain(index), 1);
    else
        value = juce::String(static_cast<int>(instrument.plain(index)));
    return (id + " " + value).toStdString();
}

// A program name as a file name: letters kept (accents too), separators and reserved characters
// replaced, so every system can hold it.
juce::String safeFileName(const juce::String& name)
{
    // The two lists must be equally long, as each character is replaced by the one at the same
    // place: ten characters, ten underscores. "Bajo slap" becomes "Bajo_slap", and a name of which
    // nothing is left becomes "program".
    auto safe = juce::File::createLegalFileName(name).replaceCharacters("/\\:*?\"<>| ", "__________");
    return safe.isEmpty() ? juce::String("program") : safe;
}

int run(const juce::StringArray& args)
{
    // Help is recognised only as the first argument; after a command, --help is refused as an
    // unknown option.
    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h")
        throw UsageError{};

    juce::StringArray positional;
    int voice = 1;
    bool text = false, state = false;
    juce::String formatName;
    // Options may stand anywhere after the command, between the files too. Each is accepted with
    // every command, and one that the command does not use has no effect.
    for (int i = 1; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--voice" || arg == "--format")
        {
            if (i + 1 >= args.size())
                throw UsageError{arg.toStdString() + " needs a value"};
            // Takes the next argument whatever it looks like and steps over it, so it is not read
            // again as a file.
            const auto value = args[++i];
            // Six digits at most, so the number always fits an int. A 0 passes here and is refused
            // in load, which knows how many voices there are.
            if (arg == "--format")
                formatName = value;
            else if (!value.containsOnly("0123456789") || value.isEmpty() || value.length() > 6)
                throw UsageError{"--voice needs a whole number from 1, not '" + value.toStdString() + "'"};
            else
                voice = value.getIntValue();
        }
        else if (arg == "--text")
            text = true;
        else if (arg == "--state")
            state = true;
        else if (arg.startsWith("--"))
            throw UsageError{"unknown option " + arg.toStdString()};
        else
            positional.add(arg);
    }

    const auto& command = args[0];
    if (command == "show")
    {
        if (positional.size() != 1)
            throw UsageError{"show needs one file"};
        Instrument instrument;
        const auto file = fileFromArgument(positional[0]);
        const auto patch = load(instrument, file, isStateFile(file, state), voice);
        // The loop index is the parameter number, so the lines come out in parameter order, the
        // same for a sound file and for a state.
        for (int i = 0; i < params::numParameters; ++i)
            std::printf("%s\n", valueLine(instrument, i, text).c_str());
        // Not a parameter: the instrument has no transpose, but the file's value is worth seeing.
        if (patch.has_value() && patch->noteOffset != 0)
            std::printf("noteOffset %d\n", patch->noteOffset);
        return 0;
    }
    if (command == "convert")
    {
        if (positional.size() != 2)
            throw UsageError{"convert needs an input and an output file"};
        Instrument instrument;
        const auto in = fileFromArgument(positional[0]);
        const auto out = fileFromArgument(positional[1]);
        // The input is read completely into the instrument before the output is opened. The
        // --state option is weighed for each file on its own, so either side can be a sound and
        // the other a state.
        load(instrument, in, isStateFile(in, state), voice);
        save(instrument, out, isStateFile(out, state));
        return 0;
    }
    if (command == "export-programs")
    {
        if (positional.size() != 1)
            throw UsageError{"export-programs needs a folder"};
        // Checked before the folder is made, so a wrong format leaves no new folder behind.
        const auto format = patches::formatFromExtension(formatName.toStdString());
        if (!format.has_value())
            throw UsageError{"--format needs one of tfi, vgi, dmp, y12, opm, opni"};
        const auto folder = fileFromArgument(positional[0]);
        if (!folder.isDirectory() && !folder.createDirectory())
            throw FileError{"cannot create the folder '" + folder.getFullPathName().toStdString() + "'"};
        // One instrument serves all the programs, since setProgram replaces every field and the
        // name. The first file that fails ends the loop by its exception, and the files written
        // before it stay.
        Instrument instrument;
        for (int i = 0; i < factory::numPresets; ++i)
        {
            instrument.setProgram(i);
            const auto name = safeFileName(juce::String::fromUTF8(factory::presets[i].sound.name.c_str())) + "." +
                              patches::extensionOf(*format);
            save(instrument, folder.getChildFile(name), false);
        }
        std::fprintf(stderr, "wrote %d sounds into %s\n", factory::numPresets, folder.getFullPathName().toRawUTF8());
        return 0;
    }
    throw UsageError{"unknown command '" + command.toStdString() + "'"};
}
} // namespace

int main(int argc, char** argv)
{
    // Created before any JUCE object and destroyed after them, as run is called within its
    // lifetime.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    try
    {
        // All errors arrive here as one of the two exception types, so the exit codes are settled
        // in this one place.
        return run(args);
    }
    catch (const UsageError& e)
    {
        if (e.message.empty())
        {
            std::fputs(usage, stdout);
            return 0;
        }
        std::fprintf(stderr, "zevaraver-patch: %s (see --help)\n", e.message.c_str());
        return 2;
    }
    catch (const FileError& e)
    {
        std::fprintf(stderr, "zevaraver-patch: %s\n", e.message.c_str());
        return 1;
    }
}
