// The patch formats, on files the tests write byte by byte.

#include "patches/patches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <ostream>
#include <random>

using patches::Format;
using patches::Operator;
using patches::Patch;
using Bytes = std::vector<uint8_t>;

// Static, not in an unnamed namespace: argument lookup must find them in namespace patches.
namespace patches
{
// Compares all eleven operator values. A field added to Operator must be added here and in
// PrintTo, or a format that loses it would still pass every equality check below.
static bool operator==(const Operator& a, const Operator& b)
{
    return a.ar == b.ar && a.d1r == b.d1r && a.d2r == b.d2r && a.rr == b.rr && a.sl == b.sl && a.tl == b.tl &&
           a.ks == b.ks && a.mul == b.mul && a.dt == b.dt && a.am == b.am && a.ssg == b.ssg;
}

// Comparing op goes through the Operator comparison above, element by element and in logical
// order, so two swapped operators make the patches unequal. noteOffset takes part too, though
// asStoredIn() does not adjust it.
static bool operator==(const Patch& a, const Patch& b)
{
    return a.name == b.name && a.alg == b.alg && a.fb == b.fb && a.ams == b.ams && a.pms == b.pms &&
           a.lfoOn == b.lfoOn && a.lfoFreq == b.lfoFreq && a.noteOffset == b.noteOffset && a.op == b.op;
}

// GoogleTest finds this overload by argument lookup and uses it when an EXPECT_EQ on patches
// fails; without it the message would show raw bytes instead of named fields.
static void PrintTo(const Patch& p, std::ostream* out)
{
    *out << "'" << p.name << "' alg " << p.alg << " fb " << p.fb << " ams " << p.ams << " pms " << p.pms << " lfo "
         << p.lfoOn << "/" << p.lfoFreq << " note offset " << p.noteOffset;
    // Operators print in logical order S1, S2, S3, S4, not in the block order of the files, so the
    // second group printed is the block at register offset +8.
    for (const auto& o : p.op)
        *out << " | ar " << o.ar << " d1r " << o.d1r << " d2r " << o.d2r << " rr " << o.rr << " sl " << o.sl << " tl "
             << o.tl << " ks " << o.ks << " mul " << o.mul << " dt " << o.dt << " am " << o.am << " ssg " << o.ssg;
}
} // namespace patches

namespace
{
// The round-trip, clamping, noise and extension tests loop over this list. A new Format has to be
// added here by hand, since nothing checks that the list is complete.
constexpr Format allFormats[] = {Format::tfi, Format::vgi, Format::dmp, Format::y12, Format::opm, Format::opni};

// Joins byte runs so that a fixture can be laid out field group by field group. The left side is
// taken by value, which lets a chain of additions keep extending a copy while the named operands
// stay unchanged.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes zeros(size_t n)
{
    // The parentheses matter: they ask for n bytes of value 0, while braces would be taken as a
    // list holding the two elements n and 0.
    return Bytes(n, 0);
}
Bytes chars(const std::string& s)
{
    // Copies by iterator, so a zero byte inside the string is kept and no terminator is added. The
    // end-of-file test depends on this for its embedded zero.
    return Bytes(s.begin(), s.end());
}

// Takes the bytes by value and returns the changed copy, so the shared fixtures stay intact and
// calls can be nested to change several bytes.
Bytes with(Bytes bytes, size_t offset, uint8_t value)
{
    // at() throws when the offset lies outside the fixture, so a wrong offset in a test shows up
    // as a failure instead of a write past the end.
    bytes.at(offset) = value;
    return bytes;
}

// Changes only the first occurrence of from, so a caller aiming at a later row has to include
// enough neighbouring text to make the match unique.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    // A pattern that no longer occurs in the fixture is reported here; otherwise the test would go
    // on with unchanged text and fail for a confusing reason. It is EXPECT because ASSERT cannot
    // be used in a function that returns a value.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

patches::ReadResult readBytes(Format format, const Bytes& bytes)
{
    // A copy of exactly this size, so a read past the end is caught by the address sanitizer.
    const auto copy = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    // For empty input the array has zero elements but its pointer is not null, so the reader gets
    // an address it must not read from, along with size 0.
    return patches::read(format, copy.get(), bytes.size());
}

// Field values by file block, that is by register offset +0, +4, +8, +0xC (S1, S3, S2, S4); MUL is
// the block's number, so an operator-order mistake shows at once.
//                  ar d1r d2r  rr  sl   tl ks mul dt am ssg
const Operator b1 = {20, 5, 3, 7, 2, 30, 0, 1, 1, 1, 8};
// The block at +4, which is S3. Its SSG-EG of 0 covers the switched-off case, and detune 6 is -2
// on the chip, stored as 1 in the centred formats.
const Operator b2 = {21, 6, 4, 8, 3, 41, 1, 2, 6, 0, 0};
// The block at +8, which is S2. Chip detune 3 is +3, the top of the range, stored as 6 in the
// centred formats.
const Operator b3 = {22, 7, 5, 9, 4, 52, 2, 3, 3, 1, 13};
// The block at +0xC, S4. Apart from MUL, D2R and AM its fields are at their maximum, so a mask one
// bit too narrow loses part of a value. Detune 7 is -3, stored as 0 when centred.
const Operator b4 = {31, 31, 0, 15, 15, 127, 3, 4, 7, 0, 15};

// The patch every fixture encodes. LFO settings and note offset stay at their defaults, because
// the fixtures do not carry other values for them.
Patch reference()
{
    Patch p;
    p.name = "Brass 1";
    p.alg = 5;
    p.fb = 6;
    p.ams = 2;
    p.pms = 3;
    // b3 comes before b2 because the files store the operators as S1, S3, S2, S4 while op is
    // indexed S1, S2, S3, S4. A reader that copied blocks straight through would put MUL 2 in
    // op[1], where 3 is expected.
    p.op = {b1, b3, b2, b4}; // logical order S1, S2, S3, S4
    return p;
}

// What a format gives back of a patch: the fields it lacks at their defaults, and, where detune is
// centred, chip 4 as chip 0.
Patch asStoredIn(Format format, Patch p)
{
    // The expectation follows the flags the library itself reports, so a wrong flag could hide a
    // lost field here. ExtensionsAndStoredFields pins those flags against a table written by hand.
    const auto fields = patches::fieldsOf(format);
    const Patch defaults;
    const Operator defaultOp;
    if (!fields.name)
        p.name = defaults.name;
    if (!fields.ams)
        p.ams = defaults.ams;
    if (!fields.pms)
        p.pms = defaults.pms;
    if (!fields.lfo)
    {
        p.lfoOn = defaults.lfoOn;
        p.lfoFreq = defaults.lfoFreq;
    }
    // These three store detune as a number from 0 to 6 with 3 meaning none, so they have a single
    // zero. The chip has two codes for it, 0 and 4, and the second cannot survive.
    const bool centred = format == Format::tfi || format == Format::vgi || format == Format::dmp;
    for (auto& o : p.op)
    {
        if (!fields.am)
            o.am = defaultOp.am;
        if (!fields.ssg)
            o.ssg = defaultOp.ssg;
        // The note offset is left alone, as are SSG-EG values 1 to 7, so callers pass patches with
        // the default offset and with SSG-EG either 0 or from 8 to 15.
        if (centred && o.dt == 4)
            o.dt = 0;
    }
    return p;
}

const std::string opmFixture = "// a bank of one voice\r\n"
                               "\r\n"
                               "@:7 Brass 1 // a comment after the name\r\n"
                               "LFO:  0   0   0   0   0\r\n"
                               "CH:  64   6   5   2   3 120   0\r\n"
                               "M1:  20   5   3   7   2  30   0   1   1   0 128\r\n"
                               "C1:  22   7   5   9   4  52   2   3   3   0 128\r\n"
                               "M2:  21\t6   4   8   3  41   1   2   6   0   0\r\n"
                               "C2:  31  31   0  15  15 127   3   4   7   0   0\r\n";

// The fixtures, each read into reference() as its format stores it.
struct Fixture
{
    // The key fixtureBytes() searches by, as well as the trace text, so it must be unique: the
    // first match wins.
    const char* name;
    Format format;
    Bytes bytes;
    // False for DMP 0x0A and OPNI v1, because the writer produces 0x0B and version 2, and for OPM,
    // whose written text uses other spacing, line endings and voice number.
    bool canonical; // what our writer writes for that patch, byte for byte
};

// The list is built on the first call and lives until the program ends, so references to its bytes
// may be held. Y12 and OPNI pack two fields into some bytes: 0x11 is DT 1 above MUL 1, 0x96 is RS
// 2 in bits 7-6 above AR 22, 0x85 is AM in bit 7 above D1R 5, and 0x27 is SL 2 above RR 7. In
// OPNI, 0x35 is feedback 6 times 8 plus algorithm 5.
const std::vector<Fixture>& fixtures()
{
    static const std::vector<Fixture> all = {
        {"TFI", Format::tfi,
         Bytes{5, 6} +
             //    MUL DT  TL RS  AR D1R D2R RR  SL SSG
             Bytes{1, 4, 30, 0, 20, 5, 3, 7, 2, 8} + Bytes{2, 1, 41, 1, 21, 6, 4, 8, 3, 0} +
             Bytes{3, 6, 52, 2, 22, 7, 5, 9, 4, 13} + Bytes{4, 0, 127, 3, 31, 31, 0, 15, 15, 15},
         true},
        {"VGI", Format::vgi,
         Bytes{5, 6, 0x23} + // AMS 2 in bits 5-4, FMS 3 in bits 2-0
             Bytes{1, 4, 30, 0, 20, 0x85, 3, 7, 2, 8} + Bytes{2, 1, 41, 1, 21, 6, 4, 8, 3, 0} +
             Bytes{3, 6, 52, 2, 22, 0x87, 5, 9, 4, 13} + Bytes{4, 0, 127, 3, 31, 31, 0, 15, 15, 15},
         true},
        {"DMP 0x0B", Format::dmp,
         Bytes{0x0B, 0x02, 1, 3, 6, 5, 2} + // version, Genesis, FM, FMS, FB, ALG, AMS
                                            //    MUL  TL  AR D1R SL  RR AM RS DT D2R SSG
             Bytes{1, 30, 20, 5, 2, 7, 1, 0, 4, 3, 8} + Bytes{2, 41, 21, 6, 3, 8, 0, 1, 1, 4, 0} +
             Bytes{3, 52, 22, 7, 4, 9, 1, 2, 6, 5, 13} + Bytes{4, 127, 31, 31, 15, 15, 0, 3, 0, 0, 15},
         true},
        {"DMP 0x0A", Format::dmp,
         Bytes{0x0A, 1, 3, 6, 5, 2} + // no system byte
             Bytes{1, 30, 20, 5, 2, 7, 1, 0, 4, 3, 8} + Bytes{2, 41, 21, 6, 3, 8, 0, 1, 1, 4, 0} +
             Bytes{3, 52, 22, 7, 4, 9, 1, 2, 6, 5, 13} + Bytes{4, 127, 31, 31, 15, 15, 0, 3, 0, 0, 15},
         false},
        {"Y12", Format::y12,
         //    0x30  0x40  0x50  0x60 0x70  0x80 0x90
         Bytes{0x11, 30, 0x14, 0x85, 3, 0x27, 8} + zeros(9) + Bytes{0x62, 41, 0x55, 0x06, 4, 0x38, 0} + zeros(9) +
             Bytes{0x33, 52, 0x96, 0x87, 5, 0x49, 13} + zeros(9) + Bytes{0x74, 127, 0xDF, 0x1F, 0, 0xFF, 15} +
             zeros(9) + Bytes{5, 6} + zeros(14) + zeros(48),
         true},
        {"OPNI v2", Format::opni,
         chars("WOPN2-IN2T") + Bytes{0, 2, 0, 0} + // magic, version 2, melodic
             chars("Brass 1") + zeros(25) + Bytes{0, 0, 0, 0x35, 0x23} + Bytes{0x11, 30, 0x14, 0x85, 3, 0x27, 8} +
             Bytes{0x62, 41, 0x55, 0x06, 4, 0x38, 0} + Bytes{0x33, 52, 0x96, 0x87, 5, 0x49, 13} +
             Bytes{0x74, 127, 0xDF, 0x1F, 0, 0xFF, 15},
         true},
        {"OPNI v1", Format::opni,
         chars("WOPN2-INST") + Bytes{0, 0} + chars("Brass 1") + zeros(25) + Bytes{0, 0, 0, 0x35, 0x23} +
             Bytes{0x11, 30, 0x14, 0x85, 3, 0x27, 8} + Bytes{0x62, 41, 0x55, 0x06, 4, 0x38, 0} +
             Bytes{0x33, 52, 0x96, 0x87, 5, 0x49, 13} + Bytes{0x74, 127, 0xDF, 0x1F, 0, 0xFF, 15},
         false},
        {"OPM", Format::opm, chars(opmFixture), false},
    };
    return all;
}

const Bytes& fixtureBytes(const char* name)
{
    for (const auto& f : fixtures())
        if (std::string(f.name) == name)
            return f.bytes;
    // A misspelt fixture name throws, which GoogleTest reports as a failure of the running test.
    throw std::logic_error(name);
}

TEST(Patches, EachFixtureReadsIntoExactFields)
{
    for (const auto& f : fixtures())
    {
        SCOPED_TRACE(f.name);
        const auto result = readBytes(f.format, f.bytes);
        ASSERT_EQ(result.error, "");
        // ASSERT rather than EXPECT, because the next line indexes the first voice and must not
        // run on an empty result.
        ASSERT_EQ(result.voices.size(), 1u);
        const auto& patch = result.voices[0];
        // The comparison is with what the format can hold: the TFI fixture has no name, AMS, PMS
        // or AM to give, and the OPM one has no SSG-EG.
        EXPECT_EQ(patch, asStoredIn(f.format, reference()));
        // By register offset: MUL 1 at +0 (S1), 2 at +4 (S3), 3 at +8 (S2), 4 at +0xC (S4).
        EXPECT_EQ(patch.op[0].mul, 1);
        EXPECT_EQ(patch.op[2].mul, 2);
        EXPECT_EQ(patch.op[1].mul, 3);
        EXPECT_EQ(patch.op[3].mul, 4);
    }
}

TEST(Patches, WritersReproduceTheCanonicalFixtures)
{
    for (const auto& f : fixtures())
    {
        SCOPED_TRACE(f.name);
        // The older or differently laid out fixtures are skipped, since one patch has one written
        // form per format.
        if (f.canonical)
        {
            EXPECT_EQ(patches::write(f.format, reference()), f.bytes);
        }
    }
    // OPM is compared with its own text, as its fixture is not canonical. The writer numbers the
    // voice 0, ends lines with a bare line feed, writes an LFO row of zeros and puts 128 in the
    // last column for AM 1.
    const std::string opm = "@:0 Brass 1\n"
                            "LFO:   0   0   0   0   0\n"
                            "CH:  192   6   5   2   3 120   0\n"
                            "M1:   20   5   3   7   2  30   0   1   1   0 128\n"
                            "C1:   22   7   5   9   4  52   2   3   3   0 128\n"
                            "M2:   21   6   4   8   3  41   1   2   6   0   0\n"
                            "C2:   31  31   0  15  15 127   3   4   7   0   0\n";
    EXPECT_EQ(patches::write(Format::opm, reference()), chars(opm));
}

// Writes and reads back four patches in each format: the defaults, the reference, the upper limits
// and the lower limits. The expected result is the patch reduced by asStoredIn(), so a loss is
// accepted only where the format lacks the field.
TEST(Patches, EveryWriterReadsBackWhatItsFormatStores)
{
    Patch extremes;
    // 31 characters is the longest name OPNI's 32-byte field gives back.
    extremes.name = "A name of exactly 31 characters";
    extremes.alg = 7;
    extremes.fb = 7;
    extremes.ams = 3;
    extremes.pms = 7;
    // In field order: AR, D1R, D2R 31, RR and SL 15, TL 127, KS 3, MUL 15, DT 4, AM 1, SSG-EG 8.
    // Detune 4 is chosen because the centred formats return it as 0, and 8 is the lowest SSG-EG
    // value that counts as on.
    for (auto& o : extremes.op)
        o = {31, 31, 31, 15, 15, 127, 3, 15, 4, 1, 8};
    Patch lows = reference();
    // In OPM text this name follows the voice number, so its leading digits must not be taken as
    // part of that number, and its single slash must not start a comment.
    lows.name = "808 / kick";
    for (auto& o : lows.op)
        o = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // One operator gets -1, which is stored as 2 in the centred formats, so that not all detunes
    // in this patch are equal.
    lows.op[2].dt = 5;

    for (const auto format : allFormats)
        for (const auto& patch : {Patch(), reference(), extremes, lows})
        {
            SCOPED_TRACE(patches::extensionOf(format) + (" '" + patch.name + "'"));
            const auto result = readBytes(format, patches::write(format, patch));
            ASSERT_EQ(result.error, "");
            ASSERT_EQ(result.voices.size(), 1u);
            EXPECT_EQ(result.voices[0], asStoredIn(format, patch));
        }
}

// Out-of-range values must be limited before they are packed, because in a register image an
// excess bit would spill into the neighbouring field. For example AR 40 needs six bits and would
// reach beyond its five.
TEST(Patches, WritersClampValuesIntoTheirFields)
{
    Patch wild;
    wild.alg = 9;
    wild.fb = -1;
    // In field order each value is beyond its range: AR 40, D1R 99, D2R -5, RR 16, SL 16, TL 200,
    // KS 4, MUL 16, DT 8, AM 3, SSG-EG 16.
    wild.op[0] = {40, 99, -5, 16, 16, 200, 4, 16, 8, 3, 16};
    wild.op[1].ssg = 5;
    for (const auto format : allFormats)
    {
        SCOPED_TRACE(patches::extensionOf(format));
        const auto result = readBytes(format, patches::write(format, wild));
        ASSERT_EQ(result.error, "");
        // at() throws if no voice came back, where plain indexing would read outside the vector.
        const auto& p = result.voices.at(0);
        EXPECT_EQ(p.alg, 7);
        EXPECT_EQ(p.fb, 0);
        const auto& o = p.op[0];
        EXPECT_EQ(o.ar, 31);
        EXPECT_EQ(o.d1r, 31);
        EXPECT_EQ(o.d2r, 0);
        EXPECT_EQ(o.rr, 15);
        EXPECT_EQ(o.sl, 15);
        EXPECT_EQ(o.tl, 127);
        EXPECT_EQ(o.ks, 3);
        EXPECT_EQ(o.mul, 15);
        EXPECT_EQ(o.dt, 7); // 8 clamps to chip 7 (-3), centred or not
        // SSG-EG is not clamped to the nearest limit: 16 has the enable bit, value 8, clear, so it
        // becomes 0 rather than 15.
        EXPECT_EQ(o.ssg, 0);
        // 5 fits in four bits but lacks the enable bit as well, so it is also written as off.
        EXPECT_EQ(p.op[1].ssg, 0);
    }
}

// Where block 1's DT byte sits in each centred format.
struct CentredDetune
{
    Format format;
    // A name known to fixtureBytes(); it has to belong to the same format as the field above.
    const char* fixture;
    size_t offset;
};
// Each offset is the header length plus the position of DT in an operator block: TFI 2 + 1, VGI 3
// + 1, and DMP 0x0B 7 + 8, since its DT comes ninth.
constexpr CentredDetune centredFormats[] = {
    {Format::tfi, "TFI", 3}, {Format::vgi, "VGI", 4}, {Format::dmp, "DMP 0x0B", 15}};

TEST(Patches, CentredDetuneReadsAsTheChipCode)
{
    // -3 .. +3, then the 7 some converters write, read as +3 and written back as 6.
    const int chipOfCentred[8] = {7, 6, 5, 0, 1, 2, 3, 3};
    // Indexed by the byte that was read. It equals its index except for 7, which reads as chip 3
    // and is therefore written as 6.
    const uint8_t writtenBack[8] = {0, 1, 2, 3, 4, 5, 6, 6};
    for (const auto& c : centredFormats)
        for (uint8_t centred = 0; centred < 8; ++centred)
        {
            SCOPED_TRACE(std::string(c.fixture) + " centred " + std::to_string(centred));
            const auto result = readBytes(c.format, with(fixtureBytes(c.fixture), c.offset, centred));
            ASSERT_EQ(result.error, "");
            // For example byte 0 is -3, chip code 7, and byte 3 is no detune, chip code 0. Block 1
            // is S1 in file order and in logical order, so op[0] needs no reordering.
            EXPECT_EQ(result.voices.at(0).op[0].dt, chipOfCentred[centred]);
            EXPECT_EQ(patches::write(c.format, result.voices.at(0)).at(c.offset), writtenBack[centred]);
        }
}

TEST(Patches, ChipDetuneWritesCentredAndChipFourComesBackAsZero)
{
    // Indexed by chip code. Codes 0 to 3 become 3 to 6, and codes 5, 6 and 7, which mean -1, -2
    // and -3, become 2, 1 and 0. Code 4 is a second zero and shares byte 3 with code 0.
    const uint8_t centredOfChip[8] = {3, 4, 5, 6, 3, 2, 1, 0};
    // What a write and a read give for each chip code; only 4 changes.
    const int readBack[8] = {0, 1, 2, 3, 0, 5, 6, 7};
    for (const auto& c : centredFormats)
        for (int chip = 0; chip < 8; ++chip)
        {
            SCOPED_TRACE(std::string(c.fixture) + " chip " + std::to_string(chip));
            Patch p;
            p.op[0].dt = chip;
            const auto bytes = patches::write(c.format, p);
            EXPECT_EQ(bytes.at(c.offset), centredOfChip[chip]);
            EXPECT_EQ(readBytes(c.format, bytes).voices.at(0).op[0].dt, readBack[chip]);
        }
    // The formats that keep the chip code keep 4 as well.
    for (const auto format : {Format::y12, Format::opm, Format::opni})
        for (int chip = 0; chip < 8; ++chip)
        {
            Patch p;
            // The last operator is used here, while the centred loop above uses the first.
            p.op[3].dt = chip;
            EXPECT_EQ(readBytes(format, patches::write(format, p)).voices.at(0).op[3].dt, chip);
        }
}

TEST(Patches, SsgEgWithoutItsEnableBitIsOff)
{
    for (uint8_t value = 0; value < 16; ++value)
    {
        SCOPED_TRACE(value);
        // Bit 3, value 8, switches SSG-EG on. So 7 reads as 0, while 8 reads as 8 and keeps its
        // shape bits at 0.
        const int expected = value >= 8 ? value : 0;
        // Offset 11 is the SSG-EG byte of block 1: two header bytes, then nine fields before it.
        const auto tfi = readBytes(Format::tfi, with(fixtureBytes("TFI"), 11, value));
        EXPECT_EQ(tfi.voices.at(0).op[0].ssg, expected);
        // Y12's register image with the high nibble set, which the chip ignores.
        const auto y12 = readBytes(Format::y12, with(fixtureBytes("Y12"), 6, static_cast<uint8_t>(0xF0 | value)));
        EXPECT_EQ(y12.voices.at(0).op[0].ssg, expected);
    }
}

TEST(Patches, BitsAndBytesOutsideTheFieldsAreIgnored)
{
    // Register images: every bit the chip does not use set, and the bytes no field uses filled.
    const uint8_t unusedImageBits[7] = {0x80, 0x80, 0x20, 0x60, 0xE0, 0x00, 0xF0};
    // The masks follow the order of the seven registers in an operator block, 0x30 to 0x90. The
    // third one sets bit 5 of the byte holding RS and AR, so 0x14 becomes 0x34 and must still read
    // as RS 0 and AR 20.
    Bytes y12 = fixtureBytes("Y12");
    // Each operator takes 16 bytes: the first seven are registers and get only their unused bits
    // set, the other nine carry nothing and are filled.
    for (size_t k = 0; k < 4; ++k)
        for (size_t i = 0; i < 16; ++i)
            y12[16 * k + i] |= i < 7 ? unusedImageBits[i] : 0xA5;
    // Algorithm and feedback sit at 0x40 and 0x41; the rest of that 16-byte row is padding.
    for (size_t i = 0x42; i < 0x50; ++i)
        y12[i] = 0x5A;
    // Y12 does not store a name, so this text must not appear in the patch; the expected patch has
    // the default name.
    const auto text = chars("SONIC1.BIN");
    std::copy(text.begin(), text.end(), y12.begin() + 0x50); // where the voice came from, not its name

    Bytes opni = fixtureBytes("OPNI v2");
    opni[13] = 1;     // percussion
    opni[48] = 60;    // percussion key
    opni[49] |= 0xC0; // 0xB0 bits 7-6
    opni[50] |= 0xC8; // 0xB4: pan and bit 3
    // In OPNI version 2 the operators start at offset 51 and follow each other every 7 bytes, with
    // the same register order as Y12 but without padding.
    for (size_t k = 0; k < 4; ++k)
        for (size_t i = 0; i < 7; ++i)
            opni[51 + 7 * k + i] |= unusedImageBits[i];

    const Bytes vgi = with(fixtureBytes("VGI"), 2, 0x23 | 0xC8); // pan bits 7-6 and bit 3 set

    for (const auto& [format, bytes] :
         std::vector<std::pair<Format, Bytes>>{{Format::y12, y12}, {Format::opni, opni}, {Format::vgi, vgi}})
    {
        SCOPED_TRACE(patches::extensionOf(format));
        const auto result = readBytes(format, bytes);
        ASSERT_EQ(result.error, "");
        // The comparison is with the same patch as for the untouched fixtures, so a stray bit that
        // leaks into a field makes it fail.
        EXPECT_EQ(result.voices.at(0), asStoredIn(format, reference()));
    }
}

struct Refusal
{
    Format format;
    Bytes bytes;
    // The whole message, compared exactly, so rewording an error in the library means changing it
    // here too.
    std::string error;
};

std::vector<Refusal> refusals()
{
    // Offsets into these are header length plus block number times block size plus field position.
    // In TFI, 34 is 2 + 3 * 10 + 2, TL of operator 4; in DMP 0x0B, 24 is 7 + 11 + 6, AM of
    // operator 2. The operator number in a binary format's message counts file blocks, so operator
    // 3 is the block that becomes S2.
    const auto& tfi = fixtureBytes("TFI");
    const auto& vgi = fixtureBytes("VGI");
    const auto& dmp = fixtureBytes("DMP 0x0B");
    const auto& dmpA = fixtureBytes("DMP 0x0A");
    const auto& y12 = fixtureBytes("Y12");
    const auto& opniV2 = fixtureBytes("OPNI v2");
    const auto& opniV1 = fixtureBytes("OPNI v1");
    // Edits one place in the OPM fixture. The line numbers in the expected messages hold as long
    // as the edit keeps the number of line breaks.
    const auto opm = [](const std::string& from, const std::string& to)
    { return chars(replaced(opmFixture, from, to)); };

    // The cases also fix the order of the checks. A DMP with a standard instrument is refused for
    // its mode even when its length is wrong too, and one with an unknown version is refused for
    // that first. In OPM the voice number in a message is its position in the text, so the
    // fixture's @:7 is voice 1.
    return {
        {Format::tfi, {}, "TFI: 0 bytes, a TFI file has 42"},
        {Format::tfi, Bytes(tfi.begin(), tfi.end() - 1), "TFI: 41 bytes, a TFI file has 42"},
        {Format::tfi, tfi + Bytes{0}, "TFI: 43 bytes, a TFI file has 42"},
        {Format::tfi, with(tfi, 0, 8), "TFI: algorithm is 8, more than 7"},
        {Format::tfi, with(tfi, 1, 8), "TFI: feedback is 8, more than 7"},
        {Format::tfi, with(tfi, 12, 17), "TFI: operator 2 MUL is 17, more than 15"},
        {Format::tfi, with(tfi, 3, 8), "TFI: operator 1 DT is 8, more than 7"},
        {Format::tfi, with(tfi, 34, 128), "TFI: operator 4 TL is 128, more than 127"},
        {Format::tfi, with(tfi, 5, 4), "TFI: operator 1 RS is 4, more than 3"},
        {Format::tfi, with(tfi, 26, 32), "TFI: operator 3 AR is 32, more than 31"},
        {Format::tfi, with(tfi, 7, 0x80), "TFI: operator 1 D1R is 128, more than 31"},
        {Format::tfi, with(tfi, 8, 32), "TFI: operator 1 D2R is 32, more than 31"},
        {Format::tfi, with(tfi, 9, 16), "TFI: operator 1 RR is 16, more than 15"},
        {Format::tfi, with(tfi, 10, 16), "TFI: operator 1 SL is 16, more than 15"},
        {Format::tfi, with(tfi, 41, 16), "TFI: operator 4 SSG-EG is 16, more than 15"},

        {Format::vgi, tfi, "VGI: 42 bytes, a VGI file has 43"},
        {Format::vgi, with(vgi, 8, 0x40), "VGI: operator 1 D1R is 64, more than 31"},
        {Format::vgi, with(vgi, 34, 9), "VGI: operator 4 DT is 9, more than 7"},

        {Format::dmp, {}, "DMP: empty file"},
        {Format::dmp, {0x0B}, "DMP: truncated after the version byte"},
        {Format::dmp, {0x0B, 0x02}, "DMP: truncated before the instrument mode"},
        {Format::dmp, {0x0A}, "DMP: truncated before the instrument mode"},
        {Format::dmp, with(dmp, 0, 0x09), "DMP: version 0x09 is not supported (only 0x0A and 0x0B are)"},
        {Format::dmp, with(dmp, 0, 0x0C), "DMP: version 0x0C is not supported (only 0x0A and 0x0B are)"},
        {Format::dmp, with(dmp, 1, 0x08), "DMP: system 0x08 (YM2151), only Genesis (0x02) instruments are read"},
        {Format::dmp, with(dmp, 1, 0x04), "DMP: system 0x04 (Game Boy), only Genesis (0x02) instruments are read"},
        {Format::dmp, with(dmp, 1, 0x42), "DMP: system 0x42 (unknown), only Genesis (0x02) instruments are read"},
        {Format::dmp, with(dmp, 2, 0), "DMP: a standard (macro) instrument, not an FM instrument"},
        {Format::dmp, Bytes{0x0B, 0x02, 0} + zeros(20), "DMP: a standard (macro) instrument, not an FM instrument"},
        {Format::dmp, with(dmpA, 1, 0), "DMP: a standard (macro) instrument, not an FM instrument"},
        {Format::dmp, with(dmp, 2, 2), "DMP: instrument mode 2 is neither FM (1) nor standard (0)"},
        {Format::dmp, Bytes(dmp.begin(), dmp.end() - 1), "DMP: 50 bytes, a version 0x0B Genesis FM instrument has 51"},
        {Format::dmp, dmp + Bytes{0}, "DMP: 52 bytes, a version 0x0B Genesis FM instrument has 51"},
        {Format::dmp, dmpA + Bytes{0}, "DMP: 51 bytes, a version 0x0A Genesis FM instrument has 50"},
        {Format::dmp, with(dmp, 3, 8), "DMP: FMS is 8, more than 7"},
        {Format::dmp, with(dmp, 6, 4), "DMP: AMS is 4, more than 3"},
        {Format::dmp, with(dmpA, 3, 8), "DMP: feedback is 8, more than 7"},
        {Format::dmp, with(dmp, 24, 2), "DMP: operator 2 AM is 2, more than 1"},
        {Format::dmp, with(dmp, 37, 8), "DMP: operator 3 DT is 8, more than 7"},
        {Format::dmp, with(dmp, 50, 16), "DMP: operator 4 SSG-EG is 16, more than 15"},

        {Format::y12, Bytes(y12.begin(), y12.end() - 1), "Y12: 127 bytes, a Y12 voice dump has 128"},
        {Format::y12, y12 + Bytes{0}, "Y12: 129 bytes, a Y12 voice dump has 128"},
        {Format::y12, with(y12, 0x40, 8), "Y12: algorithm is 8, more than 7"},
        {Format::y12, with(y12, 0x41, 255), "Y12: feedback is 255, more than 7"},

        {Format::opni, Bytes(opniV2.begin(), opniV2.begin() + 10),
         "OPNI: 10 bytes, too short for the WOPN2-INST header"},
        {Format::opni, with(opniV2, 9, 'K'), "OPNI: not an OPNI instrument (no WOPN2-INST or WOPN2-IN2T magic)"},
        {Format::opni, with(opniV2, 10, ' '), "OPNI: not an OPNI instrument (no WOPN2-INST or WOPN2-IN2T magic)"},
        {Format::opni, Bytes(opniV2.begin(), opniV2.begin() + 12), "OPNI: truncated in the version number"},
        {Format::opni, with(opniV2, 11, 1), "OPNI: version 1 under the WOPN2-IN2T magic, which starts at 2"},
        {Format::opni, Bytes(opniV2.begin(), opniV2.end() - 1), "OPNI: 78 bytes, a version 2 OPNI instrument has 79"},
        {Format::opni, opniV1 + Bytes{0, 0}, "OPNI: 79 bytes, a version 1 OPNI instrument has 77"},

        {Format::opm, {}, "OPM: no voice in the text"},
        {Format::opm, chars("// only a comment\n\n  \t\n"), "OPM: no voice in the text"},
        {Format::opm, chars("hello"), "OPM: line 1: expected a voice starting with @:, found 'h'"},
        {Format::opm, Bytes{1, 2, 3}, "OPM: line 1: expected a voice starting with @:, found byte 0x01"},
        {Format::opm, chars("\n\n@:0 x\n"), "OPM: voice 1 (line 3) has no CH: row"},
        {Format::opm, opm("C2:", "// C2:"), "OPM: voice 1 (line 3) has no C2: row"},
        {Format::opm, opm("120   0\r\n", "120\r\n"), "OPM: line 5: CH: row ends after 6 of its 7 values"},
        {Format::opm, opm("M1:  20", "M1:  20 x"), "OPM: line 6: M1: row ends after 1 of its 11 values"},
        {Format::opm, opm("M1:", "M1"), "OPM: line 6: expected a row such as CH: or M1:, found 'M'"},
        {Format::opm, opm("LFO:", "LF0:"), "OPM: line 4: unknown row LF0:"},
        {Format::opm, opm("C2:", "M2:"), "OPM: line 9: a second M2: row in one voice"},
        {Format::opm, opm("0 128\r\nC1", "0 128 5\r\nC1"), "OPM: line 6: expected a row such as CH: or M1:, found '5'"},
        {Format::opm, opm("M1:  20", "M1:  32"), "OPM: voice 1 M1 AR is 32, more than 31"},
        {Format::opm, opm("127   3   4   7", "127   3   4   8"), "OPM: voice 1 C2 DT1 is 8, more than 7"},
        {Format::opm, opm("CH:  64   6   5", "CH:  64   6  -1"), "OPM: voice 1 CH CON is -1, less than 0"},
        {Format::opm, opm("M2:  21", "M2:  1234567890"), "OPM: line 8: a number with more than 9 digits"},
        {Format::opm, chars(opmFixture + "@:8 second\n"), "OPM: voice 2 (line 10) has no CH: row"},
    };
}

TEST(Patches, RefusalsSayWhyInOneLine)
{
    for (const auto& r : refusals())
    {
        SCOPED_TRACE(r.error);
        const auto result = readBytes(r.format, r.bytes);
        EXPECT_EQ(result.error, r.error);
        // A refusal gives no partial result: the last OPM case has one complete voice before the
        // faulty one, and still nothing is returned.
        EXPECT_TRUE(result.voices.empty());
    }
}

// Every read either fails with one line naming its format, or gives voices whose fields are in range.
void expectCleanOutcome(Format format, const Bytes& bytes)
{
    // Makes no claim about which outcome is right, so it suits input whose effect is not known
    // beforehand. The callers that do know check the error themselves.
    const auto result = readBytes(format, bytes);
    if (!result.error.empty())
    {
        EXPECT_TRUE(result.voices.empty());
        EXPECT_EQ(result.error.find('\n'), std::string::npos) << result.error;
        // The expected prefix is the extension in capitals, for example "TFI: ".
        std::string prefix = patches::extensionOf(format);
        for (auto& c : prefix)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(result.error.rfind(prefix + ": ", 0), 0u) << result.error;
        return;
    }
    // A failing ASSERT here leaves only this helper; the calling test continues with its next
    // input.
    ASSERT_FALSE(result.voices.empty());
    for (const auto& p : result.voices)
    {
        EXPECT_TRUE(p.alg >= 0 && p.alg <= 7 && p.fb >= 0 && p.fb <= 7 && p.ams >= 0 && p.ams <= 3 && p.pms >= 0 &&
                    p.pms <= 7);
        // The SSG-EG range has a gap: 1 to 7 lack the enable bit and must have been turned into 0
        // by the reader. Detune may be any of the eight chip codes.
        for (const auto& o : p.op)
            EXPECT_TRUE(o.ar >= 0 && o.ar <= 31 && o.d1r >= 0 && o.d1r <= 31 && o.d2r >= 0 && o.d2r <= 31 &&
                        o.rr >= 0 && o.rr <= 15 && o.sl >= 0 && o.sl <= 15 && o.tl >= 0 && o.tl <= 127 && o.ks >= 0 &&
                        o.ks <= 3 && o.mul >= 0 && o.mul <= 15 && o.dt >= 0 && o.dt <= 7 && (o.am == 0 || o.am == 1) &&
                        (o.ssg == 0 || (o.ssg >= 8 && o.ssg <= 15)));
    }
}

TEST(Patches, EveryTruncationIsRefused)
{
    for (const auto& f : fixtures())
    {
        SCOPED_TRACE(f.name);
        // The OPM fixture is whole once its last digit is in.
        const size_t whole = f.format == Format::opm ? opmFixture.rfind('0') + 1 : f.bytes.size();
        // Starts with an empty input and stops one byte short of a complete one. For OPM the final
        // value is a single digit, so no cut can leave a shorter number that would still complete
        // the row.
        for (size_t size = 0; size < whole; ++size)
        {
            const Bytes cut(f.bytes.begin(), f.bytes.begin() + static_cast<std::ptrdiff_t>(size));
            const auto result = readBytes(f.format, cut);
            EXPECT_NE(result.error, "") << "at " << size;
            expectCleanOutcome(f.format, cut);
        }
    }
}

TEST(Patches, DamagedAndRandomInputsFailCleanlyOrStayInRange)
{
    // A fixed seed makes every run use the same inputs, so a failure can be repeated. Adding a
    // fixture or changing a round count shifts all the inputs that come after it.
    std::mt19937 random(12345);
    for (const auto& f : fixtures())
    {
        SCOPED_TRACE(f.name);
        for (int round = 0; round < 2000; ++round)
        {
            Bytes damaged = f.bytes;
            // Between one and four hits, depending on the round. Two may fall on the same byte,
            // and a new value may equal the old one, so the input can come out undamaged.
            for (int hits = 1 + round % 4; hits > 0; --hits)
                damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
            // Either outcome is accepted, because a hit in a name or an ignored byte leaves the
            // file valid.
            expectCleanOutcome(f.format, damaged);
        }
    }
    for (const auto format : allFormats)
        for (int round = 0; round < 200; ++round)
        {
            // Lengths run from 0 to 199, which includes the exact sizes of the binary formats, so
            // some noise can get past the length check.
            Bytes noise(random() % 200);
            for (auto& b : noise)
                b = static_cast<uint8_t>(random());
            expectCleanOutcome(format, noise);
        }
}

TEST(Patches, OpmGivesEveryVoiceInTheBank)
{
    // Three voices with different layouts; the middle one is the CRLF fixture, so both line
    // endings occur in one text.
    const std::string bank = "@:0 First\n"
                             "LFO: 0 0 0 0 0 CH: 64 1 2 0 0 120 0\n" // rows may share a line...
                             "M1: 31 0 0 15 0 0 0 1 0 0 0\n"
                             "C1: 31 0 0 15 0 0 0 2 0 0 0\n"
                             "M2: 31 0 0 15 0 0 0 3\n 0 0 0\n" // ...or span lines
                             "C2: 31 0 0 15 0 0 0 4 0 0 0\n"
                             "\n// between voices\n\n" +
                             opmFixture + "@:9\tno name here is rest of line   \n" +
                             "ch: 64 7 7 0 0 127 0\n" // lower-case labels, SLOT 127, no LFO row
                             "m1: 31 0 0 15 0 0 0 1 0 0 0 c1: 31 0 0 15 0 0 0 1 0 0 0\n"
                             "m2: 31 0 0 15 0 0 0 1 0 0 0 c2: 31 0 0 15 0 0 0 1 0 0 1";
    const auto result = readBytes(Format::opm, chars(bank));
    ASSERT_EQ(result.error, "");
    ASSERT_EQ(result.voices.size(), 3u);
    EXPECT_EQ(result.voices[0].name, "First");
    EXPECT_EQ(result.voices[0].alg, 2);
    EXPECT_EQ(result.voices[0].fb, 1);
    for (size_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(result.voices[0].op[slot].mul, static_cast<int>(slot) + 1); // M1 C1 M2 C2 are S1 S2 S3 S4
    // The voice in the middle must read exactly as it does alone, so nothing carries over from the
    // voice before it.
    EXPECT_EQ(result.voices[1], asStoredIn(Format::opm, reference()));
    // The name starts after the tab that follows the voice number, keeps its inner blanks and
    // loses those at the end of the line.
    EXPECT_EQ(result.voices[2].name, "no name here is rest of line");
    EXPECT_EQ(result.voices[2].alg, 7);
    EXPECT_EQ(result.voices[2].op[3].am, 1); // any nonzero AME

    // A name that would end the header line or start a comment is written without either.
    Patch awkward;
    awkward.name = "A//B\nC";
    const auto back = readBytes(Format::opm, patches::write(Format::opm, awkward));
    ASSERT_EQ(back.error, "");
    // The second slash and the line feed each become one blank, so the length stays the same and
    // the first slash is kept.
    EXPECT_EQ(back.voices.at(0).name, "A/ B C");
}

// A name read from a file is one its writer keeps, so the patch writes back unchanged.
TEST(Patches, NamesReadAreNamesTheWritersKeep)
{
    // OPM: control characters inside the name read as the blanks the writer makes of them.
    const auto opm = readBytes(Format::opm, chars("@:0 \xFF\tA\x01"
                                                  "B\x7F C\r\n"
                                                  "CH: 64 1 2 0 0 120 0\n"
                                                  "M1: 31 0 0 15 0 0 0 1 0 0 0 C1: 31 0 0 15 0 0 0 1 0 0 0\n"
                                                  "M2: 31 0 0 15 0 0 0 1 0 0 0 C2: 31 0 0 15 0 0 0 1 0 0 0\n"));
    ASSERT_EQ(opm.error, "");
    // The tab, 0x01 and 0x7F each turn into one blank, which together with the real blank after
    // 0x7F gives two before the C, while 0xFF is kept. The input literal is split before the B
    // because a hex escape would otherwise take that letter as another digit.
    EXPECT_EQ(opm.voices.at(0).name, "\xFF A B  C");
    // Found by fuzzing: control characters at either end are trimmed like blanks; read as leading
    // blanks, the writer's "@:0 " header would swallow them on the next read.
    static const char endsText[] = "@:\x1E\x00 0 Seed\x01\n"
                                   "CH: 64 1 2 0 0 120 0\n"
                                   "M1: 31 0 0 15 0 0 0 1 0 0 0 C1: 31 0 0 15 0 0 0 1 0 0 0\n"
                                   "M2: 31 0 0 15 0 0 0 1 0 0 0 C2: 31 0 0 15 0 0 0 1 0 0 0\n";
    // The text holds a zero byte, so its length comes from the array size, less one for the
    // terminator; going through a C string would cut it at that zero.
    const auto ends = readBytes(Format::opm, Bytes(endsText, endsText + sizeof(endsText) - 1));
    ASSERT_EQ(ends.error, "");
    // The 0 belongs to the name, as control characters stand between it and the @: mark. It has to
    // survive being written after a voice number of its own.
    EXPECT_EQ(ends.voices.at(0).name, "0 Seed");

    // OPNI: a name filling all 32 bytes of its field reads as the 31 the writer stores.
    Bytes opni = fixtureBytes("OPNI v2");
    // The name field of a version 2 file starts at offset 14. With no zero byte in it, the reader
    // has to stop by itself; the 32nd letter, an f, is the one dropped.
    for (size_t i = 0; i < 32; ++i)
        opni[14 + i] = uint8_t('a' + i % 26);
    const auto full = readBytes(Format::opni, opni);
    ASSERT_EQ(full.error, "");
    EXPECT_EQ(full.voices.at(0).name, "abcdefghijklmnopqrstuvwxyzabcde");

    for (const auto& [format, voice] : {std::pair{Format::opm, opm.voices.at(0)},
                                        {Format::opm, ends.voices.at(0)},
                                        {Format::opni, full.voices.at(0)}})
    {
        SCOPED_TRACE(patches::extensionOf(format));
        const auto back = readBytes(format, patches::write(format, voice));
        ASSERT_EQ(back.error, "");
        // Compared without asStoredIn(), because a voice that came from a format holds nothing
        // that format cannot store.
        EXPECT_EQ(back.voices.at(0), voice);
    }
}

// OPNI's key offset (big-endian, signed) is kept, written back, and named in one warning line, since
// the instrument plays every note untransposed.
TEST(Patches, OpniNoteOffsetIsKeptAndWarnedAbout)
{
    struct Case
    {
        uint8_t high, low;
        int offset;
        // Null means that no warning is expected.
        const char* warning;
    };
    // The two bytes form a signed 16-bit number: 0xFFFE is 65534 - 65536 = -2, and 0x8000 is the
    // lowest value, -32768. Positive offsets are shown with a plus sign.
    const Case cases[] = {
        {0x00, 0x00, 0, nullptr},
        {0x00, 0x0C, 12, "OPNI: note offset +12 is not played: the instrument has no transpose"},
        {0xFF, 0xFE, -2, "OPNI: note offset -2 is not played: the instrument has no transpose"},
        {0x80, 0x00, -32768, "OPNI: note offset -32768 is not played: the instrument has no transpose"},
    };
    for (const char* fixture : {"OPNI v2", "OPNI v1"})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(fixture) + " offset " + std::to_string(c.offset));
            // Version 1 has no two-byte version number after its magic, so everything behind it
            // sits two bytes earlier.
            const size_t at = std::string(fixture) == "OPNI v2" ? 46 : 44;
            const auto bytes = with(with(fixtureBytes(fixture), at, c.high), at + 1, c.low);
            const auto result = readBytes(Format::opni, bytes);
            ASSERT_EQ(result.error, "");
            EXPECT_EQ(result.voices.at(0).noteOffset, c.offset);
            // The whole list is compared, so an offset of 0 must give no warning and any other
            // exactly one.
            EXPECT_EQ(result.warnings,
                      c.warning != nullptr ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
            const auto written = patches::write(Format::opni, result.voices.at(0));
            // The offset is looked for at 46 even after reading a version 1 file, because the
            // writer produces version 2. The extra parentheses keep the commas inside the braces
            // from splitting the macro's arguments.
            EXPECT_EQ((Bytes{written.at(46), written.at(47)}), (Bytes{c.high, c.low}));
        }
}

// DOS editors end a text file with the byte 0x1A; the text ends there, whatever follows.
TEST(Patches, OpmTextEndsAtADosEndOfFileByte)
{
    struct Case
    {
        std::string text, error;
    };
    // The zero byte is added as a character because a string literal would end there. The "@:8
    // second" case would be refused for its missing CH row if reading went on past the mark. The
    // last two cases put the mark before the voice and before its final row, which then count as
    // absent.
    const Case cases[] = {
        {opmFixture + "\x1A", ""},
        {opmFixture + "\x1A\x1A" + '\0' + "\xFF garbage", ""},
        {opmFixture + "\x1A@:8 second\n", ""},
        {"\x1A" + opmFixture, "OPM: no voice in the text"},
        {opmFixture.substr(0, opmFixture.find("C2:")) + "\x1A" + opmFixture.substr(opmFixture.find("C2:")),
         "OPM: voice 1 (line 3) has no C2: row"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto result = readBytes(Format::opm, chars(c.text));
        EXPECT_EQ(result.error, c.error);
        if (c.error.empty())
        {
            // Exactly one voice is expected, equal to the one the plain fixture gives.
            EXPECT_EQ(result.voices, std::vector<Patch>{asStoredIn(Format::opm, reference())});
        }
    }
}

TEST(Patches, ExtensionsAndStoredFields)
{
    for (const auto format : allFormats)
    {
        EXPECT_EQ(patches::formatFromExtension(patches::extensionOf(format)), format);
        EXPECT_EQ(patches::formatFromExtension("." + std::string(patches::extensionOf(format))), format);
    }
    // Upper and mixed case are accepted, with or without the leading dot.
    EXPECT_EQ(patches::formatFromExtension(".TFI"), Format::tfi);
    EXPECT_EQ(patches::formatFromExtension("Opni"), Format::opni);
    // Near misses: a prefix of an extension, an extension with a letter too many, and a second
    // dot, of which only one may be dropped.
    for (const auto* other : {"", ".", "txt", "tf", "tfix", "..tfi", "gyb"})
        EXPECT_EQ(patches::formatFromExtension(other), std::nullopt) << other;

    struct Stored
    {
        Format format;
        // The order matters, as the rows below fill these by position.
        bool name, ams, pms, lfo, am, ssg;
    };
    // Written out by hand as an independent check on the flags asStoredIn() relies on. TFI alone
    // lacks AM, OPM alone lacks SSG-EG, and none of the six reports the LFO settings as stored. A
    // new format needs its own row, as this loop covers only what is listed.
    const Stored table[] = {
        {Format::tfi, false, false, false, false, false, true}, {Format::vgi, false, true, true, false, true, true},
        {Format::dmp, false, true, true, false, true, true},    {Format::y12, false, false, false, false, true, true},
        {Format::opm, true, true, true, false, true, false},    {Format::opni, true, true, true, false, true, true},
    };
    for (const auto& s : table)
    {
        const auto f = patches::fieldsOf(s.format);
        // Putting the six flags in an array compares them in one step, and a failure prints both
        // full sets.
        EXPECT_EQ((std::array<bool, 6>{f.name, f.ams, f.pms, f.lfo, f.am, f.ssg}),
                  (std::array<bool, 6>{s.name, s.ams, s.pms, s.lfo, s.am, s.ssg}))
            << patches::extensionOf(s.format);
    }
}
} // namespace
