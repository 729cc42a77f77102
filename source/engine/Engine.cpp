#include "engine/Engine.h"

#include "engine/Controllers.h"
#include "engine/FactoryPresets.h"
#include "engine/Sound.h"

#include <algorithm>
#include <cmath>

namespace engine
{
namespace
{
// A part's volume as an attenuation of its carriers in total-level steps of 0.75 dB, following
// General MIDI's 40 log10(v / 127) dB.
int volumeAttenuation(int value)
{
    if (value <= 0)
        return 127;
    const double decibels = -40.0 * std::log10(static_cast<double>(value) / 127.0);
    return std::min(127, static_cast<int>(std::lround(decibels / 0.75)));
}
} // namespace

void copySound(patches::Patch& to, const patches::Patch& from)
{
    to.alg = from.alg;
    to.fb = from.fb;
    to.ams = from.ams;
    to.pms = from.pms;
    to.lfoOn = from.lfoOn;
    to.lfoFreq = from.lfoFreq;
    to.noteOffset = from.noteOffset;
    to.op = from.op;
}

Engine::Engine()
{
    for (auto& byte : mirror)
        byte.store(0, std::memory_order_relaxed);
    lastWritten.fill(-1);
    chipRegisters.fill(-1);
    ym2612_reset(chipState);

    auto& whole = parts[0];
    whole.numVoices = chipmap::numChannels;
    for (int i = 0; i < chipmap::numChannels; ++i)
        whole.channels[(size_t)i] = i;
}

void Engine::prepare(double hostRate)
{
    logKeyOffsBeforeReset();
    ym2612_reset(chipState);
    chipState.host_rate = hostRate > 0.0 ? hostRate : defaultHostRate;

    for (auto& p : parts)
    {
        p.voices.fill({});
        p.numHeld = 0;
    }
    for (auto& op : specialOps)
    {
        op.voices.fill({});
        op.numHeld = 0;
    }
    channel3Keys = 0;
    lastWritten.fill(-1);
    chipRegisters.fill(-1);

    if (special)
        write(0, 0x27, 0x40); // the reset turned channel 3's special mode off
    sync(true);
    stopDrumVoices();
    // The kit's clock starts again with the chip, so a render from here does not hang on what came before.
    dacBase = chipSamplesMade;
    dacTick = 0;
    if (drumsActive())
        startDac(); // the reset turned the DAC off
}

void Engine::setMode(Mode mode)
{
    for (int p = 0; p < partCount; ++p)
    {
        releaseAll(p);
        parts[(size_t)p].numHeld = 0;
    }
    setChannel3Special(false);
    if (drumsActive())
    {
        stopDrumVoices();
        write(0, 0x2B, 0x00);
    }

    if (mode == Mode::console)
    {
        partCount = maxParts;
        for (int i = 0; i < maxParts; ++i)
        {
            auto& part = parts[(size_t)i];
            part.midiChannel = i;
            part.numVoices = 1;
            part.channels[0] = i;
            part.voices.fill({});
        }
    }
    else
    {
        partCount = 1;
        auto& whole = parts[0];
        whole.midiChannel = Part::anyMidiChannel;
        whole.numVoices = chipmap::numChannels;
        for (int i = 0; i < chipmap::numChannels; ++i)
            whole.channels[(size_t)i] = i;
        whole.voices.fill({});
    }
    currentMode = mode;
    sync(true);
    if (drumsActive())
        startDac();
}

void Engine::setConsoleLfo(bool on, int rate)
{
    consoleLfoRate = rate & 7;
    consoleLfo = on ? (consoleLfoRate | 8) : 0;
}

void Engine::setSound(int p, const patches::Patch& sound)
{
    copySound(parts[(size_t)p].sound, sound);
}

void Engine::setBendRange(int p, float semitones)
{
    parts[(size_t)p].bendRange = semitones;
}

// ---- Registers ---------------------------------------------------------------------------------

void Engine::write(int port, int reg, int v)
{
    ym2612_write(chipState, port, reg, v);
    chipRegisters[index(port, reg)] = static_cast<int16_t>(v & 0xFF);
    if (vgmRecorder.isLogging())
        vgmRecorder.log(chipSamplesMade, port, reg, v);
}

void Engine::writeIfChanged(int port, int reg, int v)
{
    auto& last = lastWritten[index(port, reg)];
    if (last == v)
        return;
    last = v;
    write(port, reg, v);
    mirror[index(port, reg)].store(static_cast<uint8_t>(v & 0xFF), std::memory_order_relaxed);
}

// The channel's registers of a sound, in the chip's order: B0, B4, then for operators 1..4 the seven
// groups from DT/MUL to SSG-EG.
void Engine::writeSound(const Part& part, int channel)
{
    const auto& sound = part.sound;
    const int port = chipmap::portOf(channel);
    const int c = chipmap::offsetOf(channel);
    // Poly mode has both outputs always on and no part volume.
    const bool console = currentMode == Mode::console;
    const int stereo = console ? part.stereo : 3;
    const int attenuation = console ? volumeAttenuation(part.volume) : 0;
    writeIfChanged(port, 0xB0 + c, sound.fb * 8 | sound.alg);
    writeIfChanged(port, 0xB4 + c, stereo << 6 | sound.ams * 16 | sound.pms);
    for (int i = 0; i < chipmap::numOperators; ++i)
    {
        const auto& op = sound.op[(size_t)i];
        const int level = chipmap::isCarrier(sound.alg, i) ? std::min(127, op.tl + attenuation) : op.tl;
        const int groups[chipmap::numOperatorGroups] = {op.dt * 16 | op.mul,
                                                        level,
                                                        op.ks * 64 | op.ar,
                                                        (op.am != 0 ? 0x80 : 0) | op.d1r,
                                                        op.d2r,
                                                        op.sl * 16 | op.rr,
                                                        sound::ssgCodeOf(sound::ssgShapeOf(op.ssg))};
        for (int g = 0; g < chipmap::numOperatorGroups; ++g)
            writeIfChanged(port, 0x30 + 0x10 * g + YM_OPERATOR_OFFSET[i] + c, groups[g]);
    }
}

void Engine::sync(bool force)
{
    if (force)
        lastWritten.fill(-1);

    chipState.ladder = ladder ? 1 : 0;

    // The chip has one LFO; the first part's sound sets it. Its rate is not read while it is off, so
    // changing the rate then writes nothing.
    // In Console mode the LFO is chip-wide, apart from the parts' sounds.
    const auto& lfo = parts[0].sound;
    writeIfChanged(0, 0x22, currentMode == Mode::console ? consoleLfo : (lfo.lfoOn != 0 ? (lfo.lfoFreq | 8) : 0));

    for (int p = 0; p < partCount; ++p)
    {
        const auto& part = parts[(size_t)p];
        for (int v = 0; v < part.numVoices; ++v)
            writeSound(part, part.channels[(size_t)v]);
    }
}

// ---- Blocks and rendering ------------------------------------------------------------------------

void Engine::startOfBlock()
{
    vgmRecorder.startOfBlock(chipSamplesMade);
    if (vgmRecorder.isStarting() && vgmRecorder.begin(chipSamplesMade))
    {
        logChipState();
        // The kit's clock starts with the log, so its bytes fall on the log's own 44100ths.
        dacBase = chipSamplesMade;
        dacTick = 0;
    }
}

void Engine::endOfBlock()
{
    vgmRecorder.endOfBlock(chipSamplesMade);
}

// The DAC's part of the door: the chip takes the byte inside its render, at its own sample; the
// register cache and a recording take it here, with that sample's time.
void Engine::dacDoor(void* context, uint64_t chipSample, int value)
{
    auto& engine = *static_cast<Engine*>(context);
    engine.chipRegisters[index(0, 0x2A)] = static_cast<int16_t>(value & 0xFF);
    if (engine.vgmRecorder.isLogging())
        engine.vgmRecorder.log(chipSample, 0, 0x2A, value);
}

void Engine::render(float* left, float* right, int n, DacFeed* dac)
{
    if (dac != nullptr && dac->write == nullptr)
    {
        dac->write = dacDoor;
        dac->context = this;
    }

    // Mono renders the right side here, on the stack: the audio thread allocates nothing.
    float scratch[maxChunk];

    for (int from = 0; from < n;)
    {
        int count = n - from < maxChunk ? n - from : maxChunk;
        DacFeed* feed = dac;
        if (feed == nullptr && dacBusy)
        {
            count = hostSamplesForDrums(count);
            fillDrumBytes(count);
            feed = &drumFeed;
        }
        float* rightOut = right != nullptr ? right + from : scratch;
        renderResampled(chipState, YM_CHIP_RATE, left != nullptr ? left + from : nullptr, rightOut, count,
                        chipSamplesMade, feed);

        if (right == nullptr && left != nullptr)
            for (int k = 0; k < count; ++k)
                left[from + k] = (left[from + k] + scratch[k]) * 0.5f;

        from += count;
    }
}

// ---- MIDI ----------------------------------------------------------------------------------------

// Works on the raw bytes, so even a long system-exclusive message is skipped without a copy.
void Engine::handleMidi(const uint8_t* data, int size)
{
    if (size < 1 || data[0] < 0x80 || data[0] >= 0xF0)
        return;

    const int channel = data[0] & 0x0F;
    const int type = data[0] & 0xF0;
    const int first = size >= 2 ? data[1] & 0x7F : 0;
    const int second = size >= 3 ? data[2] & 0x7F : 0;

    // Channels 11-13 play channel 3's extra operators, and only while its special mode is on.
    if (currentMode == Mode::console && special && channel >= 10 && channel <= 12)
    {
        if (type == 0x90 && size >= 3 && second > 0)
            specialNoteOn(channel - 10, first);
        else if ((type == 0x80 && size >= 2) || (type == 0x90 && size >= 3))
            specialNoteOff(channel - 10, first);
        return;
    }

    for (int p = 0; p < partCount; ++p)
    {
        if (!parts[(size_t)p].listensTo(channel))
            continue;
        switch (type)
        {
            case 0x90:
                if (size >= 3 && p == drumPartIndex && drumsActive())
                {
                    if (second > 0)
                        drumHit(first, second); // a hit plays to its end: note-offs are not heard
                }
                else if (size >= 3)
                {
                    if (data[2] > 0)
                        noteOn(p, data[1]);
                    else
                        noteOff(p, data[1]);
                }
                break;
            case 0x80:
                if (size >= 2)
                    noteOff(p, data[1]);
                break;
            case 0xB0:
                if (size >= 2 && currentMode == Mode::poly && (data[1] == 120 || data[1] == 123))
                    releaseAll(p);
                else if (size >= 3)
                    controller(p, first, second);
                break;
            case 0xE0:
                if (size >= 3)
                    pitchBend(p, data[2] * 128 + data[1]);
                break;
            case 0xC0:
                if (size >= 2)
                    programChange(p, data[1]);
                break;
            default:
                break;
        }
    }
}

// Voices are ranked by age, voiceClock - stamp taken modulo 2^32. Until the clock wraps this is
// exactly the order of the stamps (smaller stamp = older); after a wrap it still follows the
// order of the events, where comparing raw stamps would make the newest notes look oldest.
int Engine::chooseVoice(const Part& part, int note) const
{
    for (int i = 0; i < part.numVoices; ++i)
        if (part.voices[(size_t)i].note == note)
            return i;

    const auto age = [&part](int i) { return static_cast<uint32_t>(part.voiceClock - part.voices[(size_t)i].stamp); };

    int best = -1;
    for (int i = 0; i < part.numVoices; ++i)
        if (part.voices[(size_t)i].note < 0 && (best < 0 || age(i) > age(best)))
            best = i;
    if (best >= 0)
        return best;

    best = 0;
    for (int i = 1; i < part.numVoices; ++i)
        if (age(i) > age(best))
            best = i;
    return best;
}

namespace
{
// Last-note priority: the key goes on top of the part's held keys, once.
void hold(Part& part, int note)
{
    auto end = part.held.begin() + part.numHeld;
    end = std::remove(part.held.begin(), end, static_cast<int8_t>(note));
    part.numHeld = static_cast<int>(end - part.held.begin());
    if (part.numHeld == Part::maxHeld)
    {
        std::move(part.held.begin() + 1, part.held.end(), part.held.begin());
        --part.numHeld;
    }
    part.held[(size_t)part.numHeld++] = static_cast<int8_t>(note);
}

// Takes a key off the held ones; gives the key now on top, or -1 when none is held.
int unhold(Part& part, int note)
{
    const auto end = std::remove(part.held.begin(), part.held.begin() + part.numHeld, static_cast<int8_t>(note));
    part.numHeld = static_cast<int>(end - part.held.begin());
    return part.numHeld > 0 ? part.held[(size_t)part.numHeld - 1] : -1;
}

} // namespace

void Engine::noteOn(int p, int note)
{
    if (currentMode == Mode::console)
    {
        consoleNoteOn(p, note);
        return;
    }
    auto& part = parts[(size_t)p];
    if (part.numVoices == 0)
        return;
    const int voice = chooseVoice(part, note);
    const int code = chipmap::keyCode(part.channels[(size_t)voice]);

    // Key off first so a retriggered or stolen channel always sees a key-on edge.
    write(0, 0x28, code);
    ++part.voiceClock;
    part.voices[(size_t)voice].note = note;
    part.voices[(size_t)voice].stamp = part.voiceClock;
    setPitch(p, voice);
    write(0, 0x28, 0xF0 | code);
}

void Engine::noteOff(int p, int note)
{
    if (currentMode == Mode::console)
    {
        consoleNoteOff(p, note);
        return;
    }
    auto& part = parts[(size_t)p];
    for (int i = 0; i < part.numVoices; ++i)
    {
        auto& voice = part.voices[(size_t)i];
        if (voice.note != note)
            continue;
        write(0, 0x28, chipmap::keyCode(part.channels[(size_t)i]));
        voice.note = -1;
        ++part.voiceClock;
        voice.stamp = part.voiceClock;
    }
}

void Engine::releaseAll(int p)
{
    if (p == drumPartIndex && drumsActive())
        stopDrumVoices();
    auto& part = parts[(size_t)p];
    part.numHeld = 0; // a console part's voice then has no key to go back to
    for (int i = 0; i < part.numVoices; ++i)
        if (part.voices[(size_t)i].note >= 0)
            noteOff(p, part.voices[(size_t)i].note);
    if (p == 2 && special)
        for (int op = 0; op < 3; ++op)
        {
            specialOps[(size_t)op].numHeld = 0;
            if (specialOps[(size_t)op].voices[0].note >= 0)
                specialNoteOff(op, specialOps[(size_t)op].voices[0].note);
        }
}

// ---- Console mode --------------------------------------------------------------------------------

void Engine::consoleNoteOn(int p, int note)
{
    if (p == drumPartIndex && drumsActive())
    {
        drumHit(note, 127);
        return;
    }
    auto& part = parts[(size_t)p];
    hold(part, note);
    auto& voice = part.voices[0];
    ++part.voiceClock;
    voice.note = note;
    voice.stamp = part.voiceClock;
    if (p == 2 && special)
    {
        // Channel 3's own notes play its fourth operator alone; the others are the extra channels'.
        setPitch(p, 0);
        channel3Keys &= ~8;
        writeChannel3Keys();
        channel3Keys |= 8;
        writeChannel3Keys();
        return;
    }
    const int code = chipmap::keyCode(part.channels[0]);
    write(0, 0x28, code);
    setPitch(p, 0);
    write(0, 0x28, 0xF0 | code);
}

void Engine::consoleNoteOff(int p, int note)
{
    auto& part = parts[(size_t)p];
    const int back = unhold(part, note);
    auto& voice = part.voices[0];
    if (voice.note != note)
        return;
    if (back >= 0)
    {
        // Back to the most recent key still held, at its pitch, without a new attack.
        voice.note = back;
        setPitch(p, 0);
        return;
    }
    voice.note = -1;
    ++part.voiceClock;
    voice.stamp = part.voiceClock;
    if (p == 2 && special)
    {
        channel3Keys &= ~8;
        writeChannel3Keys();
        return;
    }
    write(0, 0x28, chipmap::keyCode(part.channels[0]));
}

void Engine::writeChannel3Keys()
{
    write(0, 0x28, channel3Keys << 4 | chipmap::keyCode(2));
}

void Engine::setChannel3Special(bool on)
{
    if (on == special)
        return;
    // Every key of channel 3 ends, so neither mode inherits a note the other keyed.
    auto& third = parts[2];
    if (partCount > 2)
    {
        third.numHeld = 0;
        third.voices[0].note = -1;
    }
    for (auto& op : specialOps)
    {
        op.numHeld = 0;
        op.voices[0].note = -1;
    }
    channel3Keys = 0;
    write(0, 0x28, chipmap::keyCode(2));
    special = on;
    write(0, 0x27, on ? 0x40 : 0x00);
}

void Engine::specialNoteOn(int op, int note)
{
    auto& extra = specialOps[(size_t)op];
    hold(extra, note);
    extra.voices[0].note = note;
    setSpecialPitch(op);
    channel3Keys &= ~(1 << op);
    writeChannel3Keys();
    channel3Keys |= 1 << op;
    writeChannel3Keys();
}

void Engine::specialNoteOff(int op, int note)
{
    auto& extra = specialOps[(size_t)op];
    const int back = unhold(extra, note);
    if (extra.voices[0].note != note)
        return;
    if (back >= 0)
    {
        extra.voices[0].note = back;
        setSpecialPitch(op);
        return;
    }
    extra.voices[0].note = -1;
    channel3Keys &= ~(1 << op);
    writeChannel3Keys();
}

// Operators 1, 2 and 3 of channel 3 take their frequencies from A9/AD, AA/AE and A8/AC; channel 3's
// bend moves them with its own.
void Engine::setSpecialPitch(int op)
{
    static constexpr int lowRegister[3] = {0xA9, 0xAA, 0xA8};
    const float semitones = static_cast<float>(specialOps[(size_t)op].voices[0].note - 69) + parts[2].bendSemitones;
    const auto frequency = chipmap::frequencyOf(semitones, YM_CHIP_RATE);
    write(0, lowRegister[op] + 4, frequency.block * 8 + (frequency.fnum >> 8));
    write(0, lowRegister[op], frequency.fnum & 0xFF);
}

void Engine::controller(int p, int number, int value)
{
    auto& part = parts[(size_t)p];
    value &= 0x7F;
    const bool console = currentMode == Mode::console;
    switch (console ? number : (number == 120 || number == 123 ? number : -1))
    {
        case 7:
            part.volume = value;
            sync(false);
            return;
        case 10:
            part.stereo = value < 32 ? 2 : (value < 96 ? 3 : 1);
            sync(false);
            return;
        case 120:
        case 123:
            releaseAll(p);
            return;
        case 121:
            part.volume = 127;
            part.stereo = 3;
            pitchBend(p, 8192);
            sync(false);
            return;
        default:
            break;
    }

    using controllers::Field;
    using controllers::Scope;
    const auto found = controllers::find(number);
    if (found.controller == nullptr)
        return;
    const auto& c = *found.controller;
    const int v = controllers::scaled(value, c.steps);
    auto& sound = part.sound;
    auto& op = sound.op[(size_t)controllers::operatorInRegisterOrder[found.place]];
    switch (c.field)
    {
        case Field::lfoRate:
            if (!console)
                sound.lfoFreq = v; // in Poly mode the LFO is the sound's
            consoleLfo = (consoleLfo & 8) != 0 ? (v | 8) : 0;
            consoleLfoRate = v;
            break;
        case Field::lfoOn:
            if (!console)
                sound.lfoOn = v;
            consoleLfo = v != 0 ? (consoleLfoRate | 8) : 0;
            break;
        case Field::algorithm:
            sound.alg = v;
            break;
        case Field::feedback:
            sound.fb = v;
            break;
        case Field::pms:
            sound.pms = v;
            break;
        case Field::ams:
            sound.ams = v;
            break;
        case Field::stereo:
            part.stereo = v; // heard in Console mode only
            break;
        case Field::totalLevel:
            op.tl = v;
            break;
        case Field::multiple:
            op.mul = v;
            break;
        case Field::detune:
            op.dt = v;
            break;
        case Field::keyScale:
            op.ks = v;
            break;
        case Field::attack:
            op.ar = v;
            break;
        case Field::decay1:
            op.d1r = v;
            break;
        case Field::decay2:
            op.d2r = v;
            break;
        case Field::sustainLevel:
            op.sl = v;
            break;
        case Field::release:
            op.rr = v;
            break;
        case Field::amOn:
            op.am = v;
            break;
        case Field::ssg:
            op.ssg = v;
            break;
        case Field::channel3Special:
            if (console && p == 2)
                setChannel3Special(v != 0);
            return;
        case Field::drumKit:
            if (console && p == drumPartIndex)
                setDrumPart(v != 0);
            return;
    }
    sync(false);
}

void Engine::pitchBend(int p, int value14)
{
    auto& part = parts[(size_t)p];
    const int v = value14 - 8192;
    part.bendSemitones = static_cast<float>(v) * (1.0f / 8192.0f) * part.bendRange;

    for (int i = 0; i < part.numVoices; ++i)
        if (part.voices[(size_t)i].note >= 0)
            setPitch(p, i);
    if (p == 2 && special)
        for (int op = 0; op < 3; ++op)
            if (specialOps[(size_t)op].voices[0].note >= 0)
                setSpecialPitch(op);
}

// The new sound is in the chip before the next sample; sounding voices go on with it.
void Engine::programChange(int p, int program)
{
    const int index = factory::programIndex(program);
    copySound(parts[(size_t)p].sound, factory::presets[index].sound);
    if (onProgramChange)
        onProgramChange(p, index);
    sync(false);
}

void Engine::setPitch(int p, int voice)
{
    const auto& part = parts[(size_t)p];
    const float semitones = static_cast<float>(part.voices[(size_t)voice].note - 69) + part.bendSemitones;
    const auto frequency = chipmap::frequencyOf(semitones, YM_CHIP_RATE);

    const int channel = part.channels[(size_t)voice];
    const int port = chipmap::portOf(channel);
    const int c = chipmap::offsetOf(channel);
    // High byte first: the chip latches it until the low byte arrives.
    write(port, 0xA4 + c, frequency.block * 8 + (frequency.fnum >> 8));
    write(port, 0xA0 + c, frequency.fnum & 0xFF);
}

// ---- Drums through the DAC ----------------------------------------------------------------------

void Engine::setKit(const drums::Kit* kit)
{
    stopDrumVoices();
    drumKit = kit;
}

void Engine::setDrumPart(bool on)
{
    if (on == drumsOn)
        return;
    const bool console = currentMode == Mode::console;
    if (console)
    {
        releaseAll(drumPartIndex);
        if (on)
        {
            auto& part = parts[(size_t)drumPartIndex];
            part.numHeld = 0;
            part.voices[0].note = -1;
            write(0, 0x28, chipmap::keyCode(drumPartIndex));
        }
        else
        {
            stopDrumVoices();
            write(0, 0x2B, 0x00); // the FM voice of channel 6 is heard again, its registers as they were
        }
    }
    drumsOn = on;
    if (console && on)
        startDac();
}

void Engine::startDac()
{
    write(0, 0x2B, 0x80);
    write(0, 0x2A, drums::silence);
}

void Engine::stopDrumVoices()
{
    for (auto& voice : drumVoices)
        voice.slot = -1;
    if (dacBusy && drumsActive())
        write(0, 0x2A, drums::silence);
    dacBusy = false;
}

void Engine::drumHit(int note, int velocity)
{
    if (drumKit == nullptr || !drumsActive() || velocity <= 0)
        return;
    const int slot = drumKit->slotForKey(note);
    if (slot < 0)
        return;

    DrumVoice* chosen = nullptr;
    for (auto& voice : drumVoices)
        if (voice.slot == slot)
            chosen = &voice;
    for (auto& voice : drumVoices)
        if (chosen == nullptr && voice.slot < 0)
            chosen = &voice;
    if (chosen == nullptr)
    {
        chosen = &drumVoices[0];
        for (auto& voice : drumVoices)
            if (static_cast<uint32_t>(drumClock - voice.stamp) > static_cast<uint32_t>(drumClock - chosen->stamp))
                chosen = &voice;
    }

    const auto& s = drumKit->slots[(size_t)slot];
    const int pitch = std::clamp(s.pitch, -drums::maxPitch, drums::maxPitch);
    chosen->slot = slot;
    chosen->position = 0;
    chosen->step = static_cast<uint32_t>(std::lround(65536.0 * std::exp2(pitch / 12.0)));
    chosen->gain = std::clamp(s.level, 0, 127) * std::min(velocity, 127);
    chosen->stamp = ++drumClock;

    if (!dacBusy)
    {
        // The first tick at or after now: tick k is due at dacBase + floor((3k + 1) * rate / 44100).
        const uint64_t since = chipSamplesMade - dacBase;
        const uint64_t vgmNow = (since * 44100 + YM_CHIP_RATE - 1) / YM_CHIP_RATE;
        dacTick = vgmNow <= 1 ? 0 : (vgmNow - 1 + drums::vgmSamplesPerByte - 1) / drums::vgmSamplesPerByte;
        while (dacTickTime(dacTick) < chipSamplesMade)
            ++dacTick;
        dacBusy = true;
    }
}

uint64_t Engine::dacTickTime(uint64_t tick) const
{
    return dacBase + (tick * drums::vgmSamplesPerByte + 1) * YM_CHIP_RATE / 44100;
}

// As many host samples as keep one call's DAC bytes within the buffer.
int Engine::hostSamplesForDrums(int wanted) const
{
    const double fit = static_cast<double>(dacCapacity - 4) * chipState.host_rate / drums::kitRate;
    return std::max(1, std::min(wanted, static_cast<int>(fit)));
}

// The bytes of the ticks that fall within the chip samples the next hostSamples will make, found by
// stepping the resampler's position exactly as the rendering will.
void Engine::fillDrumBytes(int hostSamples)
{
    const double step = YM_CHIP_RATE / chipState.host_rate;
    double position = chipState.resample_pos;
    uint64_t end = chipSamplesMade;
    for (int k = 0; k < hostSamples; ++k)
    {
        position += step;
        while (position >= 1.0)
        {
            position -= 1.0;
            ++end;
        }
    }

    size_t count = 0;
    while (dacBusy && count < dacCapacity && dacTickTime(dacTick) < end)
    {
        uint8_t value = drums::silence;
        const bool sounding = mixDrums(value);
        dacBytes[count++] = {dacTickTime(dacTick), value};
        ++dacTick;
        if (!sounding)
            dacBusy = false; // that was the silence after the last hit
    }
    drumFeed = {};
    drumFeed.bytes = dacBytes.data();
    drumFeed.count = count;
    drumFeed.write = dacDoor;
    drumFeed.context = this;
}

// One byte of the sounding hits, summed and saturated as the drivers mixed them: louder hits clip
// rather than wrap round.
bool Engine::mixDrums(uint8_t& value)
{
    int sum = 0;
    bool sounding = false;
    for (auto& voice : drumVoices)
    {
        if (voice.slot < 0 || drumKit == nullptr)
            continue;
        const auto& sample = drumKit->slots[(size_t)voice.slot].sample;
        const size_t at = voice.position >> 16;
        if (at >= sample.size())
        {
            voice.slot = -1;
            continue;
        }
        sum += (static_cast<int>(sample[at]) - 128) * voice.gain / (127 * 127);
        voice.position += voice.step;
        sounding = true;
    }
    value = static_cast<uint8_t>(std::clamp(sum, -128, 127) + 128);
    return sounding;
}

// ---- Recording -----------------------------------------------------------------------------------

// A player starts from a reset chip: give it every register written since the reset, then key on the
// voices that are held. Each frequency's high byte goes first, as the chip latches it.
void Engine::logChipState()
{
    const auto logIfWritten = [this](int port, int reg)
    {
        const int v = chipRegisters[index(port, reg)];
        if (v >= 0)
            vgmRecorder.log(chipSamplesMade, port, reg, v);
    };
    const auto isWritten = [this](int port, int reg) { return chipRegisters[index(port, reg)] >= 0; };

    for (int port = 0; port < 2; ++port)
        for (int reg = 0x21; reg < 0xB8; ++reg)
        {
            if (reg == 0x28)
                continue;
            if (reg >= 0xA0 && reg <= 0xA2 && isWritten(port, reg + 4))
                continue; // follows its high byte below
            logIfWritten(port, reg);
            if (reg >= 0xA4 && reg <= 0xA6)
                logIfWritten(port, reg - 4);
        }

    for (int p = 0; p < partCount; ++p)
    {
        const auto& part = parts[(size_t)p];
        for (int i = 0; i < part.numVoices; ++i)
            if (part.voices[(size_t)i].note >= 0 && !(p == 2 && special))
                vgmRecorder.log(chipSamplesMade, 0, 0x28, 0xF0 | chipmap::keyCode(part.channels[(size_t)i]));
    }
    if (special && channel3Keys != 0)
        vgmRecorder.log(chipSamplesMade, 0, 0x28, channel3Keys << 4 | chipmap::keyCode(2));
}

// The chip is about to be reset, which silences it: a recording running on must say so, or a player
// keeps the held notes sounding. The rest of the state is written again by the sync after the reset.
void Engine::logKeyOffsBeforeReset()
{
    if (!vgmRecorder.isLogging())
        return;
    for (int p = 0; p < partCount; ++p)
    {
        const auto& part = parts[(size_t)p];
        for (int i = 0; i < part.numVoices; ++i)
            if (part.voices[(size_t)i].note >= 0)
                vgmRecorder.log(chipSamplesMade, 0, 0x28, chipmap::keyCode(part.channels[(size_t)i]));
    }
}
} // namespace engine
