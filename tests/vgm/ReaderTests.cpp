// The VGM reader on files written byte by byte: header versions, DAC data, other chips, gzip and
// hostile input.

#include "VgmBuilder.h"
#include "vgm/vgm.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace
{
using Events = std::vector<std::array<uint64_t, 4>>; // sample, port, reg, value

Events eventsOf(const vgm::Log& log)
{
    Events out;
    for (const auto& e : log.events)
        out.push_back({e.sample, e.port, e.reg, e.value});
    return out;
}

vgm::ReadResult readBytes(const Bytes& file, const vgm::Limits& limits = {})
{
    return vgm::read(file.data(), file.size(), limits);
}

// A file with a loop, a tag, a DAC block and a skipped chip: small, but every part can be cut.
Bytes smallFile()
{
    VgmBuilder file(0x150, 0x40);
    file.field(0x2C, vgm::defaultClock)
        .dataBlock(0x00, {0x11, 0x22})
        .add({0x52, 0x2B, 0x80, 0x50, 0x9F, 0x81})
        .loopHere(1)
        .add({0x80, 0x53, 0xB4, 0xC0, 0x70, 0x66});
    Bytes tag{'G', 'd', '3', ' ', 0x00, 0x01, 0x00, 0x00};
    const Bytes title = gd3String("Loop");
    append32(tag, uint32_t(title.size()));
    tag.insert(tag.end(), title.begin(), title.end());
    return file.build(tag);
}
} // namespace

TEST(VgmReader, HeaderFieldsOfEachVersion)
{
    struct Case
    {
        const char* name;
        uint32_t version;
        size_t dataStart;
        std::vector<std::pair<size_t, uint32_t>> fields;
        std::vector<std::pair<size_t, uint8_t>> bytes;
        Bytes commands;
        uint32_t clock;
        bool dualChip, ym3438;
        int loopBase, loopModifier;
    };
    // The same four commands follow each header; 0x40 takes one operand up to 1.60 and two after.
    const Case cases[] = {
        // 1.00: the YM2612 clock is the shared field at 0x10; 0x2C and 0x34 are not fields yet.
        {"1.00",
         0x100,
         0x40,
         {{0x10, vgm::defaultClock}, {0x2C, 1234}, {0x34, 0xCC}},
         {},
         {},
         vgm::defaultClock,
         false,
         false,
         0,
         0},
        // 1.10: 0x10 is the YM2413's, 0x2C the YM2612's; the data still starts at 0x40.
        {"1.10", 0x110, 0x40, {{0x10, 3579545}, {0x2C, 7600489}, {0x34, 0xCC}}, {}, {}, 7600489, false, false, 0, 0},
        // 1.50: data offset honoured; bit 31 is not yet the YM3438 flag.
        {"1.50",
         0x150,
         0x80,
         {{0x2C, 0x80000000u | vgm::defaultClock}},
         {{0x7E, 0xFE}, {0x7F, 0x20}},
         {},
         vgm::defaultClock,
         false,
         false,
         0,
         0},
        // 1.51: a 0x100-byte header; YM3438 and second-chip bits; the loop modifier but not yet the base.
        {"1.51",
         0x151,
         0x100,
         {{0x2C, 0xC0000000u | vgm::defaultClock}},
         {{0x7E, 0xFE}, {0x7F, 0x20}},
         {},
         vgm::defaultClock,
         true,
         true,
         0,
         0x20},
        {"1.60",
         0x160,
         0x100,
         {{0x2C, vgm::defaultClock}},
         {{0x7E, 0xFE}, {0x7F, 0x20}},
         {0x40, 0x01},
         vgm::defaultClock,
         false,
         false,
         -2,
         0x20},
        // 1.71 with the data at 0x7E: the loop fields there are data, so they read as zero.
        {"1.71",
         0x171,
         0x7E,
         {{0x2C, vgm::defaultClock}},
         {},
         {0x40, 0x01, 0x02},
         vgm::defaultClock,
         false,
         false,
         0,
         0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        VgmBuilder builder(c.version, c.dataStart);
        for (auto [offset, value] : c.fields)
            builder.field(offset, value);
        for (auto [offset, value] : c.bytes)
            builder.header[offset] = value;
        builder.field(0x18, 1617);
        builder.commands = c.commands;
        builder.add({0x52, 0x28, 0xF0, 0x62}).loopHere(882).add({0x53, 0x30, 0x71, 0x63, 0x66});
        const auto result = readBytes(builder.build());
        ASSERT_TRUE(result.log) << result.error;
        const auto& log = *result.log;
        EXPECT_EQ(log.version, c.version);
        EXPECT_EQ(log.clock, c.clock);
        EXPECT_EQ(log.dualChip, c.dualChip);
        EXPECT_EQ(log.ym3438, c.ym3438);
        EXPECT_EQ(log.loopBase, c.loopBase);
        EXPECT_EQ(log.loopModifier, c.loopModifier);
        EXPECT_EQ(log.totalSamples, 1617u);
        EXPECT_EQ(log.endSample, 1617u);
        EXPECT_TRUE(log.hasLoop);
        EXPECT_EQ(log.loopStartSample, 735u);
        EXPECT_EQ(log.loopStartEvent, 1u);
        EXPECT_EQ(log.loopSamples, 882u);
        EXPECT_EQ(eventsOf(log), (Events{{0, 0, 0x28, 0xF0}, {735, 1, 0x30, 0x71}}));
        EXPECT_EQ(log.skipped.size(), c.commands.empty() ? 0u : 1u);
    }
}

TEST(VgmReader, DacBlocksBytesAndSeeks)
{
    VgmBuilder file(0x150);
    file.dataBlock(0x00, {0x10, 0x20, 0x30, 0x40})
        .dataBlock(0x01, {0xEE}) // another type: skipped, counted
        .add({0x52, 0x2B, 0x80, 0x81, 0x82})
        .add({0xE0})
        .add32(1)
        .add({0x80, 0x80})
        .dataBlock(0x00, {0x50, 0x60}) // appended to the bank
        .add({0xE0})
        .add32(4)
        .add({0x81, 0x66});
    const auto result = readBytes(file.build());
    ASSERT_TRUE(result.log) << result.error;
    EXPECT_EQ(eventsOf(*result.log), (Events{{0, 0, 0x2B, 0x80},
                                             {0, 0, 0x2A, 0x10},
                                             {1, 0, 0x2A, 0x20},
                                             {3, 0, 0x2A, 0x20},
                                             {3, 0, 0x2A, 0x30},
                                             {3, 0, 0x2A, 0x50}}));
    EXPECT_EQ(result.log->endSample, 4u);
    EXPECT_EQ(result.log->skipped, (std::map<std::string, uint64_t>{{"data block type 0x01", 1}}));
}

TEST(VgmReader, OtherChipsAreSkippedAndCounted)
{
    VgmBuilder file(0x171);
    file.field(0x2C, vgm::defaultClock | 0x40000000u)
        .add({0x50, 0x9F, 0x4F, 0xFF, 0x30, 0x9F})                   // PSG, Game Gear stereo, second PSG
        .add({0x51, 0x10, 0x20, 0xA2, 0x28, 0xF0, 0xA3, 0x30, 0x71}) // YM2413, second YM2612 on both ports
        .add({0x71, 0x54, 0x08, 0x01})                               // a wait, a YM2151
        .add({0xB3, 0x12, 0x34, 0xC0, 0x01, 0x02, 0x03, 0xD2, 0x00, 0x01, 0x02, 0xE1, 1, 2, 3, 4})
        .add({0x41, 0x01, 0x02, 0x64, 0x62, 0x00, 0x03, 0x94, 0x00, 0x90, 1, 2, 3, 4, 0x91, 1, 2, 3, 4})
        .add({0x92, 1, 2, 3, 4, 5, 0x93, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x95, 1, 2, 3, 4})
        .add({0x68, 0x66, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10})
        .add({0x52, 0x28, 0xF1, 0x66});
    const auto result = readBytes(file.build());
    ASSERT_TRUE(result.log) << result.error;
    EXPECT_TRUE(result.log->dualChip);
    EXPECT_EQ(eventsOf(*result.log), (Events{{2, 0, 0x28, 0xF1}}));
    const std::map<std::string, uint64_t> expected{{"PSG", 2},
                                                   {"second PSG", 1},
                                                   {"YM2413", 1},
                                                   {"second YM2612", 2},
                                                   {"YM2151", 1},
                                                   {"GameBoy DMG", 1},
                                                   {"Sega PCM", 1},
                                                   {"K051649", 1},
                                                   {"C352", 1},
                                                   {"reserved command 0x41", 1},
                                                   {"wait length override", 1},
                                                   {"DAC stream control", 6},
                                                   {"PCM RAM write", 1}};
    EXPECT_EQ(result.log->skipped, expected);
}

TEST(VgmReader, GzipGivesTheSameLog)
{
    const Bytes plain = smallFile();
    const auto direct = readBytes(plain);
    const auto inflated = readBytes(gzipped(plain));
    ASSERT_TRUE(direct.log) << direct.error;
    ASSERT_TRUE(inflated.log) << inflated.error;
    EXPECT_EQ(eventsOf(*inflated.log), eventsOf(*direct.log));
    EXPECT_EQ(inflated.log->skipped, direct.log->skipped);
    EXPECT_EQ(inflated.log->loopStartEvent, 2u);
    EXPECT_EQ(inflated.log->tag.title, "Loop");
    EXPECT_EQ(eventsOf(*direct.log),
              (Events{{0, 0, 0x2B, 0x80}, {0, 0, 0x2A, 0x11}, {1, 0, 0x2A, 0x22}, {1, 1, 0xB4, 0xC0}}));
}

TEST(VgmReader, EveryTruncationIsRefusedWithOneLine)
{
    for (const Bytes& whole : {smallFile(), gzipped(smallFile())})
        for (size_t size = 0; size < whole.size(); ++size)
        {
            SCOPED_TRACE(size);
            const Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(size));
            const auto result = readBytes(cut);
            EXPECT_FALSE(result.log);
            EXPECT_FALSE(result.error.empty());
            EXPECT_EQ(result.error.find('\n'), std::string::npos);
        }
}

TEST(VgmReader, HostileInputIsRefusedWithAReason)
{
    struct Case
    {
        const char* name;
        std::function<Bytes()> make;
        std::string reason;
        vgm::Limits limits;
    };
    auto withCommands = [](std::initializer_list<uint8_t> commands, uint32_t eofExtra = 0)
    {
        VgmBuilder file(0x150);
        file.add(commands);
        Bytes bytes = file.build();
        set32(bytes, 0x04, get32(bytes, 0x04) + eofExtra);
        return bytes;
    };
    auto patched = [](size_t offset, uint32_t value)
    {
        Bytes bytes = smallFile();
        set32(bytes, offset, value);
        return bytes;
    };
    const Case cases[] = {
        {"wrong magic", [] { return Bytes{'V', 'g', 'x', ' ', 0, 0}; }, "VGM: not a VGM file", {}},
        {"short header",
         []
         {
             const Bytes whole = smallFile();
             return Bytes(whole.begin(), whole.begin() + 0x30);
         },
         "VGM: header cut short: 48 bytes",
         {}},
        {"EOF past the end", [&] { return patched(0x04, 0x1000); }, "VGM: EOF offset 0x1000 points past the end", {}},
        {"data offset past the end",
         [&] { return patched(0x34, 0x1000); },
         "VGM: data offset 0x1000 points past the end",
         {}},
        {"data offset inside the header", [&] { return patched(0x34, 0x04); }, "points inside the header", {}},
        {"GD3 offset past the end", [&] { return patched(0x14, 0x1000); }, "VGM: GD3 offset 0x1000 points outside", {}},
        {"loop offset past the end",
         [&] { return patched(0x1C, 0x1000); },
         "VGM: loop offset 0x1000 points outside",
         {}},
        {"loop offset inside a command", [&] { return patched(0x1C, 0x40 + 1 - 0x1C); }, "points inside a command", {}},
        {"data block larger than the file",
         [&] {
             return withCommands({0x67, 0x66, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x66});
         },
         "VGM: data block at offset 0x40 of 2147483647 bytes runs past the end",
         {}},
        {"data block without its marker",
         [&] {
             return withCommands({0x67, 0x00, 0x00, 0, 0, 0, 0, 0x66});
         },
         "lacks its 0x66 marker",
         {}},
        {"unknown command",
         [&] {
             return withCommands({0x70, 0x20, 0x66});
         },
         "VGM: unknown command 0x20 at offset 0x41",
         {}},
        {"no end command",
         [&] {
             return withCommands({0x70, 0x70});
         },
         "without the end command 0x66",
         {}},
        {"write cut short",
         [&] {
             return withCommands({0x52, 0x28});
         },
         "command 0x52 at offset 0x40 is cut short",
         {}},
        {"skipped command cut short",
         [&] {
             return withCommands({0xC0, 1, 2});
         },
         "command 0xC0 at offset 0x40 is cut short",
         {}},
        {"DAC byte with no data",
         [&] {
             return withCommands({0x80, 0x66});
         },
         "command 0x80 at offset 0x40 reads past the 0 bytes",
         {}},
        {"DAC byte past the data",
         [&] {
             return withCommands({0x67, 0x66, 0x00, 1, 0, 0, 0, 0x55, 0x80, 0x80, 0x66});
         },
         "command 0x80 at offset 0x49 reads past the 1 bytes of PCM data",
         {}},
        {"seek past the data",
         [&] {
             return withCommands({0x67, 0x66, 0x00, 1, 0, 0, 0, 0x55, 0xE0, 2, 0, 0, 0, 0x66});
         },
         "command 0xE0 at offset 0x48 seeks to byte 2 of 1 bytes",
         {}},
        {"too long",
         [&] {
             return withCommands({0x61, 0xFF, 0xFF, 0x61, 0xFF, 0xFF, 0x66});
         },
         "VGM: the log would be 3.0 s long, more than the limit of 1.0 s",
         {64u << 20, 44100}},
        {"gzip bomb",
         [] { return gzipped(Bytes(8u << 20, 0x70)); },
         "VGM: the gzip data inflates to more than the limit of 1048576 bytes",
         {1u << 20, 3600ull * 44100}},
        {"damaged gzip",
         []
         {
             Bytes bytes = gzipped(smallFile());
             bytes[3] = 0xFF;
             return bytes;
         },
         "VGM: the gzip data is damaged",
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = readBytes(c.make(), c.limits);
        EXPECT_FALSE(result.log);
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << result.error;
        EXPECT_EQ(result.error.find('\n'), std::string::npos);
    }
}

TEST(VgmReader, DamagedBytesFailCleanly)
{
    const Bytes whole = smallFile();
    std::mt19937 random(99);
    for (int i = 0; i < 20000; ++i)
    {
        Bytes bytes = whole;
        for (int k = 0; k < 3; ++k)
            bytes[random() % bytes.size()] = uint8_t(random());
        const auto result = readBytes(bytes);
        EXPECT_TRUE(result.log.has_value() != !result.error.empty());
    }
}
