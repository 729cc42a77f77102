// The WAV reader and the resampler under libFuzzer. A refused file gives a one-line reason and no audio.
// An accepted one gives a rate in range, no more samples than the file has bytes, all of them in -1..1,
// and no longer than allowed; resampled to the drum kit's rate it has the length the rates make, every
// sample finite and within the filter's gain, and quantised it keeps that length.

#include "FuzzSupport.h"

#include "../wav/WavBuilder.h"
#include "wav/wav.h"

#include <cmath>

namespace
{
constexpr double maxSeconds = 4.0;
constexpr uint32_t kitRate = 14700;

std::vector<fuzzing::Bytes> seeds()
{
    using namespace wavfile;
    const auto fmt = [](uint16_t tag, uint16_t channels, uint16_t bits, uint32_t rate, uint16_t subTag = 1)
    {
        Format f;
        f.tag = tag;
        f.channels = channels;
        f.bits = bits;
        f.rate = rate;
        f.subTag = subTag;
        return f;
    };
    Bytes ramp8;
    for (int i = 0; i < 200; ++i)
        ramp8.push_back(uint8_t(i * 5));
    Bytes fmt18 = fmtBody(fmt(1, 1, 16, 8000));
    fmt18.insert(fmt18.end(), {0, 0});
    return {
        wavFile(fmt(1, 1, 8, 8000), ramp8),
        riff({chunk("junk", {1, 2, 3}), chunk("fmt ", fmt18), chunk("data", ints(2, {0x4000, -0x4000, 7, -9})),
              chunk("LIST", {'I', 'N', 'F', 'O'})}),
        wavFile(fmt(1, 2, 24, 44100), ints(3, {0x400000, -0x400000, 1, -1, 0x7FFFFF, -0x800000})),
        wavFile(fmt(1, 3, 32, 96000), ints(4, {0x40000000, 0, -1, 5, 6, 7})),
        wavFile(fmt(3, 2, 32, 48000), floats({0.5f, -0.5f, 1.5f, -0.25f})),
        wavFile(fmt(0xFFFE, 2, 16, 22050, 1), ints(2, {100, -100, 2000, -2000})),
        wavFile(fmt(0xFFFE, 1, 32, 1000, 3), floats({0.1f, 0.2f, 0.3f})),
        wavFile(fmt(1, 1, 8, 768000), ramp8),
    };
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzing::writeSeedsIfAsked(*argc, *argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto result = wav::read(data, size, maxSeconds);
    if (!result.ok)
    {
        FUZZ_CHECK(fuzzing::isOneLine(result.error));
        FUZZ_CHECK(result.audio.rate == 0 && result.audio.mono.empty());
        return 0;
    }
    FUZZ_CHECK(result.error.empty());
    const auto& audio = result.audio;
    FUZZ_CHECK(audio.rate >= wav::minRate && audio.rate <= wav::maxRate);
    FUZZ_CHECK(!audio.mono.empty() && audio.mono.size() <= size);
    FUZZ_CHECK(double(audio.mono.size()) <= maxSeconds * audio.rate);
    for (float x : audio.mono)
        FUZZ_CHECK(x >= -1.0f && x <= 1.0f);

    const auto resampled = wav::resample(audio.mono, audio.rate, kitRate);
    const double exactLength = double(audio.mono.size()) * kitRate / audio.rate;
    FUZZ_CHECK(std::abs(double(resampled.size()) - exactLength) <= 0.5);
    // The sum of the filter's taps' magnitudes over their sum: 2.18 at worst, the most any input in -1..1
    // can be amplified.
    for (float x : resampled)
        FUZZ_CHECK(std::isfinite(x) && std::abs(x) <= 2.2f);
    FUZZ_CHECK(wav::toUnsigned8(resampled).size() == resampled.size());
    return 0;
}
