#include "engine/Engine.h"

#include "engine/FactoryPresets.h"
#include "engine/Sound.h"

namespace engine
{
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
        p.voices.fill({});
    lastWritten.fill(-1);
    chipRegisters.fill(-1);

    sync(true);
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
    if (port == 0)
        mirror[(size_t)reg].store(static_cast<uint8_t>(v & 0xFF), std::memory_order_relaxed);
}

// The channel's registers of a sound, in the chip's order: B0, B4, then for operators 1..4 the seven
// groups from DT/MUL to SSG-EG.
void Engine::writeSound(const patches::Patch& sound, int channel)
{
    const int port = chipmap::portOf(channel);
    const int c = chipmap::offsetOf(channel);
    writeIfChanged(port, 0xB0 + c, sound.fb * 8 | sound.alg);
    writeIfChanged(port, 0xB4 + c, 0xC0 | sound.ams * 16 | sound.pms); // both outputs always on
    for (int i = 0; i < chipmap::numOperators; ++i)
    {
        const auto& op = sound.op[(size_t)i];
        const int groups[chipmap::numOperatorGroups] = {op.dt * 16 | op.mul,
                                                        op.tl,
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
    const auto& lfo = parts[0].sound;
    writeIfChanged(0, 0x22, lfo.lfoOn != 0 ? (lfo.lfoFreq | 8) : 0);

    for (int p = 0; p < partCount; ++p)
    {
        const auto& part = parts[(size_t)p];
        for (int v = 0; v < part.numVoices; ++v)
            writeSound(part.sound, part.channels[(size_t)v]);
    }
}

// ---- Blocks and rendering ------------------------------------------------------------------------

void Engine::startOfBlock()
{
    vgmRecorder.startOfBlock(chipSamplesMade);
    if (vgmRecorder.isStarting() && vgmRecorder.begin(chipSamplesMade))
        logChipState();
}

void Engine::endOfBlock()
{
    vgmRecorder.endOfBlock(chipSamplesMade);
}

void Engine::dacDoor(void* context, int value)
{
    static_cast<Engine*>(context)->write(0, 0x2A, value);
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
        const int count = n - from < maxChunk ? n - from : maxChunk;
        float* rightOut = right != nullptr ? right + from : scratch;
        renderResampled(chipState, YM_CHIP_RATE, left != nullptr ? left + from : nullptr, rightOut, count,
                        chipSamplesMade, dac);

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
    for (int p = 0; p < partCount; ++p)
    {
        if (!parts[(size_t)p].listensTo(channel))
            continue;
        switch (data[0] & 0xF0)
        {
            case 0x90:
                if (size >= 3)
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
                if (size >= 2 && (data[1] == 120 || data[1] == 123))
                    releaseAll(p);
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

void Engine::noteOn(int p, int note)
{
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
    const auto& part = parts[(size_t)p];
    for (int i = 0; i < part.numVoices; ++i)
        if (part.voices[(size_t)i].note >= 0)
            noteOff(p, part.voices[(size_t)i].note);
}

void Engine::pitchBend(int p, int value14)
{
    auto& part = parts[(size_t)p];
    const int v = value14 - 8192;
    part.bendSemitones = static_cast<float>(v) * (1.0f / 8192.0f) * part.bendRange;

    for (int i = 0; i < part.numVoices; ++i)
        if (part.voices[(size_t)i].note >= 0)
            setPitch(p, i);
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
            if (part.voices[(size_t)i].note >= 0)
                vgmRecorder.log(chipSamplesMade, 0, 0x28, 0xF0 | chipmap::keyCode(part.channels[(size_t)i]));
    }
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
