// zevaraver-patch: shows, converts and exports sounds in the patch files of other FM programs and
// in the standalone's saved state files, through the same parameters the instrument plays.

#include "files/files.h"
#include "processor/FactoryPresets.h"
#include "processor/PatchMapping.h"
#include "processor/StateBlock.h"

#include <cstdio>
#include <optional>

namespace
{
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

struct UsageError
{
    std::string message;
};

struct FileError
{
    std::string message;
};

juce::File fileFromArgument(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

// A state file by its extension, or with --state any file whose extension names no sound format.
bool isStateFile(const juce::File& file, bool forced)
{
    return file.hasFileExtension("state") ||
           (forced && !patches::formatFromExtension(file.getFileExtension().toStdString()).has_value());
}

// Brings a sound or state file into the processor: what a sound file does not carry keeps the
// fresh processor's values (factory program 0 and the parameter defaults). Gives the sound file's
// voice, and prints its warnings, one line each.
std::optional<patches::Patch> load(KelvonFMProcessor& processor, const juce::File& file, bool state, int voice)
{
    if (state)
    {
        juce::MemoryBlock data;
        if (!file.existsAsFile() || !file.loadFileAsData(data))
            throw FileError{"'" + file.getFullPathName().toStdString() + "' cannot be read"};
        const auto xml = stateblock::parse(data.getData(), static_cast<int>(data.getSize()),
                                           processor.parameterState.state.getType().toString());
        if (xml == nullptr)
            throw FileError{"'" + file.getFileName().toStdString() + "' is not a saved ZevarAver FM state"};
        processor.setStateInformation(data.getData(), static_cast<int>(data.getSize()));
        return std::nullopt;
    }
    const auto loaded = patchmap::readFile(file);
    if (!loaded.error.empty())
        throw FileError{loaded.error};
    if (voice < 1 || voice > static_cast<int>(loaded.voices.size()))
        throw FileError{"'" + file.getFileName().toStdString() + "' holds " + std::to_string(loaded.voices.size()) +
                        " voice(s); there is no voice " + std::to_string(voice)};
    for (const auto& warning : loaded.warnings)
        std::fprintf(stderr, "warning: '%s': %s\n", file.getFileName().toRawUTF8(), warning.c_str());
    const auto& patch = loaded.voices[(size_t)voice - 1];
    patchmap::applyToParameters(processor, patch, patches::fieldsOf(loaded.format));
    return patch;
}

void save(KelvonFMProcessor& processor, const juce::File& file, bool state)
{
    if (file.isDirectory())
        throw FileError{"'" + file.getFullPathName().toStdString() + "' is a folder"};
    if (!file.getParentDirectory().isDirectory())
        throw FileError{"the folder of '" + file.getFullPathName().toStdString() + "' does not exist"};
    if (state)
    {
        juce::MemoryBlock data;
        processor.getStateInformation(data);
        if (auto error = files::replace(file.getFullPathName().toStdString(), data.getData(), data.getSize());
            !error.empty())
            throw FileError{std::move(error)};
        return;
    }
    if (!patches::formatFromExtension(file.getFileExtension().toStdString()).has_value())
        throw UsageError{"'" + file.getFileName().toStdString() +
                         "' has no sound-file extension (.tfi .vgi .dmp .y12 .opm .opni or .state)"};
    if (const auto error = patchmap::writeFile(processor, file); !error.empty())
        throw FileError{error};
}

std::string valueLine(KelvonFMProcessor& processor, juce::RangedAudioParameter& parameter, bool text)
{
    const auto id = parameter.getParameterID();
    juce::String value;
    if (text)
        value = parameter.getCurrentValueAsText();
    else if (id == "gain")
        value = juce::String(processor.p(id), 1);
    else
        value = juce::String(static_cast<int>(processor.p(id)));
    return (id + " " + value).toStdString();
}

// A program name as a file name: letters kept (accents too), separators and reserved characters
// replaced, so every system can hold it.
juce::String safeFileName(const juce::String& name)
{
    auto safe = juce::File::createLegalFileName(name).replaceCharacters("/\\:*?\"<>| ", "__________");
    return safe.isEmpty() ? juce::String("program") : safe;
}

int run(const juce::StringArray& args)
{
    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h")
        throw UsageError{};

    juce::StringArray positional;
    int voice = 1;
    bool text = false, state = false;
    juce::String formatName;
    for (int i = 1; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--voice" || arg == "--format")
        {
            if (i + 1 >= args.size())
                throw UsageError{arg.toStdString() + " needs a value"};
            const auto value = args[++i];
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
        KelvonFMProcessor processor;
        const auto file = fileFromArgument(positional[0]);
        const auto patch = load(processor, file, isStateFile(file, state), voice);
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
                std::printf("%s\n", valueLine(processor, *ranged, text).c_str());
        // Not a parameter: the instrument has no transpose, but the file's value is worth seeing.
        if (patch.has_value() && patch->noteOffset != 0)
            std::printf("noteOffset %d\n", patch->noteOffset);
        return 0;
    }
    if (command == "convert")
    {
        if (positional.size() != 2)
            throw UsageError{"convert needs an input and an output file"};
        KelvonFMProcessor processor;
        const auto in = fileFromArgument(positional[0]);
        const auto out = fileFromArgument(positional[1]);
        load(processor, in, isStateFile(in, state), voice);
        save(processor, out, isStateFile(out, state));
        return 0;
    }
    if (command == "export-programs")
    {
        if (positional.size() != 1)
            throw UsageError{"export-programs needs a folder"};
        const auto format = patches::formatFromExtension(formatName.toStdString());
        if (!format.has_value())
            throw UsageError{"--format needs one of tfi, vgi, dmp, y12, opm, opni"};
        const auto folder = fileFromArgument(positional[0]);
        if (!folder.isDirectory() && !folder.createDirectory())
            throw FileError{"cannot create the folder '" + folder.getFullPathName().toStdString() + "'"};
        KelvonFMProcessor processor;
        for (int i = 0; i < factory::numPresets; ++i)
        {
            processor.setCurrentProgram(i);
            const auto name = safeFileName(processor.getProgramName(i)) + "." + patches::extensionOf(*format);
            save(processor, folder.getChildFile(name), false);
        }
        std::fprintf(stderr, "wrote %d sounds into %s\n", factory::numPresets, folder.getFullPathName().toRawUTF8());
        return 0;
    }
    throw UsageError{"unknown command '" + command.toStdString() + "'"};
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    try
    {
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
