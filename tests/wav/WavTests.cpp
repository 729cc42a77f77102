// The WAV reader on files written byte by byte, the resampler on sines, and the 8-bit quantiser.

#include "WavBuilder.h"
#include "wav/wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

using wavfile::Bytes;
using wavfile::chunk;
using wavfile::fmtBody;
using wavfile::Format;
using wavfile::riff;

namespace
{
constexpr double pi = 3.14159265358979323846;

// Read from a copy of exactly the file's size, so that the sanitizers see a read past its end.
wav::Result readBytes(const Bytes& file, double maxSeconds = 60.0)
{
    // For an empty file this is a zero-length array: the pointer is not null but points at no
    // readable byte, so the reader has to go by the size it is given.
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[file.size()]);
    std::copy(file.begin(), file.end(), exact.get());
    return wav::read(exact.get(), file.size(), maxSeconds);
}

// An empty string fails too, so a refusal that forgets its message is caught along with a message
// that spans lines.
bool isOneLine(const std::string& text)
{
    return !text.empty() && text.find_first_of("\r\n") == std::string::npos;
}

// An odd-sized chunk of no interest, which the reader must skip with its pad byte.
Bytes oddChunk()
{
    // chunk() writes a size field of 3 and then a pad byte, 12 bytes in all. A reader that
    // advances by the size field alone lands on the pad byte and misreads the next chunk's id.
    return chunk("junk", {1, 2, 3});
}

// The odd chunk sits between fmt and data, so the samples are found only if the pad byte is
// skipped as well.
Bytes withOddChunk(const Format& format, const Bytes& samples)
{
    return riff({chunk("fmt ", fmtBody(format)), oddChunk(), chunk("data", samples)});
}

// blockAlign stays at -1, so fmtBody() derives it as channels * (bits / 8). The division is a
// whole-number one: 12 bits count as 1 byte a channel, and 0 bits give a block align of 0.
Format format(uint16_t tag, uint16_t channels, uint16_t bits, uint32_t rate = 8000)
{
    Format f;
    f.tag = tag;
    f.channels = channels;
    f.bits = bits;
    f.rate = rate;
    return f;
}

// Here `bits` is the size of the container. The tag 0xFFFE makes fmtBody() write its 40-byte form
// with subTag in it, and validBits 0 makes it repeat `bits` as the valid count.
Format extensible(uint16_t subTag, uint16_t channels, uint16_t bits, uint32_t rate = 8000, uint16_t validBits = 0)
{
    Format f = format(0xFFFE, channels, bits, rate);
    f.subTag = subTag;
    f.validBits = validBits;
    return f;
}
} // namespace

TEST(WavRead, EachFormatMixedDownToExactValues)
{
    // `samples` holds the raw bytes of the data chunk with channels interleaved; `expected` has
    // one value per frame, the mean of its channels.
    struct Case
    {
        const char* name;
        Format format;
        Bytes samples;
        std::vector<float> expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Integer samples are divided by half their range, and 8-bit ones are unsigned around 128:
    // 0xC0 is (192 - 128) / 128 = 0.5. The three-channel frame is (0.5 + 0.5 - 0.5) / 3 = 1/6. In
    // the 32-bit case 0x7FFFFFFF is expected as 1.0 because a float cannot hold 2147483647 /
    // 2147483648 and rounds it up.
    const Case cases[] = {
        {"8-bit mono at the lowest rate",
         format(1, 1, 8, 1000),
         {0x00, 0x80, 0xFF, 0xC0, 0x40},
         {-1.0f, 0.0f, 127.0f / 128, 0.5f, -0.5f}},
        {"8-bit stereo", format(1, 2, 8), {0xC0, 0x40, 0xC0, 0xC0, 0x00, 0x00}, {0.0f, 0.5f, -1.0f}},
        {"16-bit mono",
         format(1, 1, 16),
         wavfile::ints(2, {0x4000, -0x8000, 0x7FFF, -0x4000, 1}),
         {0.5f, -1.0f, 32767.0f / 32768, -0.5f, 1.0f / 32768}},
        {"16-bit stereo", format(1, 2, 16), wavfile::ints(2, {0x4000, -0x4000, 0x2000, 0x2000}), {0.0f, 0.25f}},
        {"16-bit, three channels", format(1, 3, 16), wavfile::ints(2, {0x4000, 0x4000, -0x4000}), {1.0f / 6}},
        {"24-bit mono",
         format(1, 1, 24),
         wavfile::ints(3, {0x400000, -0x800000, -1, 1, 0x123456}),
         {0.5f, -1.0f, -1.0f / 8388608, 1.0f / 8388608, float(0x123456 / 8388608.0)}},
        {"24-bit stereo",
         format(1, 2, 24),
         wavfile::ints(3, {0x400000, -0x400000, -0x200000, -0x200000}),
         {0.0f, -0.25f}},
        {"32-bit mono",
         format(1, 1, 32),
         wavfile::ints(4, {0x40000000, -0x80000000LL, -0x40000000, 0x10000, 0x7FFFFFFF}),
         {0.5f, -1.0f, -0.5f, 1.0f / 32768, 1.0f}},
        {"32-bit stereo",
         format(1, 2, 32),
         wavfile::ints(4, {0x40000000, -0x40000000, 0x20000000, 0x20000000}),
         {0.0f, 0.25f}},
        // Past full scale clamps; NaN and infinities are garbage, not loud.
        {"float mono",
         format(3, 1, 32, 44100),
         wavfile::floats({0.25f, -0.75f, 1.5f, -2.0f, nan, inf}),
         {0.25f, -0.75f, 1.0f, -1.0f, 0.0f, 0.0f}},
        {"float stereo", format(3, 2, 32, 48000), wavfile::floats({0.5f, -0.5f, 0.25f, 0.25f}), {0.0f, 0.25f}},
        {"extensible 16-bit stereo at the highest rate",
         extensible(1, 2, 16, 768000),
         wavfile::ints(2, {0x4000, -0x4000, 0x2000, 0x2000}),
         {0.0f, 0.25f}},
        {"extensible float mono", extensible(3, 1, 32, 96000), wavfile::floats({0.25f, -0.75f}), {0.25f, -0.75f}},
        // 24 valid bits at the top of 32-bit containers, as extensible files store them.
        {"extensible 24 bits in 32",
         extensible(1, 1, 32, 8000, 24),
         wavfile::ints(4, {0x400000LL << 8, -(0x800000LL << 8)}),
         {0.5f, -1.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = readBytes(withOddChunk(c.format, c.samples));
        // A failed ASSERT leaves the whole test, so the cases after it do not run. The size check
        // below is one as well, since the loop indexes both vectors by the expected count.
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_TRUE(result.error.empty());
        // Reading keeps the file's own rate; changing it is left to wav::resample.
        EXPECT_EQ(result.audio.rate, c.format.rate);
        ASSERT_EQ(result.audio.mono.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_FLOAT_EQ(result.audio.mono[i], c.expected[i]) << "sample " << i;
    }
}

TEST(WavRead, ChunkLayoutsFoundInTheWild)
{
    const Format mono16 = format(1, 1, 16);
    const Bytes samples = wavfile::ints(2, {0x4000, -0x4000});
    // The longer body goes through chunk(), which takes the size field from it, so the header
    // truthfully says 18.
    Bytes fmt18 = fmtBody(mono16);
    fmt18.insert(fmt18.end(), {0, 0}); // cbSize 0, as some writers add to plain PCM
    Bytes wrongRiffSize = wavfile::wavFile(mono16, samples);
    // Bytes 4 to 7 hold the RIFF size, which becomes 0xFFFFFFFF. The sizes of the chunks inside
    // stay correct, and the reader has to rely on those.
    std::fill(wrongRiffSize.begin() + 4, wrongRiffSize.begin() + 8, 0xFF);
    Bytes trailingScraps = wavfile::wavFile(mono16, samples);
    // Three bytes cannot hold the 8 bytes of id and size, and riff() has already fixed its size
    // field without them. The reader must end its walk here without an error.
    trailingScraps.insert(trailingScraps.end(), {'L', 'I', 'S'});

    // The layouts all carry the same two samples, 0x4000 and -0x4000, so one expected result
    // serves for them. In the partial frame case the bytes 00 40 and 00 C0 are those samples and
    // 7F is left over; a second data chunk that was read would add a third value.
    const std::pair<const char*, Bytes> cases[] = {
        {"fmt and data only", wavfile::wavFile(mono16, samples)},
        {"chunks before fmt, an 18-byte fmt, a chunk after data",
         riff({oddChunk(), chunk("LIST", {'I', 'N', 'F', 'O'}), chunk("fmt ", fmt18), chunk("data", samples),
               oddChunk()})},
        {"data before fmt", riff({chunk("data", samples), oddChunk(), chunk("fmt ", fmtBody(mono16))})},
        // An odd data size: the partial frame is dropped, the pad byte skipped to the chunk after.
        {"partial frame at the end of data",
         riff({chunk("fmt ", fmtBody(mono16)), chunk("data", {0x00, 0x40, 0x00, 0xC0, 0x7F}), oddChunk()})},
        {"a second data chunk, ignored",
         riff({chunk("fmt ", fmtBody(mono16)), chunk("data", samples), chunk("data", wavfile::ints(2, {1}))})},
        {"RIFF size at its maximum, as streaming writers leave it", wrongRiffSize},
        {"scraps shorter than a chunk header after the data", trailingScraps},
    };
    for (const auto& [name, file] : cases)
    {
        SCOPED_TRACE(name);
        const auto result = readBytes(file);
        ASSERT_TRUE(result.ok) << result.error;
        // Exact comparison is fine here, as 0.5 and -0.5 have exact float values.
        EXPECT_EQ(result.audio.mono, (std::vector<float>{0.5f, -0.5f}));
    }
}

TEST(WavRead, RefusesBadInputWithOneLineAndNothingElse)
{
    const Format mono8 = format(1, 1, 8);
    const Bytes good = wavfile::wavFile(mono8, {0x80, 0x90});
    // `good` is 46 bytes: RIFF header 0 to 11, fmt header 12 to 19, fmt body 20 to 35, data header
    // 36 to 43, samples 44 and 45. So cut(16) ends inside the fmt chunk's header, cut(30) inside
    // its body, and cut(45) loses just the last sample.
    const auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + long(n)); };
    // The 64 bytes of data leave the format as the thing to refuse. At 5 Hz they would last 12.8
    // s, past the 4 s limit used below, so that case also needs the rate checked before the
    // length.
    const auto withFormat = [](Format f) { return wavfile::wavFile(f, Bytes(64, 0x80)); };
    const auto withFmtBody = [](const Bytes& body) {
        return riff({chunk("fmt ", body), chunk("data", Bytes(64, 0x80))});
    };
    // Swaps only the first four bytes and leaves a file that is otherwise valid. `riffId` must
    // have at least four characters.
    const auto renamed = [&](const char* riffId)
    {
        Bytes b = good;
        std::copy(riffId, riffId + 4, b.begin());
        return b;
    };
    // Cutting 16 bytes to 14 removes the bits-per-sample field.
    Bytes shortFmt = fmtBody(mono8);
    shortFmt.resize(14);
    // The sub-format tag at bytes 24 and 25 still says PCM. Byte 30 lies in the fixed rest of the
    // GUID, where 0x10 becomes 0x11, so a reader that looks at the tag alone would wrongly accept
    // the file.
    Bytes foreignGuid = fmtBody(extensible(1, 1, 16));
    foreignGuid[30] = 0x11;
    Bytes shortExtensible = fmtBody(mono8);
    // The tag 0xFFFE in little-endian order, on a body that grows to 18 bytes with an extension
    // size of 0: it claims to be extensible but has no sub-format to read.
    shortExtensible[0] = 0xFE, shortExtensible[1] = 0xFF;
    shortExtensible.insert(shortExtensible.end(), {0, 0});
    // Bytes 8 to 11 hold the form type after the RIFF size; replacing WAVE there leaves a
    // well-formed RIFF file of another kind.
    Bytes avi = riff({chunk("LIST", {})});
    std::copy_n("AVI ", 4, avi.begin() + 8);
    // Ten minutes of 8-bit mono at 8000 Hz, every byte of it there.
    const Bytes tenMinutes = wavfile::wavFile(mono8, Bytes(600 * 8000, 0x80));

    struct Case
    {
        const char* name;
        Bytes file;
        const char* error; // the whole line, or a part of it naming the fault
    };
    // The text case has 13 bytes, more than the 12 of a RIFF header, so it is refused for what it
    // says and not for being short. In the case of less than one frame, 3 bytes are present where
    // a stereo 16-bit frame needs 4.
    const Case cases[] = {
        {"no bytes at all", {}, "not a WAV file (no RIFF/WAVE header)"},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}, "not a WAV file"},
        {"RIFF of another kind", avi, "not a WAV file (no RIFF/WAVE header)"},
        {"RF64", renamed("RF64"), "RF64 WAV files are not supported"},
        {"big-endian", renamed("RIFX"), "RIFX"},
        {"cut in the RIFF header", cut(6), "truncated header"},
        {"RIFF header alone", cut(12), "truncated header"},
        {"cut in a chunk header", cut(16), "truncated header"},
        {"cut in the fmt chunk", cut(30), "truncated header"},
        {"fmt chunk too short", withFmtBody(shortFmt), "fmt chunk too short (14 bytes)"},
        {"MPEG layer 3", withFormat(format(0x55, 1, 16)), "unsupported format tag 0x0055 (only PCM and 32-bit float)"},
        {"extensible MPEG layer 3", withFormat(extensible(0x55, 1, 16)), "unsupported format tag 0x0055"},
        {"extensible with a GUID of its own", withFmtBody(foreignGuid), "sub-format"},
        {"extensible without its extension", withFmtBody(shortExtensible), "too short (18 bytes)"},
        {"0 channels", withFormat(format(1, 0, 8)), "0 channels"},
        {"5 Hz", withFormat(format(1, 1, 8, 5)), "sample rate 5 Hz is out of range"},
        {"just below the lowest rate", withFormat(format(1, 1, 8, 999)), "sample rate 999 Hz is out of range"},
        {"just above the highest rate", withFormat(format(1, 1, 8, 768001)), "sample rate 768001 Hz is out of range"},
        {"16-bit float", withFormat(format(3, 1, 16)), "float samples of 16 bits are not supported"},
        {"64-bit float", withFormat(format(3, 1, 64)), "float samples of 64 bits are not supported"},
        {"12-bit PCM", withFormat(format(1, 1, 12)), "PCM samples of 12 bits are not supported"},
        {"0-bit PCM", withFormat(format(1, 1, 0)), "PCM samples of 0 bits are not supported"},
        {"block align of one channel for two",
         withFormat(
             []
             {
                 // Two channels of 16 bits need 4 bytes a frame, so the explicit 2 contradicts the
                 // other fields.
                 Format f = format(1, 2, 16);
                 f.blockAlign = 2;
                 return f;
             }()),
         "block align 2 does not match 2 channels of 16 bits"},
        {"data size claiming more than there is",
         riff({chunk("fmt ", fmtBody(mono8)), chunk("data", Bytes(10, 0x80), 1000)}),
         "data chunk runs past the end of the file"},
        {"cut in the samples", cut(good.size() - 1), "data chunk runs past the end of the file"},
        {"no data chunk", riff({chunk("fmt ", fmtBody(mono8)), oddChunk()}), "no data chunk"},
        {"no fmt chunk", riff({oddChunk(), chunk("data", Bytes(8, 0x80))}), "no fmt chunk"},
        {"empty data", wavfile::wavFile(mono8, {}), "empty: no samples"},
        {"less than one frame", wavfile::wavFile(format(1, 2, 16), {0, 0, 0}), "empty: no samples"},
        {"ten minutes", tenMinutes, "longer than 4 s (600.0 s)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The limit of 4 s is what the ten-minute case's message quotes; the other cases have to
        // fail for reasons of their own.
        const auto result = readBytes(c.file, 4.0);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(isOneLine(result.error)) << result.error;
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
        // A refusal hands back no half-filled audio: the rate stays 0 and there are no samples,
        // even when the fault lies in the data chunk after a good fmt chunk.
        EXPECT_EQ(result.audio.rate, 0u);
        EXPECT_TRUE(result.audio.mono.empty());
    }
}

// Every prefix of a file whose data comes last is refused, with one line, without reading past it.
TEST(WavRead, EveryCutOfAFileIsRefused)
{
    // The data is 16 bytes, an even size, so no pad byte follows it. Were there one, the longest
    // cut would lose only padding and the file might rightly be accepted.
    const Bytes file = withOddChunk(extensible(3, 2, 32, 22050), wavfile::floats({0.5f, -0.5f, 0.25f, 0.25f}));
    for (size_t n = 0; n < file.size(); ++n)
    {
        const auto result = readBytes(Bytes(file.begin(), file.begin() + long(n)));
        EXPECT_FALSE(result.ok) << n;
        EXPECT_TRUE(isOneLine(result.error)) << n << ": " << result.error;
    }
    // The uncut file must be accepted, or the loop above would prove nothing about the cuts.
    EXPECT_TRUE(readBytes(file).ok);
}

TEST(WavRead, LengthLimitCountsWholeFramesAndIsInclusive)
{
    struct Case
    {
        uint16_t channels, bits;
        size_t bytes;
        bool ok;
    };
    // At 8000 Hz the limit is 32000 frames. 64001 bytes of 16-bit mono make 32000 frames and a
    // spare byte, which does not count; 128004 bytes of 16-bit stereo make 32001 frames and are
    // refused. Three channels of 24 bits take 9 bytes a frame, so 288008 bytes still hold 32000.
    const Case cases[] = {
        {1, 8, 32000, true},      // exactly 4 s
        {1, 8, 32001, false},     // one sample more
        {1, 16, 64001, true},     // 4 s and half a frame
        {2, 16, 128000, true},    // 4 s of stereo
        {2, 16, 128004, false},   // and a frame more
        {3, 24, 288000 + 8, true} // a partial frame of 8 bytes
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.channels << " x " << c.bits << " bits, " << c.bytes << " bytes");
        const auto result = readBytes(wavfile::wavFile(format(1, c.channels, c.bits), Bytes(c.bytes, 0)), 4.0);
        EXPECT_EQ(result.ok, c.ok) << result.error;
        if (!c.ok)
        {
            // Both refused cases are one frame over, 4.000125 s, which one decimal shows as 4.0.
            // The message therefore names the same figure twice although the limit was passed.
            EXPECT_EQ(result.error, "longer than 4 s (4.0 s)");
        }
    }
}

namespace
{
std::vector<float> sine(double frequency, uint32_t rate, size_t n, double amplitude)
{
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = float(amplitude * std::sin(2 * pi * frequency * double(i) / rate + 0.3));
    return out;
}

// The sine at `frequency` fitted by least squares over x without its first and last `skip` samples:
// its amplitude, and the RMS of what it leaves (other frequencies, images, aliases).
struct Fit
{
    double amplitude, residual;
};

// Solves the two normal equations for x = a * sin + b * cos, then takes hypot(a, b) as the
// amplitude, so the phase need not be known. Any delay or offset in the signal moves weight
// between a and b without changing the result.
Fit fitSine(const std::vector<float>& x, double frequency, uint32_t rate, size_t skip)
{
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    // Written as i + skip < size because size - skip would wrap round for an input shorter than
    // `skip`.
    for (size_t i = skip; i + skip < x.size(); ++i)
    {
        const double s = std::sin(2 * pi * frequency * double(i) / rate),
                     c = std::cos(2 * pi * frequency * double(i) / rate);
        ss += s * s, sc += s * c, cc += c * c, xs += x[i] * s, xc += x[i] * c;
    }
    // The determinant nears zero when the sine or cosine column vanishes, as at 0 Hz or half the
    // rate; the frequency must stay clear of both.
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double residual = 0;
    for (size_t i = skip; i + skip < x.size(); ++i)
    {
        const double phase = 2 * pi * frequency * double(i) / rate;
        const double e = x[i] - a * std::sin(phase) - b * std::cos(phase);
        residual += e * e;
    }
    // The divisor needs x to be longer than 2 * skip. The resampling test makes sure of that by
    // asserting more than 1000 samples with a skip of 100.
    return {std::hypot(a, b), std::sqrt(residual / double(x.size() - 2 * skip))};
}

// Measures everything that is left, whatever its frequency, since an alias does not come out at
// the frequency that went in.
double rmsOf(const std::vector<float>& x, size_t skip)
{
    double sum = 0;
    for (size_t i = skip; i + skip < x.size(); ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(x.size() - 2 * skip));
}

// For amplitude ratios, so 0.01 is -40 dB. Complete silence gives minus infinity, which still
// passes an upper bound.
double dB(double ratio)
{
    return 20 * std::log10(ratio);
}
} // namespace

// Tones in the pass band keep their level and frequency with nothing else beside them (an image of
// upsampling or an alias of downsampling would be left over by the fit); tones above the new Nyquist
// frequency are gone, where dropping samples would fold them back as loud tones of their own.
TEST(WavResample, PassesTheBandAndStopsWhatWouldAlias)
{
    struct Case
    {
        uint32_t from, to;
        double frequency;
        bool passes;
    };
    // A tone above the new Nyquist frequency would fold to the new rate minus itself: 10000 Hz to
    // 4700 Hz at 14700, and 15000 Hz to 7050 Hz at 22050. Going up from 11025 Hz, a 4000 Hz tone
    // has its image at 7025 Hz, still under 7350 Hz, so the filter must cut between the two.
    const Case cases[] = {
        {44100, 14700, 1000, true},   {44100, 14700, 5000, true},  // near the top of the new band
        {44100, 14700, 10000, false}, {44100, 14700, 8000, false}, // just above the new Nyquist frequency, 7350 Hz
        {8000, 14700, 1000, true},                                 // the image at 7 kHz would be within the new band
        {8000, 14700, 3000, true},    {96000, 14700, 1000, true},  {48000, 22050, 8000, true},
        {48000, 22050, 15000, false}, {11025, 14700, 4000, true},
    };
    constexpr double amplitude = 0.5;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz from " << c.from << " to " << c.to << " Hz");
        // A quarter of a second of input; even at the lower output rate, 14700 Hz, that leaves
        // about 3675 samples.
        const auto out = wav::resample(sine(c.frequency, c.from, c.from / 4, amplitude), c.from, c.to);
        ASSERT_GT(out.size(), 1000u);
        // Past the filter's reach from the edges, where the input's start and end fade in and out.
        const size_t skip = 100;
        // A passed tone may be off by half a decibel, about 6 %, and what lies beside it must stay
        // under 1 % of the amplitude, 0.005. A stopped tone is held against the RMS of the input
        // sine, 0.5 / sqrt(2) = 0.354, so less than about 0.0035 may remain.
        if (c.passes)
        {
            const auto fit = fitSine(out, c.frequency, c.to, skip);
            EXPECT_NEAR(dB(fit.amplitude / amplitude), 0.0, 0.5);
            EXPECT_LT(dB(fit.residual / amplitude), -40.0);
        }
        else
            EXPECT_LT(dB(rmsOf(out, skip) / (amplitude / std::sqrt(2.0))), -40.0);
    }
}

TEST(WavResample, LengthIsTheInputsRoundedToTheNewRate)
{
    struct Case
    {
        size_t n;
        uint32_t from, to;
    };
    // One sample from 44100 to 14700 Hz is a third of a sample and gives none, while two are 0.67
    // and give one. 1000 samples from 8000 Hz come to exactly 1837.5, where the tolerance of 0.5
    // accepts rounding either way.
    const Case cases[] = {{0, 44100, 14700},     {1, 44100, 14700},   {2, 44100, 14700},
                          {44101, 44100, 14700}, {1000, 8000, 14700}, {7, 1000, 768000},
                          {12345, 768000, 1000}, {100, 48000, 22050}, {3, 768000, 1000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.n << " samples from " << c.from << " to " << c.to << " Hz");
        const auto out = wav::resample(std::vector<float>(c.n, 0.25f), c.from, c.to);
        EXPECT_LE(std::abs(double(out.size()) - double(c.n) * c.to / c.from), 0.5);
    }
}

TEST(WavResample, EqualRatesChangeNothingAndRateZeroGivesNothing)
{
    const auto in = sine(1000, 14700, 500, 0.9);
    // Exact equality means equal rates must bypass the filter, which would alter the samples at
    // least slightly.
    EXPECT_EQ(wav::resample(in, 14700, 14700), in);
    EXPECT_TRUE(wav::resample(in, 0, 14700).empty());
    EXPECT_TRUE(wav::resample(in, 14700, 0).empty());
}

TEST(WavUnsigned8, RoundsAndClamps)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The conversion is x * 128 + 128, rounded and held within 0 to 255: 0.7 / 128 gives 128.7 and
    // so 129, -0.7 / 128 gives 127.3 and so 127, and 1.0 gives 256 and so 255. NaN must become
    // 128, silence, and needs care because converting it to an integer is undefined in C++.
    const std::vector<float> in = {0.0f,        1.0f, -1.0f, 0.5f, -0.5f, 0.3f / 128, 0.7f / 128,
                                   -0.7f / 128, 2.0f, -3.0f, inf,  -inf,  nan};
    // -1 is 0: 128 steps either way, the top one clamped.
    const std::vector<uint8_t> expected = {128, 255, 0, 192, 64, 128, 129, 127, 255, 0, 255, 0, 128};
    EXPECT_EQ(wav::toUnsigned8(in), expected);
}

// Reader and quantiser must agree on scale and centre: byte b is read as (b - 128) / 128, which a
// float holds exactly, and times 128 plus 128 is b again. Byte 255 reads as 127 / 128 and so comes
// back without touching the clamp.
TEST(WavUnsigned8, EveryByteOfAn8BitFileComesBack)
{
    Bytes all(256);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = uint8_t(i);
    const auto result = readBytes(wavfile::wavFile(format(1, 1, 8), all));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(wav::toUnsigned8(result.audio.mono), all);
}
