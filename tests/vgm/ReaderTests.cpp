// The VGM reader on files written byte by byte: header versions, DAC data, other chips, gzip and
// hostile input.

#include "VgmBuilder.h"
#include "vgm/vgm.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <functional>
#include <random>

namespace
{
using Events = std::vector<std::array<uint64_t, 4>>; // sample, port, reg, value

// Drains the log once, without looping, into plain arrays that EXPECT_EQ can compare and print.
// The order is the one the log gives its events in, so a test also checks the order of writes made
// at the same sample.
Events writesOf(const vgm::Log& log)
{
    Events out;
    for (const auto& e : vgm::eventsOf(log))
        out.push_back({e.sample, e.port, e.reg, e.value});
    return out;
}

// The first writes of a log played on through its loop.
Events loopedEventsOf(const vgm::Log& log, size_t count)
{
    Events out;
    // The second argument turns looping on. The size is tested before next() is called, so exactly
    // count events are taken and a log that repeats its loop still ends the for loop.
    vgm::Cursor cursor(log, true);
    for (vgm::Event e{}; out.size() < count && cursor.next(e);)
        out.push_back({e.sample, e.port, e.reg, e.value});
    return out;
}

// Hands over the raw pointer and size, as vgm::read wants them. An empty vector gives size 0 and a
// pointer that may be null.
vgm::ReadResult readBytes(const Bytes& file, const vgm::Limits& limits = {})
{
    return vgm::read(file.data(), file.size(), limits);
}

// A file with a loop, a tag, a DAC block and a skipped chip: small, but every part can be cut.
Bytes smallFile()
{
    VgmBuilder file(0x150, 0x40);
    // The data block takes 0x40 to 0x48. 0x81 plays 0x11 and waits one sample, so the loop starts
    // at sample 1. There 0x80 plays 0x22, port 1 gets 0xB4 = 0xC0, and 0x70 waits the one sample
    // given to loopHere. The PSG write 0x50 0x9F is the skipped chip.
    file.field(0x2C, vgm::defaultClock)
        .dataBlock(0x00, {0x11, 0x22})
        .add({0x52, 0x2B, 0x80, 0x50, 0x9F, 0x81})
        .loopHere(1)
        .add({0x80, 0x53, 0xB4, 0xC0, 0x70, 0x66});
    // The tag's magic and its version, 0x100 in little-endian order. The length that follows
    // counts the string bytes after it, and the title is the sole string written.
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
        // 32-bit header values by offset, then single bytes by offset; the single bytes are needed
        // for the loop base at 0x7E and the loop modifier at 0x7F.
        std::vector<std::pair<size_t, uint32_t>> fields;
        std::vector<std::pair<size_t, uint8_t>> bytes;
        // Extra commands put in front of the common ones; the reader has to step over them with
        // the operand count that belongs to the version.
        Bytes commands;
        uint32_t clock;
        bool dualChip, ym3438;
        // The loop base is signed: the byte 0xFE at 0x7E is expected back as -2 from version 1.60
        // on.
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
        // This assignment replaces the whole command list, so it has to come before add() and
        // loopHere().
        builder.commands = c.commands;
        // 0x62 waits 735 samples and 0x63 waits 882, which makes the total 735 + 882 = 1617 set at
        // 0x18. The loop covers the second wait alone: it starts at sample 735 and lasts 882.
        builder.add({0x52, 0x28, 0xF0, 0x62}).loopHere(882).add({0x53, 0x30, 0x71, 0x63, 0x66});
        const auto result = readBytes(builder.build());
        // The log is dereferenced below, so a refused file must end the test here; the reader's
        // error line is printed with the failure.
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
        EXPECT_EQ(log.loopSamples, 882u);
        EXPECT_EQ(writesOf(log), (Events{{0, 0, 0x28, 0xF0}, {735, 1, 0x30, 0x71}}));
        // On repeat, the write at 735 comes again one loop length later: 735 + 882 = 1617, then
        // 1617 + 882 = 2499. The write at sample 0 lies before the loop and does not return.
        EXPECT_EQ(loopedEventsOf(log, 4),
                  (Events{{0, 0, 0x28, 0xF0}, {735, 1, 0x30, 0x71}, {1617, 1, 0x30, 0x71}, {2499, 1, 0x30, 0x71}}));
        // The extra command 0x40 is the one thing to skip. A wrong operand count would take 0x01
        // or 0x02 for a command or swallow the 0x52 after it.
        EXPECT_EQ(log.skipped.size(), c.commands.empty() ? 0u : 1u);
    }
}

TEST(VgmReader, DacBlocksBytesAndSeeks)
{
    VgmBuilder file(0x150);
    // 0x81 plays byte 0 and waits 1, 0x82 plays byte 1 and waits 2, so the clock stands at 3. The
    // seek to 1 plays 0x20 again, then 0x30. Offset 4 is the first byte of the appended block,
    // 0x50; had the type 0x01 block gone into the bank, it would be 0xEE.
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
    EXPECT_EQ(writesOf(*result.log), (Events{{0, 0, 0x2B, 0x80},
                                             {0, 0, 0x2A, 0x10},
                                             {1, 0, 0x2A, 0x20},
                                             {3, 0, 0x2A, 0x20},
                                             {3, 0, 0x2A, 0x30},
                                             {3, 0, 0x2A, 0x50}}));
    // The waits add up to 1 + 2 + 1; the last one follows the final write and still counts towards
    // the end.
    EXPECT_EQ(result.log->endSample, 4u);
    EXPECT_EQ(result.log->skipped, (std::map<std::string, uint64_t>{{"data block type 0x01", 1}}));
}

TEST(VgmReader, OtherChipsAreSkippedAndCounted)
{
    VgmBuilder file(0x171);
    // Bit 30 of the clock field marks a second YM2612, which is what dualChip reports below.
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
    // The single wait, 0x71, lasts two samples, so the closing write falls at sample 2. It comes
    // out right if the operand lengths of the skipped commands before it were right; one byte off
    // would shift the decoding.
    EXPECT_EQ(writesOf(*result.log), (Events{{2, 0, 0x28, 0xF1}}));
    // The Game Gear stereo write counts as PSG, which makes two. The six stream commands are 0x94,
    // 0x90, 0x91, 0x92, 0x93 and 0x95; their stream 1 is set to port 3, register 4, not to the DAC
    // register.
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
    EXPECT_EQ(writesOf(*inflated.log), writesOf(*direct.log));
    EXPECT_EQ(inflated.log->skipped, direct.log->skipped);
    // Ten events go well past the four of a single pass, so the loop point must also have survived
    // the inflating.
    EXPECT_EQ(loopedEventsOf(*inflated.log, 10), loopedEventsOf(*direct.log, 10));
    EXPECT_EQ(inflated.log->tag.title, "Loop");
    // Checks the plain log against fixed values; without this, two logs that were wrong in the
    // same way would pass.
    EXPECT_EQ(writesOf(*direct.log),
              (Events{{0, 0, 0x2B, 0x80}, {0, 0, 0x2A, 0x11}, {1, 0, 0x2A, 0x22}, {1, 1, 0xB4, 0xC0}}));
}

TEST(VgmReader, EveryTruncationIsRefusedWithOneLine)
{
    // Sizes run from 0 to one byte short of the whole file. Cuts inside the closing tag must be
    // refused too, though a wrong tag length in a complete file is merely warned about.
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
        // A function rather than finished bytes, so a file is built when its case runs.
        std::function<Bytes()> make;
        // Part of the expected message, looked up with find(), so a case can leave out the
        // beginning or the end of the line.
        std::string reason;
        // The size limit in bytes, then the length limit in samples; empty braces keep the
        // defaults. The gzip bomb inflates to 8 MiB under a limit of 1 MiB, the 1048576 bytes in
        // its message.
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
    // Overwrites one 32-bit field of an otherwise valid file. Header offsets count from their own
    // field: 0x25 at 0x1C leads to 0x41, the second byte of the data block command, and 0x04 at
    // 0x34 leads to 0x38, still inside the 0x40-byte header.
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
             // 0x30 is 48 bytes: enough for the magic, too few for the 0x40-byte header.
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
        {"loop offset past the end",
         [&] { return patched(0x1C, 0x1000); },
         "VGM: loop offset 0x1000 points outside",
         {}},
        {"loop offset inside a command", [&] { return patched(0x1C, 0x40 + 1 - 0x1C); }, "points inside a command", {}},
        {"data block larger than the file",
         [&] {
             // The four size bytes are little-endian, so FF FF FF 7F is 0x7FFFFFFF, or 2147483647.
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
             // 0x70 is a complete one-byte wait at 0x40, which puts the unknown command at 0x41.
             return withCommands({0x70, 0x20, 0x66});
         },
         "VGM: unknown command 0x20 at offset 0x41",
         {}},
        {"no end command",
         [&] {
             // Both waits are whole commands; the data simply stops after them. In the next two
             // cases it is the command itself that lacks an operand.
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
             // 0xC0 takes three operands and gets two. Commands for skipped chips must fit in the
             // file as well, even though their operands are not used.
             return withCommands({0xC0, 1, 2});
         },
         "command 0xC0 at offset 0x40 is cut short",
         {}},
        {"seek past the data",
         [&] {
             // The block takes eight bytes, 0x40 to 0x47, so the seek stands at 0x48. It asks for
             // byte 2 of a bank that holds one.
             return withCommands({0x67, 0x66, 0x00, 1, 0, 0, 0, 0x55, 0xE0, 2, 0, 0, 0, 0x66});
         },
         "command 0xE0 at offset 0x48 seeks to byte 2 of 1 bytes",
         {}},
        {"too long",
         [&] {
             // Two waits of 65535 samples make 131070, which is 2.97 s at 44100 Hz and is shown as
             // 3.0. The limit of 44100 samples is the 1.0 s.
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
             // Byte 3 holds the gzip flags, and 0xFF also sets the reserved bits, which must be
             // zero. The magic before it stays intact, so the file is still taken for gzip.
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
    // A fixed seed gives the same damaged files on each run, so a failure can be repeated.
    std::mt19937 random(99);
    for (int i = 0; i < 20000; ++i)
    {
        Bytes bytes = whole;
        // The three positions may coincide and a byte may be replaced by its own value, so some
        // rounds stay readable; the check below allows for both outcomes.
        for (int k = 0; k < 3; ++k)
            bytes[random() % bytes.size()] = uint8_t(random());
        const auto result = readBytes(bytes);
        // Exactly one of the two must be there: a log with no error, or an error with no log.
        EXPECT_TRUE(result.log.has_value() != !result.error.empty());
    }
}

// Damage that leaves the music playable: the log plays, and one warning line says what was done.
TEST(VgmReader, SmallDamageIsPlayedWithOneWarningLine)
{
    const Bytes whole = smallFile();
    // The GD3 offset counts from its own field at 0x14. From tagAt on come the magic, the version
    // at +4 and the length at +8, which the cases below overwrite.
    const size_t tagAt = 0x14 + get32(whole, 0x14);
    const Events smallFileEvents{{0, 0, 0x2B, 0x80}, {0, 0, 0x2A, 0x11}, {1, 0, 0x2A, 0x22}, {1, 1, 0xB4, 0xC0}};
    const auto patched = [&](size_t offset, uint32_t value)
    {
        Bytes bytes = whole;
        set32(bytes, offset, value);
        return bytes;
    };
    // The DAC-enable write fills 0x40 to 0x42, so a case's own commands begin at 0x43, the base of
    // the offsets in the warnings. With an eight-byte data block there, 0x82 stands at 0x4B and
    // the 0x80 that reads past the data at 0x4C.
    const auto withCommands = [](std::initializer_list<uint8_t> commands) {
        return VgmBuilder(0x150).add({0x52, 0x2B, 0x80}).add(commands).build();
    };

    struct Case
    {
        const char* name;
        Bytes file;
        Events events;
        std::string warning;
    };
    // 0x20336458 is stored as "Xd3 ", one letter away from the real magic. Silence is the value
    // 0x80, the middle of the unsigned DAC range, not 0. A DAC byte is judged by the bank as it
    // stands at that point, so a block that comes later does not help it.
    const Case cases[] = {
        {"GD3 offset past the end", patched(0x14, 0x1000), smallFileEvents,
         "VGM: GD3 offset 0x1000 points outside the file; played without the tag"},
        {"no tag at the GD3 offset", patched(tagAt, 0x20336458), smallFileEvents,
         "VGM: no \"Gd3 \" tag at the GD3 offset 0x" +
             [&]
             {
                 char text[16];
                 // The message names the offset as stored in the field, not the position in the
                 // file, so the raw value is printed here.
                 std::snprintf(text, sizeof text, "%X", get32(whole, 0x14));
                 return std::string(text);
             }() +
             "; played without the tag"},
        {"GD3 tag longer than the file", patched(tagAt + 8, 0x1000), smallFileEvents,
         "VGM: the GD3 tag of 4096 bytes runs past the end of the file; played without the tag"},
        {"DAC bytes and no data",
         withCommands({0x81, 0x80, 0x66}),
         {{0, 0, 0x2B, 0x80}, {0, 0, 0x2A, 0x80}, {1, 0, 0x2A, 0x80}},
         "VGM: 2 DAC bytes (the first by command 0x81 at offset 0x43) read past the 0 bytes of PCM data; played "
         "as silence"},
        {"a DAC byte past the data",
         withCommands({0x67, 0x66, 0x00, 1, 0, 0, 0, 0x55, 0x82, 0x80, 0x66}),
         {{0, 0, 0x2B, 0x80}, {0, 0, 0x2A, 0x55}, {2, 0, 0x2A, 0x80}},
         "VGM: 1 DAC byte (the first by command 0x80 at offset 0x4C) read past the 1 bytes of PCM data; played as "
         "silence"},
        {"a DAC byte before its data block",
         withCommands({0x80, 0x67, 0x66, 0x00, 1, 0, 0, 0, 0x55, 0xE0, 0, 0, 0, 0, 0x80, 0x66}),
         {{0, 0, 0x2B, 0x80}, {0, 0, 0x2A, 0x80}, {0, 0, 0x2A, 0x55}},
         "VGM: 1 DAC byte (the first by command 0x80 at offset 0x43) read past the 0 bytes of PCM data; played as "
         "silence"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const Bytes& file : {c.file, gzipped(c.file)})
        {
            const auto result = readBytes(file);
            ASSERT_TRUE(result.log) << result.error;
            EXPECT_EQ(writesOf(*result.log), c.events);
            // Compares the whole list, so a second warning fails as well; two bad DAC bytes must
            // share one line that counts them.
            EXPECT_EQ(result.log->warnings, std::vector<std::string>{c.warning});
            // The first three cases lose the tag to the damage, and the others are built without
            // one.
            EXPECT_EQ(result.log->tag.title, "");
        }
    }
    // The undamaged file must give no warning, which shows that the warnings above come from the
    // damage.
    EXPECT_TRUE(readBytes(whole).log->warnings.empty());
}

// The one size limit holds for the VGM data however it arrives, plain or gzip'd.
TEST(VgmReader, OneSizeLimitForPlainAndGzippedInput)
{
    VgmBuilder builder(0x150);
    // 5000 equal bytes pack into far less than the limit, so the gzip'd cases can fail on the
    // inflated size alone.
    builder.commands.assign(5000, 0x70);
    builder.add({0x66});
    const Bytes plain = builder.build();
    const uint64_t size = plain.size();
    struct Case
    {
        const char* name;
        Bytes file;
        // The limit is inclusive: a file of exactly this many bytes is read, and one more byte is
        // refused.
        uint64_t limit;
        std::string error;
    };
    const Case cases[] = {
        {"plain, at the limit", plain, size, ""},
        {"plain, one byte over", plain, size - 1,
         "VGM: the file is " + std::to_string(size) + " bytes, more than the limit of " + std::to_string(size - 1) +
             " bytes"},
        {"gzip'd, at the limit", gzipped(plain), size, ""},
        {"gzip'd, one byte over", gzipped(plain), size - 1,
         "VGM: the gzip data inflates to more than the limit of " + std::to_string(size - 1) + " bytes"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        vgm::Limits limits;
        limits.maxBytes = c.limit;
        const auto result = readBytes(c.file, limits);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.log.has_value(), c.error.empty());
    }
}

// Bytes the allocator hands out and has not had back, large blocks (mapped on their own) included.
static size_t bytesInUse()
{
    // mallinfo2 belongs to glibc. uordblks counts the bytes in use on the heap, and hblkhd those
    // in blocks mapped on their own, where buffers of several megabytes usually land.
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A DAC byte is one byte of the file, and a log read costs about the size of its file: millions of
// DAC bytes do not become millions of 16-byte writes. The writes all come out, decoded as they play.
TEST(VgmReader, ALogCostsAboutTheSizeOfItsFile)
{
    constexpr size_t dacBytes = 4u << 20;
    Bytes pcm(dacBytes);
    // Neighbouring values differ by 7 modulo 256, so a byte that is dropped, doubled or swapped
    // with its neighbour shows up in the check below.
    for (size_t i = 0; i < dacBytes; ++i)
        pcm[i] = uint8_t(i * 7);
    VgmBuilder builder(0x150);
    builder.dataBlock(0x00, pcm).add({0x52, 0x2B, 0x80});
    // One 0x80 command for each PCM byte, so the file is a little over 8 MiB: 4 MiB of data and 4
    // MiB of commands.
    builder.commands.insert(builder.commands.end(), dacBytes, 0x80);
    builder.add({0x66});
    const Bytes plain = builder.build();
    const Bytes packed = gzipped(plain);

    for (const Bytes* file : {&plain, &packed})
    {
        SCOPED_TRACE(file == &plain ? "plain" : "gzip'd");
        // Both input files exist already, so the difference taken after the read is what the
        // result still holds.
        const size_t before = bytesInUse();
        const auto result = readBytes(*file);
        const size_t kept = bytesInUse() - before;
        ASSERT_TRUE(result.log) << result.error;
        // The bound is about 16 MiB, while 4 MiB of DAC bytes stored as 16-byte writes would take
        // 64 MiB.
        EXPECT_LT(kept, 2 * plain.size()) << "16 bytes a write would be " << 16 * dacBytes;

        vgm::Cursor cursor(*result.log);
        vgm::Event e{};
        size_t writes = 0;
        bool inOrder = true;
        // Write 0 is the DAC-enable write to 0x2B, so write n carries PCM byte n - 1. The result
        // is gathered in one flag to avoid millions of separate expectations.
        for (; cursor.next(e); ++writes)
            if (writes > 0)
                inOrder = inOrder && e.reg == 0x2A && e.value == uint8_t((writes - 1) * 7);
        EXPECT_EQ(writes, dacBytes + 1);
        EXPECT_TRUE(inOrder);
    }
}

namespace
{
// Two blocks of YM2612 PCM: bytes 0..15 hold 0x10..0x1F and bytes 16..23 (block 1) 0x20..0x27.
VgmBuilder withBank()
{
    VgmBuilder file(0x160);
    file.field(0x2C, vgm::defaultClock);
    Bytes first, second;
    for (uint8_t i = 0; i < 16; ++i)
        first.push_back(uint8_t(0x10 + i));
    for (uint8_t i = 0; i < 8; ++i)
        second.push_back(uint8_t(0x20 + i));
    // The blocks join into one bank of 24 bytes in which the value is 0x10 plus the offset, so a
    // wrong write tells which byte was read.
    file.dataBlock(0x00, first).dataBlock(0x00, second).add({0x52, 0x2B, 0x80});
    return file;
}

void waitFor(VgmBuilder& file, uint32_t samples)
{
    // 0x61 takes a 16-bit wait, low byte first, so longer waits are split: 70000 becomes 65535 and
    // 4465. Zero samples add no command.
    for (; samples > 0; samples -= std::min(samples, 65535u))
        file.add({0x61, uint8_t(std::min(samples, 65535u)), uint8_t(std::min(samples, 65535u) >> 8)});
}

// A log that plays bank bytes with 8n commands: each (offset, wait) a byte and the wait after it, with
// an E0 seek only where the offset does not follow on.
Bytes dacLog(const std::vector<std::pair<int, uint32_t>>& bytes, uint32_t waitAfter)
{
    VgmBuilder file = withBank();
    // No real offset is -1, so the first byte gets a seek. Later ones get it after a jump; a
    // backward run, for instance, seeks before each byte.
    int next = -1;
    for (const auto& [offset, wait] : bytes)
    {
        if (offset != next)
            file.add({0xE0}).add32(uint32_t(offset));
        next = offset + 1;
        // The command's low four bits hold a wait of up to 15; what is left goes into 0x61
        // commands. A wait of 20 would become 0x8F and a wait of 5.
        file.add({uint8_t(0x80 | std::min(wait, 15u))});
        waitFor(file, wait - std::min(wait, 15u));
    }
    waitFor(file, waitAfter);
    return file.add({0x66}).build();
}

// Stream 0 on the YM2612's DAC register at `hz`, then the commands that play it.
Bytes streamLog(uint32_t hz, const std::function<void(VgmBuilder&)>& play, uint8_t stepSize = 1, uint8_t stepBase = 0)
{
    VgmBuilder file = withBank();
    // Three commands for stream 0: 0x90 binds it to chip 0x02, port 0, register 0x2A; 0x91 picks
    // bank type 0 with the step size and base; 0x92 sets the rate. They come before play(),
    // because a start relies on them.
    file.add({0x90, 0x00, 0x02, 0x00, 0x2A, 0x91, 0x00, 0x00, stepSize, stepBase, 0x92, 0x00}).add32(hz);
    play(file);
    return file.add({0x66}).build();
}

std::function<void(VgmBuilder&)> start(uint32_t offset, uint8_t mode, uint32_t length, uint32_t thenWait)
{
    // Captures by copy, since the function runs after start() has returned. In the mode byte, 1
    // makes length a number of writes, 2 a time in milliseconds and 3 runs to the end of the bank;
    // 0x10 plays backwards and 0x80 loops.
    return [=](VgmBuilder& file)
    {
        file.add({0x93, 0x00}).add32(offset).add({mode}).add32(length);
        waitFor(file, thenWait);
    };
}

std::vector<std::pair<int, uint32_t>> run(int from, int count, uint32_t wait, int step = 1)
{
    std::vector<std::pair<int, uint32_t>> out;
    for (int i = 0; i < count; ++i)
        out.push_back({from + i * step, wait});
    return out;
}

// Joins runs into one sequence for dacLog, which puts in a seek where the second does not follow
// on from the first.
std::vector<std::pair<int, uint32_t>> operator+(std::vector<std::pair<int, uint32_t>> a,
                                                const std::vector<std::pair<int, uint32_t>>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
} // namespace

// A DAC stream writes the same bytes at the same times as 8n commands playing the same data at the same
// rate: a 44100/n Hz stream is 8n with waits of n.
TEST(VgmReader, DacStreamsWriteWhat8nCommandsWouldWrite)
{
    struct Case
    {
        const char* name;
        Bytes stream, dac;
    };
    // The final waits make both logs equally long: five writes 3 samples apart take 15, plus 5
    // gives the stream's 20. At 4410 Hz, 2 ms is 8.82 writes, cut to 8. At 88200 Hz two writes
    // fall on one sample and the second counts, hence bytes 1, 3, 5 and 7.
    const Case cases[] = {
        {"44100 Hz, 8 writes", streamLog(44100, start(0, 1, 8, 20)), dacLog(run(0, 8, 1), 12)},
        {"44100/3 Hz, 5 writes", streamLog(14700, start(0, 1, 5, 20)), dacLog(run(0, 5, 3), 5)},
        {"44100/7 Hz from byte 4", streamLog(6300, start(4, 1, 6, 50)), dacLog(run(4, 6, 7), 8)},
        {"44100/2 Hz to the end of the bank", streamLog(22050, start(18, 3, 0, 20)), dacLog(run(18, 6, 2), 8)},
        {"4410 Hz for 2 ms", streamLog(4410, start(0, 2, 2, 100)), dacLog(run(0, 8, 10), 20)},
        {"backwards from byte 9", streamLog(8820, start(9, 0x11, 5, 30)), dacLog(run(9, 5, 5, -1), 5)},
        {"step size 2, base 1", streamLog(22050, start(0, 1, 4, 10), 2, 1), dacLog(run(1, 4, 2, 2), 2)},
        {"88200 Hz: the last byte of each 44100th", streamLog(88200, start(0, 1, 8, 10)), dacLog(run(1, 4, 1, 2), 6)},
        {"a run of 3 looped, stopped after 8 writes",
         streamLog(22050,
                   [](VgmBuilder& file)
                   {
                       // One write every 2 samples puts eight of them at 0 to 14 within the 15
                       // samples: bytes 0, 1, 2, 0, 1, 2, 0, 1. The last has 1 sample left before
                       // the stop, hence run(1, 1, 1).
                       start(0, 0x81, 3, 15)(file);
                       file.add({0x94, 0x00});
                       waitFor(file, 10);
                   }),
         dacLog(run(0, 3, 2) + run(0, 3, 2) + run(0, 1, 2) + run(1, 1, 1), 10)},
        {"block 1 by its number (0x95), backwards and looped",
         streamLog(44100,
                   [](VgmBuilder& file)
                   {
                       // Starts block 1, bytes 16 to 23, with flags for looping and backwards:
                       // bytes 23 down to 16 at samples 0 to 7, then 23 again at 8.
                       file.add({0x95, 0x00, 0x01, 0x00, 0x11});
                       waitFor(file, 9);
                       // 0xFF stops all streams. The write due at sample 9, byte 22, still comes
                       // out ahead of the stop, which makes ten writes in all.
                       file.add({0x94, 0xFF});
                       waitFor(file, 3);
                   }),
         dacLog(run(23, 8, 1, -1) + run(23, 2, 1, -1), 2)},
        {"going on from where it stopped (offset 0xFFFFFFFF)",
         streamLog(44100,
                   [](VgmBuilder& file)
                   {
                       start(0, 1, 3, 5)(file);
                       // The first start ends after byte 2, so this one goes on with byte 3, at
                       // sample 5.
                       start(0xFFFFFFFF, 1, 2, 4)(file);
                   }),
         dacLog(run(0, 2, 1) + run(2, 1, 3) + run(3, 2, 1), 2)},
        {"past the end of the bank: silence", streamLog(44100, start(22, 1, 4, 6)), dacLog(run(22, 4, 1), 2)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto stream = readBytes(c.stream);
        const auto dac = readBytes(c.dac);
        ASSERT_TRUE(stream.log) << stream.error;
        ASSERT_TRUE(dac.log) << dac.error;
        EXPECT_EQ(writesOf(*stream.log), writesOf(*dac.log));
        // Equal writes would not reveal a stream that changes the length of the log, so the ends
        // are compared too.
        EXPECT_EQ(stream.log->endSample, dac.log->endSample);
        EXPECT_TRUE(stream.log->skipped.empty());
    }
}

// Streams bound to another chip, to a second YM2612 or to another data bank are skipped and counted.
TEST(VgmReader, OtherChipsStreamsAreSkippedAndCounted)
{
    VgmBuilder file = withBank();
    file.add({0x90, 0x00, 0x00, 0x00, 0x00})  // stream 0 on the PSG
        .add({0x90, 0x01, 0x82, 0x00, 0x2A})  // stream 1 on a second YM2612
        .add({0x90, 0x02, 0x02, 0x00, 0x2A})  // stream 2 on the YM2612, but PCM of bank type 0x01
        .add({0x91, 0x02, 0x01, 0x01, 0x00}); // (this one counts)
    // Sets a rate and starts four writes on each stream, so a stream that was wrongly accepted
    // would show up as DAC writes during the wait.
    for (uint8_t id = 0; id < 3; ++id)
    {
        file.add({0x92, id}).add32(44100);
        file.add({0x93, id}).add32(0).add({0x01}).add32(4);
    }
    waitFor(file, 10);
    file.add({0x94, 0xFF, 0x66}); // stops none of the YM2612's: counted
    const auto result = readBytes(file.build());
    ASSERT_TRUE(result.log) << result.error;
    EXPECT_EQ(writesOf(*result.log), (Events{{0, 0, 0x2B, 0x80}}));
    // Ten in all: the 0x90 of streams 0 and 1, the 0x91 of stream 2, a 0x92 and a 0x93 for each of
    // the three, and the final 0x94. Stream 2's own 0x90 names the YM2612's DAC and is not
    // counted.
    EXPECT_EQ(result.log->skipped, (std::map<std::string, uint64_t>{{"DAC stream control", 10}}));
}
