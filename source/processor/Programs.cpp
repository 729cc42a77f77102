/*
 * Loads factory presets into the parameters by two routes. A host's call sets them with their
 * listeners told at once; a change on the audio thread writes atomics only and raises
 * programToAnnounce, which announceProgramChange later turns into listener calls. Parameter
 * changes and host program changes draw stamps from one changeClock, so
 * keepHostProgramOverStaleValues can tell which came later and put back program values that were
 * overwritten. The programsSet counter decides whether a loaded sound's name still applies.
 */
#include "engine/FactoryPresets.h"
#include "engine/Sound.h"
#include "processor/KelvonFMProcessor.h"

#include <functional>
#include <thread>

int KelvonFMProcessor::getNumPrograms()
{
    return factory::numPresets;
}

int KelvonFMProcessor::getCurrentProgram()
{
    // Hosts index their program list with this, so it must name an entry even after a restored
    // state carried a number outside the list.
    return programIndex(currentProgram.load(std::memory_order_relaxed));
}

// Tells the listeners but opens no gesture, unlike patchmap::applyToParameters. A ref without a
// parameter is skipped.
void KelvonFMProcessor::setPlainValue(const ParameterRef& ref, float plain)
{
    if (ref.parameter == nullptr)
        return;
    const float normalised = ref.parameter->convertTo0to1(plain);
    ref.parameter->setValue(normalised);
    ref.parameter->sendValueChangedMessageToListeners(normalised);
}

// Calls set(ref, plain) for each value of a preset. The index is not checked here and must already
// be inside the list.
template <typename SetValue> void KelvonFMProcessor::forEachProgramValue(int index, SetValue&& set) const
{
    // In Console mode the LFO is chip-wide: a program goes into the edited part's own fields only.
    const bool console = consoleParameter();
    sound::forEachValue(factory::presets[index].sound, sound::allFields,
                        [&](int parameterIndex, float plain)
                        {
                            if (console && (parameterIndex == params::indexOf(params::lfoOn) ||
                                            parameterIndex == params::indexOf(params::lfoFreq)))
                                return;
                            set(refs[(size_t)parameterIndex], plain);
                        });
}

void KelvonFMProcessor::setCurrentProgram(int index)
{
    // The cast turns a negative index into a huge one (-1 becomes 4294967295), so one comparison
    // rejects both ends.
    if (static_cast<unsigned>(index) > static_cast<unsigned>(factory::numPresets - 1))
        return;
    applyProgram(index);
    // Stamped after the program is applied, so changes stamped while applying it count as older.
    // pending goes last, with release: whoever takes the index from it also sees this stamp and
    // the thread.
    hostProgram.setAt.store(changeClock.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    hostProgram.thread.store(thisThread(), std::memory_order_relaxed);
    hostProgram.pending.store(index, std::memory_order_release);
}

void KelvonFMProcessor::applyProgram(int index)
{
    currentProgram.store(index, std::memory_order_relaxed);
    if (consoleParameter())
        partStore[(size_t)chosenPartParameter()].program.store(index, std::memory_order_relaxed);
    // A new count makes soundName drop the name of a sound loaded earlier.
    programsSet.fetch_add(1, std::memory_order_relaxed);
    forEachProgramValue(index, [this](const ParameterRef& ref, float plain) { setPlainValue(ref, plain); });
}

// Only atomics: the parameter's own value, which hosts read, and the value the audio path reads,
// exactly as the parameter's listener would set it.
void KelvonFMProcessor::setWithoutListeners(const ParameterRef& ref, float plain)
{
    ref.parameter->setValue(ref.parameter->convertTo0to1(plain));
    // Read back through the parameter, so the audio path gets the value after the parameter's own
    // rounding.
    ref.value->store(ref.parameter->convertFrom0to1(ref.parameter->getValue()), std::memory_order_relaxed);
}

size_t KelvonFMProcessor::thisThread() noexcept
{
    return std::hash<std::thread::id>{}(std::this_thread::get_id());
}

void KelvonFMProcessor::parameterValueChanged(int parameterIndex, float)
{
    // The index addresses fixed-size arrays, and JUCE reports -1 for a parameter that belongs to
    // no processor.
    if (parameterIndex < 0 || static_cast<size_t>(parameterIndex) >= maxParameters)
        return;
    changedOnThread[(size_t)parameterIndex].store(thisThread(), std::memory_order_relaxed);
    changedAt[(size_t)parameterIndex].store(changeClock.fetch_add(1, std::memory_order_relaxed) + 1,
                                            std::memory_order_relaxed);
}

// Runs on the audio thread, whose identity it compares with the recorded ones. The exchange takes
// each pending program once; one set on this same thread needs no repair.
void KelvonFMProcessor::keepHostProgramOverStaleValues()
{
    const int program = hostProgram.pending.exchange(-1, std::memory_order_acq_rel);
    const auto audioThread = thisThread();
    if (program < 0 || hostProgram.thread.load(std::memory_order_relaxed) == audioThread)
        return;
    const auto setAt = hostProgram.setAt.load(std::memory_order_relaxed);
    bool any = false;
    forEachProgramValue(program,
                        [&](const ParameterRef& ref, float plain)
                        {
                            const auto i = static_cast<size_t>(ref.parameter->getParameterIndex());
                            // Puts back only what this thread changed after the program: with
                            // setAt 120, a change stamped 125 here is undone, while one stamped
                            // 118 or made on another thread stays. An index of -1 becomes huge in
                            // the cast and is skipped too.
                            if (i >= maxParameters || changedAt[i].load(std::memory_order_relaxed) <= setAt ||
                                changedOnThread[i].load(std::memory_order_relaxed) != audioThread)
                                return;
                            setWithoutListeners(ref, plain);
                            any = true;
                        });
    if (any)
        programToAnnounce.store(true, std::memory_order_release);
}

std::string KelvonFMProcessor::soundName() const
{
    // A name loaded when the count was 7 holds until a program change makes it 8. The string has
    // no lock, so reading it must not overlap with setLoadedSoundName.
    if (!loadedSoundName.empty() && loadedAtProgramsSet == programsSet.load(std::memory_order_relaxed))
        return loadedSoundName;
    const int program = currentProgram.load(std::memory_order_relaxed);
    if (program < 0 || program >= factory::numPresets)
        return {};
    return factory::presets[program].sound.name;
}

void KelvonFMProcessor::setLoadedSoundName(std::string name)
{
    loadedSoundName = std::move(name);
    loadedAtProgramsSet = programsSet.load(std::memory_order_relaxed);
}

// handleMidi calls this for a program change and then syncs the registers, so the values must be
// in the atomics on return.
void KelvonFMProcessor::setProgramFromAudioThread(int index)
{
    if (static_cast<unsigned>(index) > static_cast<unsigned>(factory::numPresets - 1))
        return;

    // Telling the listeners takes their locks and may allocate, so that waits for the message thread.
    currentProgram.store(index, std::memory_order_relaxed);
    programsSet.fetch_add(1, std::memory_order_relaxed);
    forEachProgramValue(index, setWithoutListeners);
    // Raised last, with release, so announceProgramChange sees the new values once it sees the
    // flag.
    programToAnnounce.store(true, std::memory_order_release);
}

void KelvonFMProcessor::announceProgramChange()
{
    // Cleared before the values are read: a program that arrives during the loop raises the flag
    // again and is announced by the next call.
    if (!programToAnnounce.exchange(false, std::memory_order_acq_rel))
        return;
    const auto announce = [this](const ParameterRef& ref)
    {
        // The saved state first (the listeners below see no change to write into it), then the host and
        // the editor.
        const auto plain = ref.value->load(std::memory_order_relaxed);
        auto child = parameterState.state.getChildWithProperty("id", ref.parameter->paramID);
        if (child.isValid() && !juce::exactlyEqual(static_cast<float>(child.getProperty("value")), plain))
            child.setProperty("value", plain, nullptr);
        ref.parameter->sendValueChangedMessageToListeners(ref.parameter->getValue());
    };
    // Goes through every ref, not just those the program changed, because the flag does not say
    // which they were.
    for (const auto& ref : refs)
        announce(ref);
}

const juce::String KelvonFMProcessor::getProgramName(int index)
{
    if (index < 0 || index >= factory::numPresets)
        return {};
    return juce::String::fromUTF8(factory::presets[index].sound.name.c_str());
}

// Program names come from the preset table, so a host's rename is ignored.
void KelvonFMProcessor::changeProgramName(int, const juce::String&) {}
