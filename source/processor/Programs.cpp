#include "processor/FactoryPresets.h"
#include "processor/KelvonFMProcessor.h"

int KelvonFMProcessor::getNumPrograms()
{
    return factory::numPresets;
}

int KelvonFMProcessor::programIndex(int64_t number)
{
    const auto n = static_cast<int64_t>(factory::numPresets);
    return static_cast<int>(((number % n) + n) % n);
}

int KelvonFMProcessor::getCurrentProgram()
{
    // Hosts index their program list with this, so it must name an entry even after a restored
    // state carried a number outside the list.
    return programIndex(currentProgram.load(std::memory_order_relaxed));
}

void KelvonFMProcessor::setPlainValue(const ParameterRef& ref, float plain)
{
    if (ref.parameter == nullptr)
        return;
    const float normalised = ref.parameter->convertTo0to1(plain);
    ref.parameter->setValue(normalised);
    ref.parameter->sendValueChangedMessageToListeners(normalised);
}

void KelvonFMProcessor::setCurrentProgram(int index)
{
    if (static_cast<unsigned>(index) > static_cast<unsigned>(factory::numPresets - 1))
        return;

    currentProgram.store(index, std::memory_order_relaxed);
    const auto& preset = factory::presets[index];

    using namespace params;
    setPlainValue(globalRefs[alg], (float)preset.alg);
    setPlainValue(globalRefs[fb], (float)preset.fb);
    setPlainValue(globalRefs[lfoOn], (float)preset.lfoOn);
    setPlainValue(globalRefs[lfoFreq], (float)preset.lfoFreq);
    setPlainValue(globalRefs[ams], (float)preset.ams);
    setPlainValue(globalRefs[pms], (float)preset.pms);

    // The stored records keep the fields in this order, which is not the parameters' order.
    static constexpr OperatorKey keys[] = {ar, d1r, d2r, rr, sl, tl, ks, mul, dt};
    for (int i = 0; i < numOperators; ++i)
    {
        const auto& op = preset.op[i];
        const int32_t stored[] = {op.ar, op.d1r, op.d2r, op.rr, op.sl, op.tl, op.ks, op.mul, op.dt};
        auto& refs = operatorRefs[(size_t)i];
        for (size_t k = 0; k < std::size(keys); ++k)
            setPlainValue(refs[keys[k]], (float)stored[k]);
        setPlainValue(refs[am], (float)op.am);
        setPlainValue(refs[ssg], op.ssg == 0 ? 0.0f : (float)(op.ssg - 7));
    }
}

const juce::String KelvonFMProcessor::getProgramName(int index)
{
    if (index < 0 || index >= factory::numPresets || factory::presets[index].name == nullptr)
        return {};
    return juce::String::fromUTF8(factory::presets[index].name);
}

void KelvonFMProcessor::changeProgramName(int, const juce::String&) {}
