#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "chip/ym2612.h"
#include "processor/ParameterIds.h"
#include "processor/VgmRecorder.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

// The synthesiser: one emulated chip played as six voices, all six channels carrying the patch
// held in 53 host parameters, resampled from the chip's own rate to the host's.
class KelvonFMProcessor : public juce::AudioProcessor, private juce::AudioProcessorParameter::Listener
{
public:
    struct VoiceSlot
    {
        int32_t note = -1;  // MIDI note held, -1 = free
        uint32_t stamp = 0; // voiceClock at the voice's last note-on or note-off
    };

    static constexpr int numVoices = 6;
    static constexpr int maxChunk = 4096;

    KelvonFMProcessor();
    ~KelvonFMProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Plain value of the parameter with this ID (choice index, 0/1 for switches, dB for gain).
    float p(const juce::String& id) const;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    const juce::String getName() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    double getTailLengthSeconds() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    // The program list position 0..45 of any program number, wrapping as program changes do.
    static int programIndex(int64_t number);
    // The program `steps` away from `number` in the wrapped list (the editor's previous/next).
    static int stepProgram(int32_t number, int steps) { return programIndex(int64_t{number} + steps); }

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // The name of the sound as it is now: the name of a sound loaded from a file (its own, or the
    // file's when the format keeps none) until the next program change, else the program's name.
    // Called where sounds are loaded and saved, not on the audio thread.
    std::string soundName() const;
    void setLoadedSoundName(std::string name);

    // Tells the host and the editor of a program change the audio thread made; the processor's timer
    // calls it, and so does anything about to read the state on the message thread.
    void announceProgramChange();

    // Brings changed parameters into the chip's registers; force rewrites every register.
    void syncRegisters(bool force);

    // Writes the frequency registers of a voice from its note and the current bend.
    void setPitch(int voice);

    // VGM recording of what the chip is told, started and stopped on the message thread (Ctrl+R). While
    // it runs, the processor collects the log twenty times a second. The finished log stays here until
    // it is saved or let go, so a window closed meanwhile loses nothing: unsavedRecording shows it,
    // forgetRecording lets it go, and takeFinishedRecording does both at once.
    bool startVgmRecording();
    void stopVgmRecording();
    bool isVgmRecording() const { return vgmRecorder.isRecording(); }
    struct FinishedRecording
    {
        std::vector<uint8_t> file;
        bool bufferFilled = false; // ended early because the log buffer was full
        uint32_t number = 0;       // counts the recordings of this instance, from 1
    };
    const FinishedRecording* unsavedRecording();
    void forgetRecording(uint32_t number);
    std::optional<FinishedRecording> takeFinishedRecording();
    // For offline renders, on the thread that runs processBlock, between blocks: ends the recording at
    // the chip's current sample and gives the file.
    FinishedRecording endVgmRecordingNow(const vgm::Tag& tag);

    juce::AudioProcessorValueTreeState parameterState;
    std::array<std::atomic<uint8_t>, 256> regMirror;
    ym2612_chip chip;
    std::array<VoiceSlot, numVoices> voices;
    uint32_t voiceClock = 0;
    float bendSemitones = 0.0f;
    std::array<int32_t, 512> lastWritten;
    std::array<int16_t, 512> chipRegisters; // last value written to each register since the reset, -1 = none
    uint64_t chipSamplesMade = 0;           // never reset, so a recording's times survive a re-prepare
    VgmRecorder vgmRecorder;
    // The last selected program as selected or restored: a restored state may carry any number, so
    // readers that need a list position go through programIndex.
    std::atomic<int32_t> currentProgram{0};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGain;

private:
    // Parameters resolved once at construction, so the audio thread never looks up a string.
    struct ParameterRef
    {
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<float>* value = nullptr;
    };

    ParameterRef resolve(const juce::String& id);
    float value(params::Global id) const { return globalRefs[(size_t)id].value->load(std::memory_order_relaxed); }
    float value(int op, params::OperatorKey key) const
    {
        return operatorRefs[(size_t)op][(size_t)key].value->load(std::memory_order_relaxed);
    }
    void setPlainValue(const ParameterRef& ref, float plain);
    template <typename SetValue> void forEachProgramValue(int index, SetValue&& set) const;
    // A MIDI program change: sets the values on the audio thread without a lock or an allocation;
    // the message thread then tells the host and the editor (announceProgramChange).
    void setProgramFromAudioThread(int index);
    void applyProgram(int index);
    static void setWithoutListeners(const ParameterRef& ref, float plain);

    // A host that chooses a program from its own thread may still hold older values it sends in its
    // next audio call, before processBlock, while it already shows the program's. Those values,
    // changed on the audio thread after the program, are set back to the program's at the start of
    // the block, so the plug-in holds what the host shows. Changes made on any other thread (a knob,
    // a loaded patch) stand, and so does everything when the whole run is on one thread (offline).
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int, bool) override {}
    void keepHostProgramOverStaleValues();
    static size_t thisThread() noexcept;

    void handleMidi(const uint8_t* data, int size);
    void noteOn(int note);
    void noteOff(int note);
    void releaseAll();
    void pitchBend(int value14);
    int chooseVoice(int note) const;
    void writeIfChanged(int port, int reg, int value);
    // Every register write goes through here, so a recording sees all of them.
    void writeChip(int port, int reg, int value);
    void logChipState();
    void logKeyOffsBeforeReset();
    void collectRecording();
    void renderRange(float* left, float* right, int from, int to);
    float gainTarget() const;

    std::array<ParameterRef, params::numGlobals> globalRefs;
    std::array<std::array<ParameterRef, params::numOperatorKeys>, params::numOperators> operatorRefs;

    std::atomic<bool> programToAnnounce{false};
    struct HostProgram
    {
        std::atomic<int> pending{-1};
        std::atomic<uint32_t> setAt{0};
        std::atomic<size_t> thread{0};
    } hostProgram;
    std::atomic<uint32_t> changeClock{0};
    static constexpr size_t maxParameters = 64;
    std::array<std::atomic<uint32_t>, maxParameters> changedAt{};
    std::array<std::atomic<size_t>, maxParameters> changedOnThread{};
    std::atomic<uint32_t> programsSet{0}; // counts program changes and restores, so a loaded name knows it is stale
    std::string loadedSoundName;
    uint32_t loadedAtProgramsSet = 0;
    std::unique_ptr<juce::TimedCallback> announceTimer;
    std::unique_ptr<juce::TimedCallback> recordingTimer;
    std::optional<FinishedRecording> finishedRecording;
    uint32_t recordingsFinished = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KelvonFMProcessor)
};
