#include "engine/DrumKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>

namespace
{
struct Expected
{
    size_t slot;
    const char* name;
    int key;
    double seconds; // nominal length
};

constexpr Expected kitTable[] = {
    {0, "Kick", 36, 0.35},       {1, "Snare", 38, 0.25},   {2, "Clap", 39, 0.3},
    {3, "Closed hat", 42, 0.06}, {4, "Open hat", 46, 0.4}, {5, "Low tom", 45, 0.3},
    {6, "Mid tom", 47, 0.3},     {7, "High tom", 50, 0.3}, {8, "Crash", 49, 1.2},
};

const drums::Kit& kit()
{
    static const drums::Kit built = drums::defaultKit();
    return built;
}

double secondsOf(const std::vector<uint8_t>& sample)
{
    return static_cast<double>(sample.size()) / drums::kitRate;
}

// Sign changes about the silence line per second: a byte on the line keeps the sign before it, so the
// quantised quiet tail does not count as crossings.
double crossingsPerSecond(const std::vector<uint8_t>& sample)
{
    int last = 0;
    int crossings = 0;
    for (uint8_t b : sample)
    {
        const int sign = (b > drums::silence) - (b < drums::silence);
        if (sign == 0)
            continue;
        if (last != 0 && sign != last)
            ++crossings;
        last = sign;
    }
    return crossings / secondsOf(sample);
}
} // namespace

TEST(DrumKit, NineSlotsAreNamedKeyedAndPlayable)
{
    for (const auto& e : kitTable)
    {
        SCOPED_TRACE(e.name);
        const auto& slot = kit().slots[e.slot];
        EXPECT_EQ(slot.name, e.name);
        EXPECT_EQ(slot.key, e.key);
        EXPECT_EQ(slot.level, 100);
        EXPECT_EQ(slot.pitch, 0);
        ASSERT_FALSE(slot.sample.empty());
        EXPECT_LE(slot.sample.size(), drums::maxSampleBytes);
        EXPECT_NEAR(secondsOf(slot.sample), e.seconds, e.seconds / 4);
    }
    for (size_t i = std::size(kitTable); i < drums::numSlots; ++i)
    {
        EXPECT_EQ(kit().slots[i].key, -1) << i;
        EXPECT_TRUE(kit().slots[i].sample.empty()) << i;
    }
}

// Loud enough to sit in a mix without clipping, and ending on silence after a fade, so a voice that
// runs out leaves the DAC where it would rest and without a click.
TEST(DrumKit, SamplesAreLoudUnclippedAndFadeToSilence)
{
    const size_t tail = drums::kitRate / 100; // 10 ms
    for (const auto& e : kitTable)
    {
        SCOPED_TRACE(e.name);
        const auto& sample = kit().slots[e.slot].sample;
        const auto [low, high] = std::minmax_element(sample.begin(), sample.end());
        EXPECT_TRUE(*high >= 200 || *low <= 56) << int(*low) << ".." << int(*high);
        EXPECT_GT(*low, 0);
        EXPECT_LT(*high, 255);
        EXPECT_EQ(int(sample.back()), int(drums::silence));
        for (size_t i = sample.size() - tail; i < sample.size(); ++i)
            ASSERT_LE(std::abs(sample[i] - drums::silence), 3) << "at byte " << i;
    }
}

// Drums low, metal high, and the toms a step apart.
TEST(DrumKit, KickAndTomsAreLowHatsAndCrashAreHigh)
{
    struct Band
    {
        size_t slot;
        double least, most; // crossings per second
    };
    constexpr Band bands[] = {
        {0, 0, 400}, {5, 0, 600}, {6, 0, 600}, {7, 0, 600}, {3, 3000, 1e9}, {4, 3000, 1e9}, {8, 3000, 1e9},
    };
    for (const auto& b : bands)
    {
        const double rate = crossingsPerSecond(kit().slots[b.slot].sample);
        EXPECT_GE(rate, b.least) << kit().slots[b.slot].name;
        EXPECT_LE(rate, b.most) << kit().slots[b.slot].name;
    }
    EXPECT_LT(crossingsPerSecond(kit().slots[5].sample), crossingsPerSecond(kit().slots[6].sample));
    EXPECT_LT(crossingsPerSecond(kit().slots[6].sample), crossingsPerSecond(kit().slots[7].sample));
}

TEST(DrumKit, TwoCallsGiveTheSameKit)
{
    const drums::Kit again = drums::defaultKit();
    for (size_t i = 0; i < drums::numSlots; ++i)
    {
        const auto& a = kit().slots[i];
        const auto& b = again.slots[i];
        EXPECT_EQ(a.name, b.name) << i;
        EXPECT_EQ(a.key, b.key) << i;
        EXPECT_EQ(a.level, b.level) << i;
        EXPECT_EQ(a.pitch, b.pitch) << i;
        EXPECT_TRUE(a.sample == b.sample) << i;
    }
}

TEST(DrumKit, EachKeyFindsItsSlot)
{
    for (const auto& e : kitTable)
        EXPECT_EQ(kit().slotForKey(e.key), static_cast<int>(e.slot)) << e.name;
    EXPECT_EQ(kit().slotForKey(37), -1);
    EXPECT_EQ(kit().slotForKey(-1), -1);
}

// Built when a plug-in loads: it must not hold the host up. The fastest of three runs, so a busy
// machine does not fail it.
TEST(DrumKit, BuildsInWellUnderFiftyMilliseconds)
{
    double fastest = 1e9;
    for (int run = 0; run < 3; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        const drums::Kit built = drums::defaultKit();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        fastest = std::min(fastest, took.count());
        ASSERT_TRUE(built.slots[0].playable());
    }
    EXPECT_LT(fastest, 50.0);
}
