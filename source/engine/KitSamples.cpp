/*
 * Turns WAV bytes into a slot's sample, passing a reader's refusal on as the error, and finds a
 * key for it; the kit itself is only read.
 */
#include "engine/KitSamples.h"

#include "wav/wav.h"

namespace drums
{
LoadedSample loadSample(const uint8_t* bytes, size_t size)
{
    LoadedSample loaded;
    auto read = wav::read(bytes, size, maxSampleSeconds);
    if (!read.ok)
    {
        loaded.error = read.error;
        return loaded;
    }
    loaded.sample = wav::toUnsigned8(wav::resample(read.audio.mono, read.audio.rate, kitRate));
    // Tested on the converted bytes, so ok stays false whichever step left nothing.
    if (loaded.sample.empty())
    {
        loaded.error = "empty: no samples";
        return loaded;
    }
    if (loaded.sample.size() > maxSampleBytes)
        loaded.sample.resize(maxSampleBytes); // resampling may round a 4-second file up by a sample
    loaded.ok = true;
    return loaded;
}

int freeKey(const Kit& kit)
{
    // Lowest key wins: with 35 and 36 taken, 37 is returned. Slot keys outside the range block
    // nothing.
    for (int key = 35; key <= 81; ++key)
    {
        bool taken = false;
        for (const auto& slot : kit.slots)
            taken = taken || slot.key == key;
        if (!taken)
            return key;
    }
    return -1;
}
} // namespace drums
