/*
 * Sits between the plug-in host and the FM engine. A block first settles what the engine should
 * hold (kit, mode and part, parameter values), then renders in stretches that end at MIDI event
 * positions, and scales the result by a smoothed gain. Controllers and program changes alter the
 * sound inside the engine, and the difference is copied back into the parameters, with the host
 * told later from a timer. Console mode's parts are mirrored in partStore, through atomics, for
 * other threads and for restored sounds. Drum kits travel as pointers through pendingKit and
 * retiredKit, so the audio thread takes no lock for them.
 */
#include "processor/KelvonFMProcessor.h"

#include "editor/KelvonFMEditor.h"
#include "engine/KitSamples.h"
#include "engine/Sound.h"

KelvonFMProcessor::KelvonFMProcessor()
    : AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
    , parameterState(*this, nullptr, "PARAMS", createParameterLayout())
{
    // value() dereferences an entry without a check, so the whole table has to be filled before
    // anything reads a parameter.
    for (int g = 0; g < params::numGlobals; ++g)
        refs[(size_t)params::indexOf(static_cast<params::Global>(g))] = resolve(params::globalIds[g]);
    for (int op = 0; op < params::numOperators; ++op)
        for (int key = 0; key < params::numOperatorKeys; ++key)
            refs[(size_t)params::indexOf(op, static_cast<params::OperatorKey>(key))] =
                resolve(opId(op, params::operatorKeys[key]));
    refs[(size_t)params::modeIndex] = resolve(params::modeId);
    refs[(size_t)params::partIndex] = resolve(params::partId);

    // Only atomics and the program's values: a MIDI program change is announced later, on the
    // message thread. In Console mode the part keeps its program, and the edited part's sound comes
    // back into the parameters after the event (reflectEditedSound).
    engine.onProgramChange = [this](int part, int program)
    {
        // The program is noted for the part even when that part is not being edited;
        // currentProgram takes it once the part is chosen, in loadPartIntoParameters.
        partStore[(size_t)part].program.store(program, std::memory_order_relaxed);
        if (engine.mode() == engine::Mode::poly)
            setProgramFromAudioThread(program);
        else if (part == chosenPart)
        {
            // Counting the change marks the name of a sound loaded from a file as stale.
            currentProgram.store(program, std::memory_order_relaxed);
            programsSet.fetch_add(1, std::memory_order_relaxed);
            programToAnnounce.store(true, std::memory_order_release);
        }
    };

    setKitLocked(drums::defaultKit(), true);
    // No block can run during construction, so the kit can be taken here, and the engine has one
    // before it first plays.
    takeNewKit();

    for (auto* parameter : getParameters())
        parameter->addListener(this);
    applyProgram(0); // not a host's choice: nothing of a host's is older than it

    // Runs about every 33 ms on the message thread, which does the work the audio thread must not:
    // telling the host and freeing memory.
    announceTimer = std::make_unique<juce::TimedCallback>(
        [this]
        {
            announceProgramChange();
            freeRetiredKit();
        });
    announceTimer->startTimerHz(30);
}

KelvonFMProcessor::~KelvonFMProcessor()
{
    for (auto* parameter : getParameters())
        parameter->removeListener(this);
    // The callback captures this, so its timer stops before any member is destroyed.
    announceTimer.reset();
    recordingTimer.reset();
}

KelvonFMProcessor::ParameterRef KelvonFMProcessor::resolve(const juce::String& id)
{
    // Both lookups give null for an unknown ID, which trips the assertion in a debug build.
    ParameterRef ref{parameterState.getParameter(id), parameterState.getRawParameterValue(id)};
    jassert(ref.parameter != nullptr && ref.value != nullptr);
    return ref;
}

void KelvonFMProcessor::prepareToPlay(double sampleRate, int)
{
    // Hosts prepare again on any change of rate or block size, in the middle of a recording too.
    outputGain.reset(sampleRate, 0.03);
    // Starts at the target, so the first samples already have the set level instead of gliding to
    // it over 0.03 s.
    outputGain.setCurrentAndTargetValue(gainTarget());

    // Same order as in processBlock: the part has to be settled before the parameters are pushed
    // into it.
    takeNewKit();
    followModeAndPart();
    pushParameters();
    engine.prepare(sampleRate);
}

patches::Patch KelvonFMProcessor::soundFromParameters() const
{
    return sound::fromValues([this](int index) { return value(index); });
}

void KelvonFMProcessor::pushParameters()
{
    const bool console = engine.mode() == engine::Mode::console;
    // The target is chosenPart, not the part parameter. They differ from the moment another part
    // is picked until followModeAndPart has loaded its values; pushing before that would give the
    // new part the old one's sound.
    engine.setSound(console ? chosenPart : 0, soundFromParameters());
    engine.setLadder(value(params::indexOf(params::ladder)) > 0.5f);
    for (int p = 0; p < engine.numParts(); ++p)
        engine.setBendRange(p, value(params::indexOf(params::bendRange)));
    // The chip has one LFO for all channels, so in Console mode it is set apart from the sound of
    // any part.
    if (console)
        engine.setConsoleLfo(value(params::indexOf(params::lfoOn)) > 0.5f,
                             static_cast<int>(value(params::indexOf(params::lfoFreq))));
}

namespace
{
bool isChipWide(int index)
{
    return index == params::indexOf(params::lfoOn) || index == params::indexOf(params::lfoFreq);
}
} // namespace

void KelvonFMProcessor::followModeAndPart()
{
    const bool console = consoleParameter();
    const int chosen = chosenPartParameter();
    const bool wasConsole = engine.mode() == engine::Mode::console;

    // Comes before the flag is read: on the first entry it fills the parts and raises
    // consoleToApply, so they reach the engine in this same block.
    if (console)
        startConsoleParts();
    // Clearing the flag before copying means that values stored during the copy raise it again and
    // are applied at the next block. The acquire makes the values stored before the flag visible
    // here.
    const bool restored = consoleToApply.exchange(false, std::memory_order_acq_rel);
    if (restored)
        for (int p = 0; p < engine::Engine::maxParts; ++p)
        {
            const auto& stored = partStore[(size_t)p];
            engine.setSound(p, sound::fromValues([&stored](int i)
                                                 { return stored.values[(size_t)i].load(std::memory_order_relaxed); }));
            engine.part(p).volume = stored.volume.load(std::memory_order_relaxed);
            engine.part(p).stereo = stored.stereo.load(std::memory_order_relaxed);
        }

    if (console != wasConsole)
        engine.setMode(console ? engine::Mode::console : engine::Mode::poly);
    if (console && (restored || console != wasConsole))
        engine.setChannel3Special(channel3Special.load(std::memory_order_relaxed));
    // -1 means no request, 0 off and 1 on. The exchange runs in either mode, so a request made
    // outside Console mode is used up without effect.
    if (const int request = channel3Request.exchange(-1, std::memory_order_acq_rel); console && request >= 0)
    {
        engine.setChannel3Special(request != 0);
        channel3Special.store(request != 0, std::memory_order_relaxed);
    }
    // Unlike channel 3's mode, this is also passed on when Console mode is left.
    if (restored || console != wasConsole)
        engine.setDrumPart(drumPart.load(std::memory_order_relaxed));
    if (const int request = drumRequest.exchange(-1, std::memory_order_acq_rel); console && request >= 0)
    {
        engine.setDrumPart(request != 0);
        drumPart.store(request != 0, std::memory_order_relaxed);
    }
    // After a restore the stored values are newer than the parameters, so they are loaded even
    // when the chosen part is the same. This must precede pushParameters, which would otherwise
    // put the old values over them.
    if (console && (restored || console != wasConsole || chosen != chosenPart))
    {
        chosenPart = chosen;
        loadPartIntoParameters(chosen);
    }
}

// The first time in Console mode every part starts from the sound the parameters hold.
void KelvonFMProcessor::startConsoleParts()
{
    // Later calls stop here, so entering Console mode again does not replace the parts' stored
    // sounds with the parameters.
    if (consoleStarted.load(std::memory_order_acquire))
        return;
    const auto sound = soundFromParameters();
    for (auto& part : partStore)
    {
        sound::forEachValue(sound, sound::allFields,
                            [&part](int i, float plain)
                            { part.values[(size_t)i].store(plain, std::memory_order_relaxed); });
        part.program.store(currentProgram.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    consoleStarted.store(true, std::memory_order_release);
    // Raised last, with release order, so whoever sees the flag also sees all the values stored
    // above.
    consoleToApply.store(true, std::memory_order_release);
}

void KelvonFMProcessor::setPartSound(int part, const patches::Patch& sound, const patches::Fields& carried)
{
    // Without this, the first entry to Console mode would copy the parameters over the sound set
    // here.
    startConsoleParts();
    // A part out of range goes to the nearest one: -1 becomes part 0.
    auto& stored = partStore[(size_t)juce::jlimit(0, engine::Engine::maxParts - 1, part)];
    sound::forEachValue(sound, carried,
                        [&stored](int i, float plain)
                        { stored.values[(size_t)i].store(plain, std::memory_order_relaxed); });
    consoleToApply.store(true, std::memory_order_release);
}

// Choosing a part is not an edit of its sound: the values are set without telling the host as a
// change of its own, and announced from the message thread.
void KelvonFMProcessor::loadPartIntoParameters(int part)
{
    const auto& stored = partStore[(size_t)part];
    // The ladder, gain, bend range and LFO are not a part's own, so choosing another part leaves
    // them as they are.
    for (int i = 0; i < params::numParameters; ++i)
        if (i != params::indexOf(params::ladder) && i != params::indexOf(params::gain) &&
            i != params::indexOf(params::bendRange) && !isChipWide(i))
            setWithoutListeners(refs[(size_t)i], stored.values[(size_t)i].load(std::memory_order_relaxed));
    currentProgram.store(stored.program.load(std::memory_order_relaxed), std::memory_order_relaxed);
    programsSet.fetch_add(1, std::memory_order_relaxed);
    programToAnnounce.store(true, std::memory_order_release);
}

KelvonFMProcessor::EditedValues KelvonFMProcessor::editedValues() const
{
    const bool console = engine.mode() == engine::Mode::console;
    // Entries that nothing fills stay 0 in the snapshots before and after an event, so they never
    // count as changed.
    EditedValues values{};
    sound::forEachValue(engine.part(console ? chosenPart : 0).sound, sound::allFields,
                        [&values](int i, float plain) { values[(size_t)i] = plain; });
    // In Console mode the LFO the chip really runs replaces whatever the part's sound says.
    if (console)
    {
        values[(size_t)params::indexOf(params::lfoOn)] = engine.consoleLfoOn() ? 1.0f : 0.0f;
        values[(size_t)params::indexOf(params::lfoFreq)] = static_cast<float>(engine.consoleLfoRateNow());
    }
    return values;
}

// Only the values the event changed: a host may move other parameters meanwhile, from its own thread,
// and those changes stand.
void KelvonFMProcessor::reflectEditedSound(const EditedValues& before)
{
    const auto after = editedValues();
    bool changed = false;
    // Both snapshots come from the same conversion, so an untouched value compares exactly equal.
    // If a controller moves one level from 20 to 35, one parameter is set and the others are not
    // written.
    for (size_t i = 0; i < after.size(); ++i)
        if (!juce::exactlyEqual(after[i], before[i]))
        {
            setWithoutListeners(refs[i], after[i]);
            changed = true;
        }
    if (changed)
        programToAnnounce.store(true, std::memory_order_release);
}

void KelvonFMProcessor::storeParts()
{
    for (int p = 0; p < engine::Engine::maxParts; ++p)
    {
        auto& stored = partStore[(size_t)p];
        const auto& part = engine.part(p);
        sound::forEachValue(part.sound, sound::allFields,
                            [&stored](int i, float plain)
                            { stored.values[(size_t)i].store(plain, std::memory_order_relaxed); });
        stored.volume.store(part.volume, std::memory_order_relaxed);
        stored.stereo.store(part.stereo, std::memory_order_relaxed);
    }
    // MIDI can switch these two in the engine during the block, so they are read back from it.
    channel3Special.store(engine.channel3Special(), std::memory_order_relaxed);
    drumPart.store(engine.drumPart(), std::memory_order_relaxed);
}

// ---- The drum kit ----------------------------------------------------------------------------------

void KelvonFMProcessor::takeNewKit()
{
    if (retiredKit.load(std::memory_order_acquire) != nullptr)
        return; // the one replaced last is not freed yet: this one waits a block or two
    // Taking the pointer empties the slot in one step, so a kit is taken either here or by
    // setKitLocked, not by both.
    auto* fresh = pendingKit.exchange(nullptr, std::memory_order_acq_rel);
    if (fresh == nullptr)
        return;
    engine.setKit(fresh);
    // The engine must have the new kit first: once the old one is in retiredKit, another thread
    // may free it. For the very first kit there is nothing to retire.
    if (kitInUse != nullptr)
        retiredKit.store(kitInUse, std::memory_order_release);
    kitInUse = fresh;
}

void KelvonFMProcessor::freeRetiredKit()
{
    const std::lock_guard<std::mutex> lock(kitLock);
    // Erasing the owning pointer frees the kit. It cannot be latestKit, because a kit is retired
    // only when a newer one has been taken.
    if (auto* old = retiredKit.exchange(nullptr, std::memory_order_acq_rel))
        kits.erase(std::remove_if(kits.begin(), kits.end(), [old](const auto& k) { return k.get() == old; }),
                   kits.end());
}

drums::Kit KelvonFMProcessor::kit() const
{
    const std::lock_guard<std::mutex> lock(kitLock);
    // A copy made under the lock, so the caller's kit stays valid whatever is freed later. It is
    // the last kit given, which the engine may not have taken yet.
    return *latestKit;
}

bool KelvonFMProcessor::kitIsDefault() const
{
    const std::lock_guard<std::mutex> lock(kitLock);
    return latestKitIsDefault;
}

void KelvonFMProcessor::setKit(const drums::Kit& kit)
{
    setKitLocked(kit, false);
    freeRetiredKit();
}

void KelvonFMProcessor::setKitLocked(const drums::Kit& kit, bool isDefault)
{
    // Takes the lock itself. The mutex is not recursive, so a caller must not hold it already.
    const std::lock_guard<std::mutex> lock(kitLock);
    auto fresh = std::make_unique<drums::Kit>(kit);
    latestKit = fresh.get();
    latestKitIsDefault = isDefault;
    // A kit handed over but not yet taken is never played: it goes at once.
    if (auto* untaken = pendingKit.exchange(fresh.get(), std::memory_order_acq_rel))
        kits.erase(std::remove_if(kits.begin(), kits.end(), [untaken](const auto& k) { return k.get() == untaken; }),
                   kits.end());
    // The audio thread may have taken the kit by now, but it cannot be freed before it is in the
    // list, since freeRetiredKit waits for this lock.
    kits.push_back(std::move(fresh));
    kitsGiven.fetch_add(1, std::memory_order_release);
}

std::string KelvonFMProcessor::loadSlotSample(int slot, const uint8_t* bytes, size_t size, const std::string& name)
{
    if (slot < 0 || slot >= drums::numSlots)
        return "no such slot";
    auto loaded = drums::loadSample(bytes, size);
    if (!loaded.ok)
        return loaded.error;
    // The change is made in a copy and handed over whole, so the kit being played is not touched.
    auto next = kit();
    auto& s = next.slots[(size_t)slot];
    s.sample = std::move(loaded.sample);
    s.name = name;
    // A negative key marks a slot without one; a slot that has a key keeps it, so its pattern
    // notes still play it.
    if (s.key < 0)
        s.key = drums::freeKey(next);
    setKit(next);
    return {};
}

void KelvonFMProcessor::releaseResources() {}

bool KelvonFMProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

float KelvonFMProcessor::gainTarget() const
{
    // Decibels to a factor: 0 dB gives 1, -6 dB about 0.5, and JUCE's floor of -100 dB gives 0.
    return juce::Decibels::decibelsToGain(value(params::indexOf(params::gain)));
}

void KelvonFMProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    engine.startOfBlock();
    takeNewKit();
    // Has to run before any parameter is read for this block, or the stale values would reach the
    // engine.
    keepHostProgramOverStaleValues();
    followModeAndPart();
    pushParameters();
    engine.sync(false);
    outputGain.setTargetValue(gainTarget());

    // A channel the buffer lacks is passed on as null.
    float* left = numChannels > 0 ? buffer.getWritePointer(0) : nullptr;
    float* right = numChannels > 1 ? buffer.getWritePointer(1) : nullptr;

    int rendered = 0;
    const auto* extra = externalMidi.load(std::memory_order_acquire);
    const int extraCount = extra != nullptr ? extra->count : 0;
    int extraNext = 0;
    // Merges the two event lists by time. The loop stops at the first later event, so the extra
    // list must be sorted by position. With extra events at 10 and 40 and a host event at 40, both
    // extra ones are played before the host's.
    const auto playExtraUntil = [&](int position)
    {
        for (; extraNext < extraCount && extra->events[(size_t)extraNext].position <= position; ++extraNext)
        {
            const auto& e = extra->events[(size_t)extraNext];
            handleMidiEvent(left, right, rendered, e.bytes, e.size, e.position, numSamples);
        }
    };
    for (const auto event : midi)
    {
        playExtraUntil(event.samplePosition);
        handleMidiEvent(left, right, rendered, event.data, event.numBytes, event.samplePosition, numSamples);
    }
    playExtraUntil(numSamples);
    if (rendered < numSamples)
        renderRange(left, right, rendered, numSamples);

    // The ramp advances once per sample frame, so left and right get the same factor.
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

    // Outside Console mode the stored parts are left alone, so their sounds survive a spell in
    // Poly mode.
    if (engine.mode() == engine::Mode::console)
        storeParts();
    engine.endOfBlock();
}

void KelvonFMProcessor::handleMidiEvent(float* left, float* right, int& rendered, const uint8_t* data, int size,
                                        int position, int numSamples)
{
    const int pos = juce::jlimit(0, numSamples, position);
    // Audio up to the event is made before the event takes effect. With nothing rendered yet, an
    // event at 64 renders samples 0 to 63; a second one at 64 renders nothing more.
    if (pos > rendered)
    {
        renderRange(left, right, rendered, pos);
        rendered = pos;
    }
    // Only controllers and program changes move a sound.
    const int kind = size > 0 ? data[0] & 0xF0 : 0;
    // Masking drops the channel: 0xB3 gives 0xB0, a controller on channel 4.
    if (kind == 0xB0 || kind == 0xC0)
    {
        // Without this copy back, pushParameters would undo the event at the next block by pushing
        // the parameters' old values.
        const auto before = editedValues();
        engine.handleMidi(data, size);
        reflectEditedSound(before);
    }
    else
        engine.handleMidi(data, size);
}

void KelvonFMProcessor::renderRange(float* left, float* right, int from, int to)
{
    // Renders from up to but not including to; the offset is added only to a channel that exists.
    engine.render(left != nullptr ? left + from : nullptr, right != nullptr ? right + from : nullptr, to - from);
}

juce::AudioProcessorEditor* KelvonFMProcessor::createEditor()
{
    // The caller owns the editor and deletes it.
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
    // Ownership passes to the caller.
    return new KelvonFMProcessor();
}
