#include "processor/PatchMapping.h"

#include "files/files.h"
#include "processor/FactoryPresets.h"

namespace
{
using namespace params;

juce::RangedAudioParameter* parameter(KelvonFMProcessor& processor, const juce::String& id)
{
    return processor.parameterState.getParameter(id);
}

int intValue(KelvonFMProcessor& processor, const juce::String& id)
{
    return static_cast<int>(processor.p(id));
}

void setWithGesture(KelvonFMProcessor& processor, const juce::String& id, int plain)
{
    auto* p = parameter(processor, id);
    if (p == nullptr)
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost(p->convertTo0to1(static_cast<float>(plain)));
    p->endChangeGesture();
}
} // namespace

namespace patchmap
{
patches::Patch fromParameters(KelvonFMProcessor& processor)
{
    patches::Patch patch;
    patch.alg = intValue(processor, globalIds[alg]);
    patch.fb = intValue(processor, globalIds[fb]);
    patch.ams = intValue(processor, globalIds[ams]);
    patch.pms = intValue(processor, globalIds[pms]);
    patch.lfoOn = processor.p(globalIds[lfoOn]) > 0.5f ? 1 : 0;
    patch.lfoFreq = intValue(processor, globalIds[lfoFreq]);
    for (int i = 0; i < numOperators; ++i)
    {
        auto& op = patch.op[(size_t)i];
        const auto value = [&](OperatorKey key) { return intValue(processor, opId(i, operatorKeys[key])); };
        op.ar = value(ar);
        op.d1r = value(d1r);
        op.d2r = value(d2r);
        op.rr = value(rr);
        op.sl = value(sl);
        op.tl = value(tl);
        op.ks = value(ks);
        op.mul = value(mul);
        op.dt = value(dt);
        op.am = processor.p(opId(i, operatorKeys[am])) > 0.5f ? 1 : 0;
        const int shape = value(ssg);
        op.ssg = shape == 0 ? 0 : shape + 7;
    }
    patch.name = processor.soundName();
    return patch;
}

void applyToParameters(KelvonFMProcessor& processor, const patches::Patch& patch, patches::Fields carried)
{
    setWithGesture(processor, globalIds[alg], patch.alg);
    setWithGesture(processor, globalIds[fb], patch.fb);
    if (carried.ams)
        setWithGesture(processor, globalIds[ams], patch.ams);
    if (carried.pms)
        setWithGesture(processor, globalIds[pms], patch.pms);
    if (carried.lfo)
    {
        setWithGesture(processor, globalIds[lfoOn], patch.lfoOn != 0 ? 1 : 0);
        setWithGesture(processor, globalIds[lfoFreq], patch.lfoFreq);
    }
    for (int i = 0; i < numOperators; ++i)
    {
        const auto& op = patch.op[(size_t)i];
        const auto set = [&](OperatorKey key, int plain)
        { setWithGesture(processor, opId(i, operatorKeys[key]), plain); };
        set(ar, op.ar);
        set(d1r, op.d1r);
        set(sl, op.sl);
        set(d2r, op.d2r);
        set(rr, op.rr);
        set(tl, op.tl);
        set(ks, op.ks);
        set(mul, op.mul);
        set(dt, op.dt);
        if (carried.am)
            set(am, op.am != 0 ? 1 : 0);
        if (carried.ssg)
            set(ssg, op.ssg >= 8 ? op.ssg - 7 : 0);
    }
    processor.setLoadedSoundName(patch.name);
}

Loaded readFile(const juce::File& file)
{
    Loaded loaded;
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
    const auto format =
        patches::formatFromExtension(file.getFileExtension().toStdString()).value_or(patches::Format::tfi);
    auto patch = fromParameters(processor);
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
