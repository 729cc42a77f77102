#pragma once

// The instrument's engine room, without any framework: one emulated chip, the parts that play it,
// their voices, bend and MIDI, the resampled rendering, and the one door every register write goes
// through, which a VGM recording watches.
//
// A part is a sound, the chip channels its voices play on, its bend and the MIDI channel it listens
// to. The instrument as it stands is one part on all six channels, listening to every MIDI channel.
//
// Everything here runs on the audio thread (prepare too: hosts never run it beside a block), except
// the views marked otherwise.

#include "chip/ym2612.h"
#include "engine/ChipMap.h"
#include "engine/ChipRendering.h"
#include "engine/DrumKit.h"
#include "engine/VgmRecorder.h"
#include "patches/patches.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

namespace engine
{
struct Voice
{
    int32_t note = -1;  // MIDI note held, -1 = free
    uint32_t stamp = 0; // the part's voiceClock at the voice's last note-on or note-off
};

struct Part
{
    static constexpr int anyMidiChannel = -1;

    patches::Patch sound;             // its name is not kept: the engine plays, it does not show
    int midiChannel = anyMidiChannel; // 0..15, or every channel
    int numVoices = 0;                // voice i plays chip channel channels[i]
    std::array<int, chipmap::numChannels> channels{};
    std::array<Voice, chipmap::numChannels> voices{};
    uint32_t voiceClock = 0;
    float bendSemitones = 0.0f;
    float bendRange = 2.0f; // semitones of a full bend
    int stereo = 3;         // the channel's two output bits: 1 right, 2 left, 3 both
    int volume = 127;       // controller 7: 127 full, 0 silent (the carriers' levels are attenuated)

    // One voice's held keys, most recent last, for last-note priority.
    static constexpr int maxHeld = 16;
    std::array<int8_t, maxHeld> held{};
    int numHeld = 0;

    bool listensTo(int channel) const { return midiChannel == anyMidiChannel || midiChannel == channel; }
};

enum class Mode
{
    poly,   // one part on all six channels, every MIDI channel: the instrument as it always was
    console // six parts, part n on chip channel n and MIDI channel n, one voice each
};

class Engine
{
public:
    static constexpr int maxChunk = 4096; // host samples rendered at once; the mono scratch is on the stack
    static constexpr int maxParts = chipmap::numChannels;
    static constexpr double defaultHostRate = 48000.0;

    Engine();

    // ---- set-up ----
    // Resets the chip for the host's rate, frees every voice and writes every register of the parts'
    // sounds. A recording running on is told first that the held notes end.
    void prepare(double hostRate);
    // The sound a part plays from the next sync on; only the bytes that change are written then.
    void setSound(int part, const patches::Patch& sound);
    void setLadder(bool on) { ladder = on; }
    void setBendRange(int part, float semitones);
    Part& part(int index) { return parts[(size_t)index]; }
    const Part& part(int index) const { return parts[(size_t)index]; }
    int numParts() const { return partCount; }
    // Poly or Console: sets the parts up for the mode, ending every note first. Console parts keep
    // their sounds, volumes and pans from one switch to the next; the registers are written anew.
    void setMode(Mode mode);
    Mode mode() const { return currentMode; }
    // The LFO of Console mode, chip-wide (in Poly mode the sound's own LFO fields set it).
    void setConsoleLfo(bool on, int rate);
    bool consoleLfoOn() const { return consoleLfo != 0; }
    int consoleLfoRateNow() const { return consoleLfoRate; }
    // Channel 3's special mode (Console mode): channels 11-13 then play its operators 1-3.
    void setChannel3Special(bool on);
    bool channel3Special() const { return special; }

    // How many parts play, 1..maxParts; each keeps its set-up. A caller that changes the parts'
    // channels makes them meet no two parts on one chip channel.
    void setNumParts(int count) { partCount = count < 1 ? 1 : (count > maxParts ? maxParts : count); }

    // Brings the parts' sounds into the chip's registers, each byte only when it changed since it was
    // last written; force writes them all.
    void sync(bool force);

    // ---- playing ----
    void startOfBlock();
    void endOfBlock();
    // One MIDI message from raw bytes: notes, bend, controllers 120 and 123 and program changes, for
    // the parts listening to its channel. Anything else is skipped, a long system-exclusive too.
    void handleMidi(const uint8_t* data, int size);
    // n host samples; right may be null (then left gets both sides mixed), left too. dac, if given,
    // is played at its bytes' own sample times, each through the door.
    void render(float* left, float* right, int n, DacFeed* dac = nullptr);

    void noteOn(int part, int note);
    void noteOff(int part, int note);
    void releaseAll(int part);
    void pitchBend(int part, int value14);
    void programChange(int part, int program);
    // A controller of the console map, or one of General MIDI's, for a part. In Poly mode only the
    // map's fields of the sound move (its LFO too); volume, pan, the output bits and channel 3's mode
    // are Console mode's.
    void controller(int part, int number, int value);
    // Channel 3's extra frequencies in its special mode: operator 0..2 of channel 3 plays a note.
    void specialNoteOn(int op, int note);
    void specialNoteOff(int op, int note);
    // Writes the frequency registers of a part's voice from its note and the part's bend.
    void setPitch(int part, int voice);

    // ---- the DAC drum part ----
    static constexpr int drumPartIndex = 5;
    // The kit part 6 plays, or none; the caller keeps it alive until another replaces it. Sounding
    // hits end, as their slots may be gone.
    void setKit(const drums::Kit* kit);
    const drums::Kit* kit() const { return drumKit; }
    // In Console mode part 6 plays the kit through the DAC and its FM voice is silent; off, the FM part
    // is back as it was. Kept from one Console session to the next; Poly mode never hears it.
    void setDrumPart(bool on);
    bool drumPart() const { return drumsOn; }
    // Part 6 plays the kit now: it is a DAC part and the mode is Console.
    bool drumsActive() const { return drumsOn && currentMode == Mode::console; }
    // A hit of the slot whose key this is; velocity 1..127 scales the slot's level. Hitting a slot
    // that sounds restarts it; a fifth slot takes the voice that started longest ago.
    void drumHit(int note, int velocity);

    // The one door: every register write goes through here, so a recording sees all of them.
    void write(int port, int reg, int value);

    // Told of a program change that came by MIDI, on the audio thread, after the part took the sound:
    // it must not lock or allocate.
    std::function<void(int part, int program)> onProgramChange;

    // ---- views ----
    const ym2612_chip& chip() const { return chipState; }
    // The chip itself, for tests that put it where no write takes it (a hold already inverted).
    ym2612_chip& chip() { return chipState; }
    // A register byte as the sync last wrote it; any thread may read it.
    uint8_t mirrored(int port, int reg) const
    {
        return mirror[index(port & 1, reg & 0xFF)].load(std::memory_order_relaxed);
    }
    // The byte the sync last wrote to a register, -1 when it has written none since a forced sync.
    int lastSynced(int port, int reg) const { return lastWritten[index(port, reg)]; }
    // The byte last written to a register since the chip's reset, by anything, -1 for none.
    int written(int port, int reg) const { return chipRegisters[index(port, reg)]; }
    // Every chip sample ever made, never reset, so a recording's times survive a re-prepare.
    uint64_t chipSamples() const { return chipSamplesMade; }
    VgmRecorder& recorder() { return vgmRecorder; }
    const VgmRecorder& recorder() const { return vgmRecorder; }

private:
    static size_t index(int port, int reg) { return (size_t)(port * 256 + reg); }
    int chooseVoice(const Part& p, int note) const;
    void writeIfChanged(int port, int reg, int value);
    void writeSound(const Part& part, int channel);
    void consoleNoteOn(int part, int note);
    void consoleNoteOff(int part, int note);
    void writeChannel3Keys();
    void setSpecialPitch(int op);
    void logChipState();
    void logKeyOffsBeforeReset();
    static void dacDoor(void* context, uint64_t chipSample, int value);
    void startDac();
    void stopDrumVoices();
    uint64_t dacTickTime(uint64_t tick) const;
    int hostSamplesForDrums(int wanted) const;
    void fillDrumBytes(int hostSamples);
    bool mixDrums(uint8_t& value);

    ym2612_chip chipState;
    std::array<Part, maxParts> parts;
    int partCount = 1;
    Mode currentMode = Mode::poly;
    bool ladder = true;
    int consoleLfo = 0; // register 0x22's value in Console mode
    int consoleLfoRate = 0;
    bool special = false;
    // The three extra operators of channel 3 in its special mode: held keys and the sounding note.
    std::array<Part, 3> specialOps{};
    int channel3Keys = 0; // operators keyed on channel 3 in its special mode, bit k = operator k + 1
    std::array<std::atomic<uint8_t>, 512> mirror;
    std::array<int32_t, 512> lastWritten;
    std::array<int16_t, 512> chipRegisters;
    uint64_t chipSamplesMade = 0;
    VgmRecorder vgmRecorder;

    // Drums: each DAC byte is due at a tick of the kit's clock, tick k at the chip sample where the
    // (3k + 1)th 44100th after dacBase falls, so a VGM log holds them at their exact times. The +1
    // keeps them off the whole seconds, where the resampler's sum could land either side.
    struct DrumVoice
    {
        int slot = -1;         // -1 = free
        uint32_t position = 0; // in the sample, 16.16
        uint32_t step = 0x10000;
        int gain = 0; // level * velocity, 0..127 * 127
        uint32_t stamp = 0;
    };
    static constexpr size_t dacCapacity = 1024;
    const drums::Kit* drumKit = nullptr;
    bool drumsOn = false;
    bool dacBusy = false; // bytes are due: a hit sounds, or the silence after the last
    std::array<DrumVoice, drums::maxVoices> drumVoices{};
    uint32_t drumClock = 0;
    uint64_t dacBase = 0, dacTick = 0;
    std::array<DacByte, dacCapacity> dacBytes{};
    DacFeed drumFeed;
};

// Copies a sound without its name, so the audio thread never allocates for it.
void copySound(patches::Patch& to, const patches::Patch& from);
} // namespace engine
