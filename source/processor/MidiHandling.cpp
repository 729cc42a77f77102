#include "processor/KelvonFMProcessor.h"

#include "processor/FactoryPresets.h"

#include <cmath>

namespace
{
int portOf(int voice)
{
    return voice > 2 ? 1 : 0;
}

// The channel code of register 0x28: bit 2 selects port 1's channels.
int keyChannelCode(int voice)
{
    return voice < 3 ? voice : voice + 1;
}
} // namespace

// Works on the raw bytes, so even a long system-exclusive message is skipped without a copy.
void KelvonFMProcessor::handleMidi(const uint8_t* data, int size)
{
    if (size < 1 || data[0] < 0x80)
        return;

    switch (data[0] & 0xF0)
    {
        case 0x90:
            if (size >= 3)
            {
                if (data[2] > 0)
                    noteOn(data[1]);
                else
                    noteOff(data[1]);
            }
            break;
        case 0x80:
            if (size >= 2)
                noteOff(data[1]);
            break;
        case 0xB0:
            if (size >= 2 && (data[1] == 120 || data[1] == 123))
                releaseAll();
            break;
        case 0xE0:
            if (size >= 3)
                pitchBend(data[2] * 128 + data[1]);
            break;
        case 0xC0:
            if (size >= 2)
            {
                setProgramFromAudioThread(data[1] % factory::numPresets);
                syncRegisters(false);
            }
            break;
        default:
            break;
    }
}

// Voices are ranked by age, voiceClock - stamp taken modulo 2^32. Until the clock wraps this is
// exactly the order of the stamps (smaller stamp = older); after a wrap it still follows the
// order of the events, where comparing raw stamps would make the newest notes look oldest.
int KelvonFMProcessor::chooseVoice(int note) const
{
    for (int i = 0; i < numVoices; ++i)
        if (voices[(size_t)i].note == note)
            return i;

    const auto age = [this](int i) { return static_cast<uint32_t>(voiceClock - voices[(size_t)i].stamp); };

    int best = -1;
    for (int i = 0; i < numVoices; ++i)
        if (voices[(size_t)i].note < 0 && (best < 0 || age(i) > age(best)))
            best = i;
    if (best >= 0)
        return best;

    best = 0;
    for (int i = 1; i < numVoices; ++i)
        if (age(i) > age(best))
            best = i;
    return best;
}

void KelvonFMProcessor::noteOn(int note)
{
    const int voice = chooseVoice(note);
    const int code = keyChannelCode(voice);

    // Key off first so a retriggered or stolen channel always sees a key-on edge.
    writeChip(0, 0x28, code);
    ++voiceClock;
    voices[(size_t)voice].note = note;
    voices[(size_t)voice].stamp = voiceClock;
    setPitch(voice);
    writeChip(0, 0x28, 0xF0 | code);
}

void KelvonFMProcessor::noteOff(int note)
{
    for (int i = 0; i < numVoices; ++i)
    {
        auto& voice = voices[(size_t)i];
        if (voice.note != note)
            continue;
        writeChip(0, 0x28, keyChannelCode(i));
        voice.note = -1;
        ++voiceClock;
        voice.stamp = voiceClock;
    }
}

void KelvonFMProcessor::releaseAll()
{
    for (int i = 0; i < numVoices; ++i)
        if (voices[(size_t)i].note >= 0)
            noteOff(voices[(size_t)i].note);
}

void KelvonFMProcessor::pitchBend(int value14)
{
    const int v = value14 - 8192;
    bendSemitones = static_cast<float>(v) * (1.0f / 8192.0f) * value(params::bendRange);

    for (int i = 0; i < numVoices; ++i)
        if (voices[(size_t)i].note >= 0)
            setPitch(i);
}

void KelvonFMProcessor::setPitch(int voice)
{
    const float semitones = static_cast<float>(voices[(size_t)voice].note - 69) + bendSemitones;
    const double x = std::pow(2.0, static_cast<double>(semitones) / 12.0) * 440.0 * 1048576.0;

    // The lowest block that can hold the frequency keeps the most F-number precision.
    int block = 7;
    int fnum = 2047;
    for (int b = 0; b < 8; ++b)
    {
        const double candidate = std::round(x / (std::ldexp(1.0, b - 1) * YM_CHIP_RATE));
        if (candidate <= 2047.0)
        {
            block = b;
            fnum = static_cast<int>(candidate);
            break;
        }
    }

    const int port = portOf(voice);
    const int c = voice % 3;
    // High byte first: the chip latches it until the low byte arrives.
    writeChip(port, 0xA4 + c, block * 8 + (fnum >> 8));
    writeChip(port, 0xA0 + c, fnum & 0xFF);
}
