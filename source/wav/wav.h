#pragma once

// WAV files read into mono floats, and resampled to the rate a sound needs: the drum kit's samples come
// from the user's own WAV files, at whatever rate and width they were recorded. Plain C++17, no JUCE.
//
// The reader takes integer PCM of 8 (unsigned), 16, 24 and 32 bits, 32-bit IEEE float, and both through
// WAVE_FORMAT_EXTENSIBLE, with any number of channels (averaged into one) at 1000 to 768000 Hz. Anything
// else is refused with a one-line reason. It never reads past its input and allocates at most in
// proportion to it; a file longer than the caller allows is refused from its header, before decoding.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wav
{
constexpr uint32_t minRate = 1000;
constexpr uint32_t maxRate = 768000;

struct Audio
{
    uint32_t rate = 0;
    std::vector<float> mono; // -1..1: the channels averaged; float samples clamped, NaN and infinities as 0
};

struct Result
{
    bool ok = false;
    Audio audio;       // empty unless ok
    std::string error; // one line, no trailing newline; empty when ok
};

// Integers are scaled by their full range: 8-bit 0 -> -1, 128 -> 0; 16-bit 0x4000 -> 0.5. Chunks other
// than "fmt " and "data" are skipped; a partial frame at the end of the data is dropped. maxSeconds is
// inclusive.
Result read(const uint8_t* data, size_t size, double maxSeconds);

// Band-limited resampling: a Kaiser-windowed sinc whose pass band reaches 40% of the lower of the two
// rates and whose stop band, from that rate's Nyquist frequency on, is some 80 dB down. The output has
// round(in.size() * toRate / fromRate) samples, output sample j at input time j * fromRate / toRate; the
// signal is taken as silent outside the input. Ringing can take full-scale input past -1..1: at most 2.2
// times for the worst input, far less for real sounds. Equal rates return the input as it is; a rate of
// 0 gives nothing.
std::vector<float> resample(const std::vector<float>& in, uint32_t fromRate, uint32_t toRate);

// 8-bit unsigned, 128 for silence: 128 + round(x * 128), clamped to 0..255, so -1 -> 0 and 1 -> 255, and
// every byte read from an 8-bit file comes back as it was. NaN gives 128.
std::vector<uint8_t> toUnsigned8(const std::vector<float>& in);
} // namespace wav
