// The VGM writer: exact bytes, shortest waits, and times that never drift.

#include "VgmBuilder.h"
#include "vgm/vgm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <tuple>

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
    // The DAC byte sits in the bank's block ahead of the commands; its 8F takes 15 of the wait after it.
    const Bytes commands{0x67, 0x66, 0x00, 0x01, 0x00, 0x00, 0x00, 0x80, 0x52, 0x22, 0x08, 0x53,
                         0xB4, 0xC0, 0x70, 0x52, 0x28, 0xF0, 0x62, 0x52, 0x28, 0x00, 0x7F, 0x70,
                         0xE0, 0x00, 0x00, 0x00, 0x00, 0x8F, 0x61, 0xF1, 0xFF, 0x66};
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
    EXPECT_EQ(gd3, 0x62u);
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

namespace
{
struct Write
{
    uint64_t chipSample;
    int port, reg, value;
};
using Writes = std::vector<Write>;
using Events = std::vector<std::tuple<uint64_t, int, int, int>>; // VGM sample, port, reg, value

// `count` DAC bytes from chip sample `from` on, `spacing` apart; the values follow on from `first`.
Writes dac(uint64_t from, int count, uint64_t spacing, int first = 0)
{
    Writes out;
    for (int i = 0; i < count; ++i)
        out.push_back({from + uint64_t(i) * spacing, 0, 0x2A, (first + 37 * i) & 0xFF});
    return out;
}

Writes operator+(Writes a, const Writes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What a reader should give back: every write at the first 44100th at or after the latest chip sample
// so far, register and value modulo 256.
Events modelOf(const Writes& writes, uint32_t clock)
{
    Events out;
    uint64_t latest = 0;
    for (const auto& w : writes)
    {
        latest = std::max(latest, w.chipSample);
        out.emplace_back(exactVgmSample(latest, clock), w.port, w.reg & 0xFF, w.value & 0xFF);
    }
    return out;
}

Events eventsRead(const vgm::Log& log)
{
    Events out;
    for (const auto& e : vgm::eventsOf(log))
        out.emplace_back(e.sample, e.port, e.reg, e.value);
    return out;
}

// The file's commands walked without the reader: the bank's size, where its one block is, the seeks,
// the 8n commands and every wait added up, 8n's included.
struct Shape
{
    size_t bank = 0, blocks = 0, blockAt = 0, seeks = 0, dacBytes = 0;
    uint64_t samples = 0;
};

Shape shapeOf(const Bytes& file)
{
    Shape shape;
    for (size_t pos = 0x40; pos < file.size();)
    {
        const uint8_t c = file[pos];
        if (c == 0x66)
            return shape;
        if (c == 0x67)
        {
            shape.blockAt = pos;
            ++shape.blocks;
            shape.bank += get32(file, pos + 3);
            pos += 7 + get32(file, pos + 3);
        }
        else if (c == 0x52 || c == 0x53)
            pos += 3;
        else if (c == 0x61)
        {
            shape.samples += file[pos + 1] | uint32_t(file[pos + 2]) << 8;
            pos += 3;
        }
        else if (c == 0x62 || c == 0x63 || (c >= 0x70 && c <= 0x7F))
        {
            shape.samples += c == 0x62 ? 735 : c == 0x63 ? 882 : (c & 0x0Fu) + 1;
            ++pos;
        }
        else if (c >= 0x80 && c <= 0x8F)
        {
            shape.samples += c & 0x0Fu;
            ++shape.dacBytes;
            ++pos;
        }
        else if (c == 0xE0)
        {
            ++shape.seeks;
            pos += 5;
        }
        else
        {
            ADD_FAILURE() << "command 0x" << std::hex << int(c) << " at 0x" << pos;
            return shape;
        }
    }
    ADD_FAILURE() << "no end command";
    return shape;
}

size_t dacCount(const Writes& writes)
{
    return size_t(std::count_if(writes.begin(), writes.end(),
                                [](const Write& w) { return w.port == 0 && (w.reg & 0xFF) == 0x2A; }));
}

Bytes writeAll(vgm::Writer& writer, const Writes& writes, uint64_t end)
{
    for (const auto& w : writes)
        writer.write(w.chipSample, w.port, w.reg, w.value);
    return writer.finish(end, {});
}
} // namespace

// DAC bytes go through the bank and 8n; the reader gives back every write at the time the writer was
// given, in the order it was given, whatever the DAC bytes around it.
TEST(VgmWriter, DacWritesRoundTripThroughTheBank)
{
    struct Case
    {
        const char* name;
        uint32_t clock;
        Writes writes;
        uint64_t end;
        size_t bank, runs; // bytes stored, 0xE0 seeks
    };

    Writes fmAmongDac;
    for (int i = 0; i < 100; ++i)
    {
        const uint64_t t = 3 * uint64_t(i);
        if (i % 5 == 0)
            fmAmongDac.push_back({t, 0, 0x28, 0xF0 | (i & 7)}); // same time, before the DAC byte
        fmAmongDac.push_back({t, 0, 0x2A, i * 7});
        if (i % 7 == 0)
            fmAmongDac.push_back({t, 1, 0xA4, i}); // same time, after it
        if (i % 4 == 0)
            fmAmongDac.push_back({t + 1, 0, 0xA0, i}); // between two DAC bytes
        if (i % 10 == 0)
            fmAmongDac.push_back({t + 2, 1, 0x2A, i}); // port 1's 0x2A is no DAC byte
    }
    Writes oneByteApart = dac(1000, 50, 3, 5);
    oneByteApart[25].value += 1;
    Writes shorter = dac(1000, 49, 3, 5);
    Writes longer = dac(2000, 51, 3, 5);
    const Writes sameByteAlone{
        {0, 0, 0x2A, 0x40}, {740, 0, 0x2A, 0x40}, {740 + 882 + 15, 0, 0x2A, 0x40}, {200000, 0, 0x2A, 0x40}};
    const Writes backwardsAndWide{{10, 0, 0x2A, 0x1FF}, {5, 0, 0x12A, 3}, {12, 0, 0x2A, -1}};
    Writes sprinkled = dac(0, 500, 1);
    for (uint64_t t = 7; t < 500; t += 50)
        sprinkled.insert(sprinkled.begin() + std::ptrdiff_t(t + t / 50), {t, 1, 0xB4, int(t)});
    Writes drums53267;
    for (uint64_t k = 0; k < 2000; ++k)
        drums53267.push_back({k * 53267 / 14700, 0, 0x2A, int(k * 13)});

    const Case cases[] = {
        {"DAC alone at 14700 Hz", unitClock, dac(0, 300, 3), 1000, 300, 1},
        {"FM writes at and between DAC times", unitClock, fmAmongDac, 400, 100, 1},
        {"a gap of 16 keeps a run, 17 ends it", unitClock, dac(0, 10, 3) + dac(43, 10, 3, 1) + dac(87, 10, 3, 2), 200,
         30, 2},
        {"a hit played again and again", unitClock,
         dac(0, 50, 3, 5) + dac(1000, 50, 3, 5) + dac(2000, 50, 3, 5) + dac(3000, 50, 3, 5), 4000, 50, 4},
        {"two hits a byte apart, then the first again", unitClock,
         dac(0, 50, 3, 5) + oneByteApart + dac(2000, 50, 3, 5), 2500, 100, 3},
        {"a run shorter or longer than an earlier one", unitClock, dac(0, 50, 3, 5) + shorter + longer, 2500, 150, 3},
        {"a single DAC byte", unitClock, {{5, 0, 0x2A, 0x99}}, 10, 1, 1},
        {"a single DAC byte at the start, nothing after", unitClock, {{0, 0, 0x2A, 0x99}}, 0, 1, 1},
        {"DAC bytes 1, 2 and 20 apart", unitClock, dac(0, 20, 1) + dac(100, 20, 2, 3) + dac(200, 10, 20, 7), 500, 50,
         12},
        {"one byte alone, long waits after each", unitClock, sameByteAlone, 300000, 1, 4},
        {"times going back, register and value modulo 256", unitClock, backwardsAndWide, 12, 3, 1},
        {"one DAC byte a chip sample, several in a 44100th", vgm::defaultClock, sprinkled, 600, 500, 1},
        {"drums at 14700 Hz on the chip's clock", vgm::defaultClock, drums53267, 8000, 2000, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        vgm::Writer writer(c.clock);
        const Bytes file = writeAll(writer, c.writes, c.end);
        const auto result = vgm::read(file.data(), file.size());
        ASSERT_TRUE(result.log) << result.error;
        const auto& log = *result.log;
        EXPECT_TRUE(log.warnings.empty()) << log.warnings.front();
        EXPECT_EQ(eventsRead(log), modelOf(c.writes, c.clock));

        const uint64_t end = exactVgmSample(std::max(c.end, c.writes.back().chipSample), c.clock);
        const Shape shape = shapeOf(file);
        EXPECT_EQ(shape.samples, end);
        EXPECT_EQ(get32(file, 0x18), end) << "total samples";
        EXPECT_EQ(log.endSample, end);
        EXPECT_EQ(shape.blocks, 1u);
        EXPECT_EQ(shape.blockAt, 0x40u) << "the bank comes before every command";
        EXPECT_EQ(shape.bank, c.bank);
        EXPECT_EQ(shape.seeks, c.runs);
        EXPECT_EQ(shape.dacBytes, dacCount(c.writes));
    }
}

// The commands themselves: waits folded into 8n as far as they go, the rest shortest, seeks filled in.
TEST(VgmWriter, DacCommandsByteForByte)
{
    struct Case
    {
        const char* name;
        Writes writes;
        uint64_t end;
        Bytes bank, commands;
    };
    const Case cases[] = {
        {"14700 Hz: one 83 a byte",
         {{0, 0, 0x2A, 1}, {3, 0, 0x2A, 2}, {6, 0, 0x2A, 3}},
         9,
         {1, 2, 3},
         {0xE0, 0, 0, 0, 0, 0x83, 0x83, 0x83, 0x66}},
        {"an FM write between DAC bytes",
         {{0, 0, 0x2A, 1}, {1, 0, 0x28, 0xF0}, {3, 0, 0x2A, 2}},
         3,
         {1, 2},
         {0xE0, 0, 0, 0, 0, 0x81, 0x52, 0x28, 0xF0, 0x71, 0x80, 0x66}},
        {"an FM write at the DAC byte's time keeps its place",
         {{0, 0, 0x2A, 1}, {0, 0, 0x28, 0xF0}},
         5,
         {1},
         {0xE0, 0, 0, 0, 0, 0x80, 0x52, 0x28, 0xF0, 0x74, 0x66}},
        {"740 after a byte is 85 62", {{0, 0, 0x2A, 7}}, 740, {7}, {0xE0, 0, 0, 0, 0, 0x85, 0x62, 0x66}},
        {"16 apart is one run, 17 apart a new one that an equal run already holds",
         {{0, 0, 0x2A, 9}, {16, 0, 0x2A, 9}, {33, 0, 0x2A, 9}, {50, 0, 0x2A, 9}},
         50,
         {9, 9, 9},
         {0xE0, 0, 0, 0, 0, 0x8F, 0x70, 0x8F, 0x71, // 16 = 15 + 1, 17 = 15 + 2
          0xE0, 2, 0, 0, 0, 0x8F, 0x71,             // the third byte alone, stored after the first run
          0xE0, 2, 0, 0, 0, 0x80, 0x66}},           // the fourth alone: the same bytes as the third
        {"port 1's 0x2A is a plain write", {{0, 1, 0x2A, 5}}, 1, {}, {0x53, 0x2A, 0x05, 0x70, 0x66}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        vgm::Writer writer(unitClock);
        const Bytes file = writeAll(writer, c.writes, c.end);
        Bytes expected;
        if (!c.bank.empty())
        {
            expected = {0x67, 0x66, 0x00};
            append32(expected, uint32_t(c.bank.size()));
            expected.insert(expected.end(), c.bank.begin(), c.bank.end());
        }
        expected.insert(expected.end(), c.commands.begin(), c.commands.end());
        const size_t gd3 = 0x14 + get32(file, 0x14);
        ASSERT_LE(gd3, file.size());
        EXPECT_EQ(Bytes(file.begin() + 0x40, file.begin() + std::ptrdiff_t(gd3)), expected);
    }
}

// finish() leaves no bank behind: the next log stores its own bytes, and one without DAC bytes has no block.
TEST(VgmWriter, EachLogHasItsOwnBank)
{
    vgm::Writer writer(unitClock);
    const Writes hit = dac(0, 20, 3, 11);
    const Bytes first = writeAll(writer, hit + dac(100, 20, 3, 50), 200);
    const Bytes second = writeAll(writer, dac(0, 20, 3, 50), 100);
    EXPECT_EQ(shapeOf(first).bank, 40u);
    EXPECT_EQ(shapeOf(second).bank, 20u);
    EXPECT_EQ(Bytes(second.begin() + 0x40 + 27, second.begin() + 0x40 + 32), (Bytes{0xE0, 0, 0, 0, 0}));
    const auto result = vgm::read(second.data(), second.size());
    ASSERT_TRUE(result.log) << result.error;
    EXPECT_EQ(eventsRead(*result.log), modelOf(dac(0, 20, 3, 50), unitClock));
    const Bytes third = writeAll(writer, {{0, 0, 0x28, 0}}, 1);
    EXPECT_EQ(third[0x40], 0x52);
}

// What DAC drums cost: one bank byte and one 8n a byte, and a hit played again and again once.
TEST(VgmWriter, DacDrumsCostAboutTwoBytesAByteAndRepeatedHitsOnce)
{
    const auto rate = uint64_t(vgm::chipRateOf(vgm::defaultClock));
    const auto atHz = [&](uint64_t k) { return k * rate / 14700; };

    // One second at 14700 Hz, no run repeated.
    {
        Writes writes;
        for (uint64_t k = 0; k < 14700; ++k)
            writes.push_back({atHz(k), 0, 0x2A, int(k * 7 + k / 256)});
        vgm::Writer writer;
        const Bytes file = writeAll(writer, writes, rate);
        const Shape shape = shapeOf(file);
        const size_t overhead = file.size() - shape.bank - shape.dacBytes;
        std::cout << "1 s of DAC at 14700 Hz: " << file.size() << " bytes (bank " << shape.bank << ", 8n "
                  << shape.dacBytes << ", the rest " << overhead << ")\n";
        ::testing::Test::RecordProperty("OneSecondFileBytes", int(file.size()));
        ::testing::Test::RecordProperty("OneSecondOverheadBytes", int(overhead));
        EXPECT_EQ(shape.bank, 14700u);
        EXPECT_EQ(shape.dacBytes, 14700u);
        EXPECT_EQ(shape.seeks, 1u);
        EXPECT_LE(overhead, 0x40u + 7 + 5 + 4 + 200) << "header, block, seek, the end's wait, 0x66 and the tag";
        const auto result = vgm::read(file.data(), file.size());
        ASSERT_TRUE(result.log) << result.error;
        EXPECT_EQ(eventsRead(*result.log), modelOf(writes, vgm::defaultClock));
    }

    // Ten times the same 0.2 s hit, half a second of silence after each.
    {
        Writes writes;
        for (uint64_t hit = 0; hit < 10; ++hit)
            for (uint64_t k = 0; k < 2940; ++k)
                writes.push_back({hit * rate * 7 / 10 + atHz(k), 0, 0x2A, int(k * 7 + k / 256)});
        vgm::Writer writer;
        const Bytes file = writeAll(writer, writes, rate * 7);
        const Shape shape = shapeOf(file);
        std::cout << "ten 0.2 s hits: " << file.size() << " bytes (bank " << shape.bank << ", 8n " << shape.dacBytes
                  << ", seeks " << shape.seeks << ")\n";
        ::testing::Test::RecordProperty("TenHitsFileBytes", int(file.size()));
        ::testing::Test::RecordProperty("TenHitsBankBytes", int(shape.bank));
        EXPECT_EQ(shape.bank, 2940u) << "one hit";
        EXPECT_EQ(shape.seeks, 10u);
        EXPECT_EQ(shape.dacBytes, 29400u);
        const auto result = vgm::read(file.data(), file.size());
        ASSERT_TRUE(result.log) << result.error;
        EXPECT_EQ(eventsRead(*result.log), modelOf(writes, vgm::defaultClock));
    }
}
