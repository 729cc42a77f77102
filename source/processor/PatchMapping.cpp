/*
 * Carries a sound between three forms: the processor's parameters, a patches::Patch and the bytes
 * of a patch file. Reading stops at a Loaded and leaves the processor alone, so the caller picks a
 * voice and passes it to applyToParameters; writing starts from the parameters or from a given
 * patch. Both directions choose the format by the file's extension, not its content.
 */
#include "processor/PatchMapping.h"

#include "files/files.h"
#include "engine/Sound.h"

namespace patchmap
{
patches::Patch fromParameters(KelvonFMProcessor& processor)
{
    auto patch = processor.soundFromParameters();
    patch.name = processor.soundName();
    return patch;
}

void applyToParameters(KelvonFMProcessor& processor, const patches::Patch& patch, patches::Fields carried)
{
    sound::forEachValue(patch, carried,
                        [&processor](int index, float plain)
                        {
                            auto& parameter = processor.parameter(index);
                            parameter.beginChangeGesture();
                            // The call takes 0 to 1, so a feedback of 7, the top of its range,
                            // goes in as 1.0.
                            parameter.setValueNotifyingHost(parameter.convertTo0to1(plain));
                            parameter.endChangeGesture();
                        });
    // With an empty name, soundName falls back to the current program's.
    processor.setLoadedSoundName(patch.name);
}

Loaded readFile(const juce::File& file)
{
    Loaded loaded;
    // Checked before the disk is touched, so an unknown extension is reported even for a file that
    // does not exist.
    const auto format = patches::formatFromExtension(file.getFileExtension().toStdString());
    if (!format.has_value())
    {
        loaded.error = "'" + file.getFileName().toStdString() +
                       "' is not a sound file this program knows (TFI, VGI, DMP, Y12, OPM or OPNI)";
        return loaded;
    }
    juce::MemoryBlock data;
    if (!file.existsAsFile() || !file.loadFileAsData(data))
    {
        loaded.error = "'" + file.getFileName().toStdString() + "' cannot be read";
        return loaded;
    }
    auto result = patches::read(*format, static_cast<const uint8_t*>(data.getData()), data.getSize());
    loaded.format = *format;
    loaded.error = result.error;
    loaded.voices = std::move(result.voices);
    loaded.warnings = std::move(result.warnings);
    if (loaded.error.empty() && loaded.voices.empty())
        loaded.error = "'" + file.getFileName().toStdString() + "' holds no sound";
    // Formats without a name field take the file's name as the sound's.
    for (auto& voice : loaded.voices)
        if (voice.name.empty())
            voice.name = file.getFileNameWithoutExtension().toStdString();
    return loaded;
}

std::string writeFile(KelvonFMProcessor& processor, const juce::File& file)
{
    return writeFile(fromParameters(processor), file);
}

std::string writeFile(patches::Patch patch, const juce::File& file)
{
    // A file with an unknown extension gets TFI bytes but keeps the name it was given.
    const auto format =
        patches::formatFromExtension(file.getFileExtension().toStdString()).value_or(patches::Format::tfi);
    // patch is this function's own copy, so the caller's stays unnamed.
    if (patch.name.empty())
        patch.name = file.getFileNameWithoutExtension().toStdString();
    const auto bytes = patches::write(format, patch);
    return files::replace(file.getFullPathName().toStdString(), bytes);
}

juce::String wildcard()
{
    return "*.tfi;*.vgi;*.dmp;*.y12;*.opm;*.opni";
}
} // namespace patchmap
