#include "processor/KelvonFMProcessor.h"

#include "editor/KelvonFMEditor.h"
#include "processor/ChipRendering.h"

KelvonFMProcessor::KelvonFMProcessor()
    : AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
    , parameterState(*this, nullptr, "PARAMS", createParameterLayout())
{
    for (auto& byte : regMirror)
        byte.store(0, std::memory_order_relaxed);
    voices.fill({});
    lastWritten.fill(-1);
    chipRegisters.fill(-1);
    ym2612_reset(chip);

    for (int g = 0; g < params::numGlobals; ++g)
        globalRefs[(size_t)g] = resolve(params::globalIds[g]);
    for (int op = 0; op < params::numOperators; ++op)
        for (int key = 0; key < params::numOperatorKeys; ++key)
            operatorRefs[(size_t)op][(size_t)key] = resolve(opId(op, params::operatorKeys[key]));

    for (auto* parameter : getParameters())
        parameter->addListener(this);
    applyProgram(0); // not a host's choice: nothing of a host's is older than it

    announceTimer = std::make_unique<juce::TimedCallback>([this] { announceProgramChange(); });
    announceTimer->startTimerHz(30);
}

KelvonFMProcessor::~KelvonFMProcessor()
{
    for (auto* parameter : getParameters())
        parameter->removeListener(this);
    announceTimer.reset();
    recordingTimer.reset();
}

KelvonFMProcessor::ParameterRef KelvonFMProcessor::resolve(const juce::String& id)
{
    ParameterRef ref{parameterState.getParameter(id), parameterState.getRawParameterValue(id)};
    jassert(ref.parameter != nullptr && ref.value != nullptr);
    return ref;
}

void KelvonFMProcessor::prepareToPlay(double sampleRate, int)
{
    // Hosts prepare again on any change of rate or block size, in the middle of a recording too.
    logKeyOffsBeforeReset();
    ym2612_reset(chip);
    chip.host_rate = sampleRate > 0.0 ? sampleRate : 48000.0;

    voices.fill({});
    lastWritten.fill(-1);
    chipRegisters.fill(-1);

    outputGain.reset(sampleRate, 0.03);
    outputGain.setCurrentAndTargetValue(gainTarget());

    syncRegisters(true);
}

void KelvonFMProcessor::releaseResources() {}

bool KelvonFMProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

float KelvonFMProcessor::gainTarget() const
{
    return juce::Decibels::decibelsToGain(value(params::gain));
}

void KelvonFMProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    vgmRecorder.startOfBlock(chipSamplesMade);
    if (vgmRecorder.isStarting() && vgmRecorder.begin(chipSamplesMade))
        logChipState();
    keepHostProgramOverStaleValues();
    syncRegisters(false);
    outputGain.setTargetValue(gainTarget());

    float* left = numChannels > 0 ? buffer.getWritePointer(0) : nullptr;
    float* right = numChannels > 1 ? buffer.getWritePointer(1) : nullptr;

    int rendered = 0;
    for (const auto event : midi)
    {
        const int pos = juce::jlimit(0, numSamples, event.samplePosition);
        if (pos > rendered)
        {
            renderRange(left, right, rendered, pos);
            rendered = pos;
        }
        handleMidi(event.data, event.numBytes);
    }
    if (rendered < numSamples)
        renderRange(left, right, rendered, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const float v = outputGain.getNextValue();
        if (left != nullptr)
            left[i] *= v;
        if (right != nullptr)
            right[i] *= v;
    }

    for (int ch = 2; ch < numChannels; ++ch)
        buffer.clear(ch, 0, numSamples);

    vgmRecorder.endOfBlock(chipSamplesMade);
}

void KelvonFMProcessor::renderRange(float* left, float* right, int from, int to)
{
    // Mono renders the right side here, on the stack: the audio thread allocates nothing.
    float scratch[maxChunk];

    while (from < to)
    {
        const int n = juce::jmin(maxChunk, to - from);
        float* rightOut = right != nullptr ? right + from : scratch;
        renderResampled(chip, YM_CHIP_RATE, left != nullptr ? left + from : nullptr, rightOut, n, chipSamplesMade);

        if (right == nullptr && left != nullptr)
            for (int k = 0; k < n; ++k)
                left[from + k] = (left[from + k] + scratch[k]) * 0.5f;

        from += n;
    }
}

juce::AudioProcessorEditor* KelvonFMProcessor::createEditor()
{
    return new KelvonFMEditor(*this);
}

bool KelvonFMProcessor::hasEditor() const
{
    return true;
}

const juce::String KelvonFMProcessor::getName() const
{
    return "ZevarAver FM";
}

bool KelvonFMProcessor::acceptsMidi() const
{
    return true;
}

bool KelvonFMProcessor::producesMidi() const
{
    return false;
}

bool KelvonFMProcessor::isMidiEffect() const
{
    return false;
}

double KelvonFMProcessor::getTailLengthSeconds() const
{
    return 2.0;
}

// The standalone wrapper and plug-in formats create the processor through this.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KelvonFMProcessor();
}
