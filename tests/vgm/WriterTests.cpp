// The VGM writer: exact bytes, shortest waits, and times that never drift.

#include "VgmBuilder.h"
#include "vgm/vgm.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// A clock of 144 * 44100 makes one chip sample one VGM sample, so the expected waits read directly.
constexpr uint32_t unitClock = 144 * 44100;

// The first 44100th at or after the chip sample, the chip making clock / 144 (rounded down) samples a
// second. The streams here stay far below 2^64 / 44100 chip samples, so 64 bits hold the product.
uint64_t exactVgmSample(uint64_t chipSample, uint32_t clock)
{
    const uint64_t rate = clock / 144;
    return (chipSample * 44100 + rate - 1) / rate;
}

// Sum of the waits in a run of wait commands.
uint64_t decodeWaits(const Bytes& bytes)
{
    uint64_t total = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        const uint8_t command = bytes[i];
        if (command == 0x61)
        {
            total += bytes[i + 1] | uint32_t(bytes[i + 2]) << 8;
            i += 2;
        }
        else if (command == 0x62 || command == 0x63)
            total += command == 0x62 ? 735 : 882;
        else
            total += (command & 0x0Fu) + 1;
    }
    return total;
}
} // namespace

TEST(VgmWriter, SmallStreamByteForByte)
{
    vgm::Writer writer(unitClock);
    writer.write(0, 0, 0x22, 0x08);
    writer.write(0, 1, 0xB4, 0xC0);
    writer.write(1, 0, 0x28, 0xF0);
    writer.write(736, 0, 0x28, 0x00);
    writer.write(753, 0, 0x2A, 0x180); // the value is taken modulo 256
    const Bytes file = writer.finish(753 + 65536, {"T\xC3\xA9", "Brass", "2024/05/01"});

    Bytes expected(0x40, 0);
    const Bytes commands{0x52, 0x22, 0x08, 0x53, 0xB4, 0xC0, 0x70, 0x52, 0x28, 0xF0, 0x62, 0x52,
                         0x28, 0x00, 0x7F, 0x70, 0x52, 0x2A, 0x80, 0x61, 0xFF, 0xFF, 0x70, 0x66};
    expected.insert(expected.end(), commands.begin(), commands.end());
    Bytes strings{'T', 0, 0xE9, 0, 0, 0, 0, 0};
    for (const char* text : {"ZevarAver FM", "", "", "", "", "", "2024/05/01", "ZevarAver FM", "Sound: Brass"})
    {
        const Bytes s = gd3String(text);
        strings.insert(strings.end(), s.begin(), s.end());
    }
    const size_t gd3 = expected.size();
    expected.insert(expected.end(), {'G', 'd', '3', ' ', 0x00, 0x01, 0x00, 0x00});
    append32(expected, uint32_t(strings.size()));
    expected.insert(expected.end(), strings.begin(), strings.end());

    expected[0] = 'V', expected[1] = 'g', expected[2] = 'm', expected[3] = ' ';
    set32(expected, 0x04, uint32_t(expected.size() - 4));
    set32(expected, 0x08, 0x150);
    set32(expected, 0x14, uint32_t(gd3 - 0x14));
    set32(expected, 0x18, 753 + 65536);
    set32(expected, 0x2C, unitClock);
    set32(expected, 0x34, 0x0C);
    EXPECT_EQ(file, expected);
    EXPECT_EQ(gd3, 0x58u);
    EXPECT_EQ(strings.size(), 118u);
}

TEST(VgmWriter, HeaderOfTheDefaultClockAndAFreshStartAfterFinish)
{
    vgm::Writer writer;
    writer.write(100, 0, 0x28, 0x00);
    (void)writer.finish(200, {});
    const Bytes file = writer.finish(0, {});
    EXPECT_EQ(get32(file, 0x2C), vgm::defaultClock);
    EXPECT_EQ(get32(file, 0x18), 0u);
    EXPECT_EQ(file[0x40], 0x66);
}

TEST(VgmWriter, WaitsAreShortest)
{
    struct Case
    {
        uint64_t samples;
        Bytes bytes;
    };
    const Case cases[] = {
        {0, {}},
        {1, {0x70}},
        {16, {0x7F}},
        {17, {0x7F, 0x70}},
        {32, {0x7F, 0x7F}},
        {33, {0x61, 0x21, 0x00}},
        {735, {0x62}},
        {736, {0x62, 0x70}},
        {751, {0x62, 0x7F}},
        {752, {0x61, 0xF0, 0x02}},
        {882, {0x63}},
        {1470, {0x62, 0x62}},
        {1617, {0x63, 0x62}},
        {1764, {0x63, 0x63}},
        {65535, {0x61, 0xFF, 0xFF}},
        {65536, {0x61, 0xFF, 0xFF, 0x70}},
        {65535 + 100, {0x61, 0x84, 0xFD, 0x62}},
        {65535 + 735, {0x61, 0xFF, 0xFF, 0x62}},
        {100000, {0x61, 0xFF, 0xFF, 0x61, 0xA1, 0x86}},
        {131070, {0x61, 0xFF, 0xFF, 0x61, 0xFF, 0xFF}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.samples);
        EXPECT_EQ(vgm::encodeWait(c.samples), c.bytes);
    }

    // Every wait adds up, and is never longer than one command per piece of at most 65535.
    for (uint64_t n = 0; n < 70000; n += (n < 3000 ? 1 : 97))
    {
        const Bytes bytes = vgm::encodeWait(n);
        ASSERT_EQ(decodeWaits(bytes), n) << n;
        const uint64_t plain = n == 0 ? 0 : n <= 16 || n == 735 || n == 882 ? 1 : 3 * ((n + 65534) / 65535);
        ASSERT_LE(bytes.size(), plain) << n;
    }
}

TEST(VgmWriter, RandomStreamRoundTripsWithExactTimes)
{
    std::mt19937 random(1234);
    struct Write
    {
        uint64_t chipSample;
        int port, reg, value;
    };
    std::vector<Write> writes;
    uint64_t chipSample = 0;
    for (int i = 0; i < 5000; ++i)
    {
        const uint32_t step = random() % 4 == 0 ? uint32_t(random() % 200000) : uint32_t(random() % 40);
        chipSample += step;
        writes.push_back({chipSample, int(random() % 2), int(random() % 256), int(random() % 256)});
    }

    vgm::Writer writer;
    for (const auto& w : writes)
        writer.write(w.chipSample, w.port, w.reg, w.value);
    const uint64_t end = chipSample + 12345;
    const Bytes file = writer.finish(end, {"Round trip", "Organ \xE2\x99\xAA", "2025/01/02"});
    const auto result = vgm::read(file.data(), file.size());
    ASSERT_TRUE(result.log) << result.error;
    const auto& log = *result.log;

    EXPECT_EQ(log.version, 0x150u);
    EXPECT_EQ(log.clock, vgm::defaultClock);
    EXPECT_EQ(log.endSample, exactVgmSample(end, vgm::defaultClock));
    EXPECT_EQ(log.totalSamples, log.endSample);
    EXPECT_FALSE(log.hasLoop);
    EXPECT_TRUE(log.skipped.empty());
    EXPECT_EQ(log.tag.title, "Round trip");
    EXPECT_EQ(log.tag.program, "Organ \xE2\x99\xAA");
    EXPECT_EQ(log.tag.date, "2025/01/02");
    const auto events = vgm::eventsOf(log);
    ASSERT_EQ(events.size(), writes.size());
    for (size_t i = 0; i < writes.size(); ++i)
    {
        const auto& e = events[i];
        const auto& w = writes[i];
        ASSERT_EQ(e.sample, exactVgmSample(w.chipSample, vgm::defaultClock)) << i;
        ASSERT_EQ(e.port, w.port) << i;
        ASSERT_EQ(e.reg, w.reg) << i;
        ASSERT_EQ(e.value, w.value) << i;
    }
}

// Ten minutes of writes at an awkward spacing: the file ends within one 44100th of a second of the true
// length, and every write lands on the first 44100th at or after it.
TEST(VgmWriter, TenMinutesEndWithinOneSampleOfTheTrueLength)
{
    for (uint32_t clock : {vgm::defaultClock, 7600489u})
    {
        SCOPED_TRACE(clock);
        const uint64_t rate = clock / 144;
        const uint64_t end = 600 * rate + 777; // chip samples in ten minutes and a bit
        vgm::Writer writer(clock);
        for (uint64_t chipSample = 0; chipSample < end; chipSample += 1001)
            writer.write(chipSample, 0, 0x28, 0x00);
        const Bytes file = writer.finish(end, {});
        const auto result = vgm::read(file.data(), file.size());
        ASSERT_TRUE(result.log) << result.error;

        // true length in 44100ths: end * 44100 / rate, as an exact fraction
        const uint64_t trueTimesRate = end * 44100;
        const uint64_t fileTimesRate = result.log->endSample * rate;
        EXPECT_GE(fileTimesRate, trueTimesRate);
        EXPECT_LT(fileTimesRate - trueTimesRate, rate);
        EXPECT_EQ(result.log->totalSamples, result.log->endSample);
        EXPECT_EQ(vgm::eventsOf(*result.log).back().sample, exactVgmSample((end - 1) / 1001 * 1001, clock));
    }
}
