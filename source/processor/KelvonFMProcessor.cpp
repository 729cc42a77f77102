#include "processor/KelvonFMProcessor.h"

#include "editor/KelvonFMEditor.h"
#include "engine/Sound.h"

KelvonFMProcessor::KelvonFMProcessor()
    : AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
    , parameterState(*this, nullptr, "PARAMS", createParameterLayout())
{
    for (int g = 0; g < params::numGlobals; ++g)
        refs[(size_t)params::indexOf(static_cast<params::Global>(g))] = resolve(params::globalIds[g]);
    for (int op = 0; op < params::numOperators; ++op)
        for (int key = 0; key < params::numOperatorKeys; ++key)
            refs[(size_t)params::indexOf(op, static_cast<params::OperatorKey>(key))] =
                resolve(opId(op, params::operatorKeys[key]));

    // Only atomics and the program's values: a MIDI program change is announced later, on the
    // message thread.
    engine.onProgramChange = [this](int, int program) { setProgramFromAudioThread(program); };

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
    outputGain.reset(sampleRate, 0.03);
    outputGain.setCurrentAndTargetValue(gainTarget());

    pushParameters();
    engine.prepare(sampleRate);
}

patches::Patch KelvonFMProcessor::soundFromParameters() const
{
    return sound::fromValues([this](int index) { return value(index); });
}

void KelvonFMProcessor::pushParameters()
{
    engine.setSound(0, soundFromParameters());
    engine.setLadder(value(params::indexOf(params::ladder)) > 0.5f);
    engine.setBendRange(0, value(params::indexOf(params::bendRange)));
}

void KelvonFMProcessor::releaseResources() {}

bool KelvonFMProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

float KelvonFMProcessor::gainTarget() const
{
    return juce::Decibels::decibelsToGain(value(params::indexOf(params::gain)));
}

void KelvonFMProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    engine.startOfBlock();
    keepHostProgramOverStaleValues();
    pushParameters();
    engine.sync(false);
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
        engine.handleMidi(event.data, event.numBytes);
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

    engine.endOfBlock();
}

void KelvonFMProcessor::renderRange(float* left, float* right, int from, int to)
{
    engine.render(left != nullptr ? left + from : nullptr, right != nullptr ? right + from : nullptr, to - from);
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
