#pragma once

// The drum kit that part 6 plays through the chip's DAC in Console mode: up to 16 slots, each a mono
// 8-bit unsigned sample (128 = silence) at the kit rate, played by a key with a level and a pitch.
//
// The kit rate is 14700 Hz, a third of VGM's 44100 Hz clock and in the middle of the 8-26 kHz the
// console's sound drivers played their drums at: every DAC byte then falls on the log's own clock, so a
// log plays the drums back without a sample's jitter, and each byte costs one command there.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace drums
{
constexpr int kitRate = 14700;
constexpr int vgmSamplesPerByte = 44100 / kitRate; // 3
constexpr int numSlots = 16;
constexpr int maxVoices = 4;            // slots sounding at once, mixed before the DAC
constexpr double maxSampleSeconds = 4.0;
constexpr size_t maxSampleBytes = static_cast<size_t>(kitRate * 4);
constexpr int maxPitch = 24; // semitones either way
constexpr uint8_t silence = 0x80;

struct Slot
{
    std::string name;
    int key = -1;     // MIDI note that plays it, -1 for none
    int level = 100;  // 0..127
    int pitch = 0;    // semitones, -maxPitch..maxPitch: the rate the sample is played at
    std::vector<uint8_t> sample; // at kitRate, at most maxSampleBytes

    bool playable() const { return key >= 0 && !sample.empty(); }
};

struct Kit
{
    std::array<Slot, numSlots> slots;

    // The first playable slot for a key, -1 for none.
    int slotForKey(int key) const
    {
        for (int i = 0; i < numSlots; ++i)
            if (slots[(size_t)i].playable() && slots[(size_t)i].key == key)
                return i;
        return -1;
    }
};

// Our own kit, synthesised from sweeps, noise and envelopes (no sample from elsewhere): kick 36, snare
// 38, clap 39, closed hat 42, open hat 46, toms 45, 47 and 50, crash 49.
Kit defaultKit();
} // namespace drums
