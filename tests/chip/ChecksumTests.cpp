#include "ChipTestHelpers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace chiptest;

namespace
{
// 64-bit FNV-1a over the raw bits of every output sample.
struct OutputHash
{
    uint64_t value = 14695981039346656037ull;

    void add(float f)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof(bits));
        for (int i = 0; i < 4; ++i)
        {
            value ^= (bits >> (8 * i)) & 0xFF;
            value *= 1099511628211ull;
        }
    }
};

// A fixed stream of pseudo-random numbers, the same on every machine. Each draw is its own statement:
// the order in which a call's arguments are evaluated differs between compilers. The draws are
// taken last argument first, the order the recorded checksum was made in.
struct Xorshift
{
    uint32_t state = 0x2545F491u;

    int next(int range)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<int>(state % static_cast<uint32_t>(range));
    }
};

// Every channel a different algorithm, feedback, modulation sensitivity and patch, some operators
// with tremolo, some with SSG-EG, so every path of the per-sample work is taken.
void writeBusySetup(ym2612_chip& chip)
{
    ym2612_write(chip, 0, 0x22, 0x08 | 3);
    for (int c = 0; c < 6; ++c)
    {
        setAlgorithm(chip, c, (c * 3) % 8, 7 - c);
        setPanning(chip, c, c != 4, c != 1, c % 4, (c * 3 + 2) % 8);
        for (int k = 0; k < 4; ++k)
        {
            OperatorPatch p;
            p.dt = (c + k) % 8;
            p.mul = (c * 5 + k * 3) % 16;
            p.tl = k == 3 ? c * 2 : 18 + 7 * k + c;
            p.ks = (c + k) % 4;
            p.ar = 14 + (c * 7 + k * 3) % 18;
            p.d1r = 3 + (c + 2 * k) % 12;
            p.d2r = (c * k) % 9;
            p.rr = 2 + (c + k) % 14;
            p.sl = (c * 3 + k) % 16;
            p.am = (c + k) % 2;
            p.ssg = (c + k) % 3 == 0 ? 8 + (c * 2 + k) % 8 : 0;
            writeOperator(chip, c, k, p);
        }
    }
}

// Thirty seconds: ten with the ladder on, ten with it off and channel 3 in special mode, ten with
// the DAC on channel 6 and the LFO switched off and on. Notes, partial key-ons, releases to silence,
// level and patch changes arrive every 1/32 s. Between writes the chip renders runs of up to
// longestRun samples at a time.
uint64_t renderBusyThirtySeconds(int longestRun)
{
    ym2612_chip chip{};
    ym2612_reset(chip);
    writeBusySetup(chip);

    static constexpr int notes[6][2] = {{0x269, 4}, {0x28E, 3}, {0x2B5, 5}, {0x30D, 2}, {0x33C, 4}, {0x3A2, 6}};
    for (int c = 0; c < 6; ++c)
    {
        setFrequency(chip, c, notes[c][0], notes[c][1]);
        keyOn(chip, c);
    }

    Xorshift random;
    OutputHash hash;
    const int step = YM_CHIP_RATE / 32;
    const long total = 30L * YM_CHIP_RATE;
    for (long i = 0; i < total; ++i)
    {
        const long second = i / YM_CHIP_RATE;
        if (i == 10L * YM_CHIP_RATE)
        {
            chip.ladder = 0;
            ym2612_write(chip, 0, 0x27, 0x40);
            ym2612_write(chip, 0, 0x22, 0x08 | 6);
        }
        if (i == 20L * YM_CHIP_RATE)
        {
            chip.ladder = 1;
            ym2612_write(chip, 0, 0x27, 0x00);
            ym2612_write(chip, 0, 0x2B, 0x80);
        }
        if (i % step == 0)
        {
            const int c = random.next(6);
            switch (random.next(8))
            {
                case 0:
                case 1:
                {
                    const int block = random.next(8);
                    const int fnum = 0x200 + random.next(0x5FF);
                    setFrequency(chip, c, fnum, block);
                    keyOff(chip, c);
                    keyOn(chip, c, 1 + random.next(15));
                    break;
                }
                case 2:
                    keyOff(chip, c);
                    break;
                case 3:
                    keyOn(chip, c);
                    break;
                case 4:
                {
                    const int level = random.next(128);
                    writeOperatorReg(chip, c, random.next(4), 0x40, level);
                    break;
                }
                case 5:
                {
                    const int feedback = random.next(8);
                    setAlgorithm(chip, c, random.next(8), feedback);
                    break;
                }
                case 6:
                    if (second >= 10 && second < 20)
                    {
                        const int slot = random.next(3);
                        ym2612_write(chip, 0, 0xAC + slot, random.next(64));
                        ym2612_write(chip, 0, 0xA8 + slot, random.next(256));
                    }
                    else
                    {
                        const int shape = random.next(16);
                        writeOperatorReg(chip, c, random.next(4), 0x90, shape);
                    }
                    break;
                default:
                    if (second >= 20)
                        ym2612_write(chip, 0, 0x22, second % 4 == 0 ? 0 : 0x08 | random.next(8));
                    else
                    {
                        const int pms = random.next(8);
                        const int ams = random.next(4);
                        const bool right = random.next(2) != 0;
                        setPanning(chip, c, random.next(2) != 0, right, ams, pms);
                    }
                    break;
            }
            if (second == 29 && i % (4 * step) == 0)
                for (int k = 0; k < 6; ++k)
                    keyOff(chip, k);
        }
        if (chip.dac_on != 0 && i % 7 == 0)
            ym2612_write(chip, 0, 0x2A, static_cast<int>((i / 7) & 0xFF));

        long nextWrite = (i / step + 1) * step;
        if (chip.dac_on != 0)
            nextWrite = std::min(nextWrite, (i / 7 + 1) * 7);
        nextWrite = std::min(nextWrite, (i / (10L * YM_CHIP_RATE) + 1) * 10L * YM_CHIP_RATE);
        const int run = static_cast<int>(std::min<long>({nextWrite, total, i + longestRun}) - i);
        float left[1024], right[1024];
        chipRender(chip, left, right, run);
        for (int k = 0; k < run; ++k)
        {
            hash.add(left[k]);
            hash.add(right[k]);
        }
        i += run - 1;
    }
    return hash.value;
}

// Recorded from the chip as it stands; any change to what the chip outputs changes it.
constexpr uint64_t recordedChecksum = 0x7288b6e1c429c83cull;

TEST(ChipChecksum, ThirtySecondsOfABusyChipGiveTheRecordedOutput)
{
    EXPECT_EQ(renderBusyThirtySeconds(1), recordedChecksum);
}

// Longer runs let the chip keep derived values from one sample to the next: they must change nothing.
TEST(ChipChecksum, RenderingInRunsGivesTheSameOutputAsSampleBySample)
{
    for (int longestRun : {2, 3, 5, 64, 1024})
    {
        SCOPED_TRACE(longestRun);
        EXPECT_EQ(renderBusyThirtySeconds(longestRun), recordedChecksum);
    }
}
} // namespace
