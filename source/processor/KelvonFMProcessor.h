#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/Engine.h"
#include "engine/FactoryPresets.h"
#include "processor/ParameterIds.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The synthesiser as a plug-in: the host's side of the engine. It holds the sound in 53 host
// parameters and brings them into the engine at each block, keeps the state and the program list
// the host sees, and gives the editor read-only views; the engine plays.
class KelvonFMProcessor : public juce::AudioProcessor, private juce::AudioProcessorParameter::Listener
{
public:
    KelvonFMProcessor();
    ~KelvonFMProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Plain value of the parameter with this ID (choice index, 0/1 for switches, dB for gain).
    float p(const juce::String& id) const;
    // The parameter at a host index (params::indexOf).
    juce::RangedAudioParameter& parameter(int index) const { return *refs[(size_t)index].parameter; }
    // The sound the parameters describe now, without a name.
    patches::Patch soundFromParameters() const;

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

    // The program list position of any program number, wrapping as program changes do.
    static int programIndex(int64_t number) { return factory::programIndex(number); }
    // The program `steps` away from `number` in the wrapped list (the editor's previous/next).
    static int stepProgram(int32_t number, int steps) { return programIndex(int64_t{number} + steps); }

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    // setStateInformation telling whether the block was taken: a damaged one changes nothing and
    // gives false, which a caller that must answer for the file (a session manager) passes on.
    bool restoreState(const void* data, int sizeInBytes);

    // The name of the sound as it is now: the name of a sound loaded from a file (its own, or the
    // file's when the format keeps none) until the next program change, else the program's name.
    // Called where sounds are loaded and saved, not on the audio thread.
    std::string soundName() const;
    void setLoadedSoundName(std::string name);

    // Tells the host and the editor of a program change the audio thread made; the processor's timer
    // calls it, and so does anything about to read the state on the message thread.
    void announceProgramChange();

    // The last selected program as selected or restored: a restored state may carry any number, so
    // readers that need a list position go through programIndex.
    int32_t currentProgramNumber() const { return currentProgram.load(std::memory_order_relaxed); }

    // A sound into one part of Console mode, what the file does not carry keeping the part's own: for
    // tools, before playing or between blocks. The part reaches the engine at the next block.
    void setPartSound(int part, const patches::Patch& sound, const patches::Fields& carried);

    // Channel 3's special mode, asked for from the message thread (the editor's switch; MIDI's CC 80
    // on channel 3 sets it too) and taken up at the next block in Console mode; and as last played.
    void requestChannel3Special(bool on) { channel3Request.store(on ? 1 : 0, std::memory_order_release); }
    bool channel3SpecialNow() const { return channel3Special.load(std::memory_order_relaxed); }

    // Part 6 as the DAC drum part, asked for from the message thread (the editor's switch; MIDI's CC 78
    // on channel 6 sets it too) and taken up at the next block in Console mode; and as last played.
    void requestDrumPart(bool on) { drumRequest.store(on ? 1 : 0, std::memory_order_release); }
    bool drumPartNow() const { return drumPart.load(std::memory_order_relaxed); }

    // The drum kit, kept for the audio thread without a lock: a new kit is handed over whole at the
    // next block, and the one it replaces is freed off the audio thread. Any thread but the audio one.
    drums::Kit kit() const;
    bool kitIsDefault() const;
    // Counts the kits given, so a view copies the kit only when it changed.
    uint32_t kitVersion() const { return kitsGiven.load(std::memory_order_acquire); }
    void setKit(const drums::Kit& kit);
    // A WAV file's sound into a slot, resampled to the kit's rate, the slot's name from `name` and its
    // key kept (or the first free General MIDI drum key for an empty slot). Gives "" or the one-line
    // reason the file was refused, which changes nothing.
    std::string loadSlotSample(int slot, const uint8_t* bytes, size_t size, const std::string& name);

    // Console mode's state beside the parameters: the parts' sounds and programs, channel 3's mode.
    // Message thread.
    void writeConsoleState(juce::ValueTree& state) const;
    // False for a console block that is damaged, which then changes nothing.
    bool readConsoleState(const juce::ValueTree& state);

    // Read-only views for the editor and tests: the engine's chip, voices and registers, and the
    // port-0 register bytes as the sync last wrote them (safe from any thread).
    const engine::Engine& engineView() const { return engine; }
    uint8_t registerByte(int reg) const { return engine.mirrored(0, reg); }
    uint8_t registerByte(int port, int reg) const { return engine.mirrored(port, reg); }
    // The chip channel the 53 parameters describe: the part chosen for editing in Console mode, else
    // channel 1 (every channel carries the same sound).
    int editedChannel() const { return consoleParameter() ? chosenPartParameter() : 0; }
    // A register written through the engine's door between blocks, as a VGM log would write it: for
    // tests and tools that need the chip where no parameter takes it (the DAC, an algorithm per
    // channel). The next sync rewrites only what the parameters change.
    void writeRegister(int port, int reg, int value) { engine.write(port, reg, value); }

    // VGM recording of what the chip is told, started and stopped on the message thread (Ctrl+R). While
    // it runs, the processor collects the log twenty times a second. The finished log stays here until
    // it is saved or let go, so a window closed meanwhile loses nothing: unsavedRecording shows it,
    // forgetRecording lets it go, and takeFinishedRecording does both at once.
    bool startVgmRecording();
    void stopVgmRecording();
    bool isVgmRecording() const { return engine.recorder().isRecording(); }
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
    // For offline renders, between blocks: starts a recording from the chip's reset (before
    // prepareToPlay) and moves what is logged out of the ring, so it never fills up.
    bool startVgmRecordingOffline() { return engine.recorder().start(); }
    void collectOfflineRecording() { engine.recorder().collect(); }
    uint64_t loggedRegisterWrites() const { return engine.recorder().loggedWrites(); }

    // MIDI that reaches the processor beside the host's: the standalone's JACK MIDI input, filled on
    // the audio thread just before each block and played at its frames among the host's events, in
    // time order. The application sets it once; plug-ins never do.
    struct ExternalMidi
    {
        static constexpr int capacity = 512;
        static constexpr int maxBytes = 3; // channel messages; longer ones are not played
        struct Event
        {
            int position = 0;
            int size = 0;
            uint8_t bytes[maxBytes] = {};
        };
        std::array<Event, capacity> events{};
        int count = 0;
    };
    static void setExternalMidi(const ExternalMidi* source) { externalMidi.store(source, std::memory_order_release); }

    juce::AudioProcessorValueTreeState parameterState;

private:
    static inline std::atomic<const ExternalMidi*> externalMidi{nullptr};
    void handleMidiEvent(float* left, float* right, int& rendered, const uint8_t* data, int size, int position,
                         int numSamples);

    // Parameters resolved once at construction, so the audio thread never looks up a string.
    struct ParameterRef
    {
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<float>* value = nullptr;
    };

    ParameterRef resolve(const juce::String& id);
    std::vector<juce::RangedAudioParameter*> rangedParameters() const;
    float value(int index) const { return refs[(size_t)index].value->load(std::memory_order_relaxed); }
    // The parameters into the engine: the sound (of the part chosen for editing, in Console mode),
    // the ladder, the bend range and, in Console mode, the chip-wide LFO.
    void pushParameters();
    bool consoleParameter() const { return value(params::modeIndex) > 0.5f; }
    int chosenPartParameter() const { return juce::jlimit(0, 5, static_cast<int>(value(params::partIndex)) - 1); }
    // At a block's start: a restored console, a change of mode and a change of the part chosen for
    // editing reach the engine and the 53 parameters.
    void followModeAndPart();
    void loadPartIntoParameters(int part);
    void startConsoleParts();
    // After a controller or a program change: what it did to the edited sound (and, in Console mode,
    // the chip-wide LFO) goes back into the 53 parameters, announced later from the message thread.
    using EditedValues = std::array<float, params::numParameters>;
    EditedValues editedValues() const;
    void reflectEditedSound(const EditedValues& before);
    void storeParts();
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

    void collectRecording();
    // At a block's start: a kit handed over since takes the engine's, when the last one replaced is freed.
    void takeNewKit();
    void freeRetiredKit();
    void setKitLocked(const drums::Kit& kit, bool isDefault);
    void writeKitState(juce::ValueTree& state) const;
    std::optional<drums::Kit> readKitState(const juce::ValueTree& state) const;
    void renderRange(float* left, float* right, int from, int to);
    float gainTarget() const;

    engine::Engine engine;
    std::array<ParameterRef, params::numHostParameters> refs;

    // Console mode's six parts as the audio thread last left them, for the state and for choosing a
    // part to edit; a restored console waits here for the audio thread.
    struct PartStore
    {
        std::array<std::atomic<float>, params::numParameters> values{};
        std::atomic<int32_t> program{0};
        std::atomic<int> volume{127}, stereo{3};
    };
    std::array<PartStore, engine::Engine::maxParts> partStore;
    std::atomic<bool> channel3Special{false};
    std::atomic<int> channel3Request{-1};
    std::atomic<bool> drumPart{false};
    std::atomic<int> drumRequest{-1};

    // Every kit alive, owned off the audio thread; the engine plays kitInUse.
    mutable std::mutex kitLock;
    std::vector<std::unique_ptr<drums::Kit>> kits;
    const drums::Kit* latestKit = nullptr;
    bool latestKitIsDefault = true;
    std::atomic<drums::Kit*> pendingKit{nullptr}, retiredKit{nullptr};
    std::atomic<uint32_t> kitsGiven{0};
    drums::Kit* kitInUse = nullptr; // audio thread
    std::atomic<bool> consoleToApply{false};
    std::atomic<bool> consoleStarted{false}; // the parts hold sounds of their own
    int chosenPart = 0;                      // audio thread
    std::atomic<int32_t> currentProgram{0};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGain;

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
