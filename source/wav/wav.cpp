#include "wav/wav.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace wav
{
namespace
{
constexpr uint16_t tagPcm = 0x0001;
constexpr uint16_t tagFloat = 0x0003;
constexpr uint16_t tagExtensible = 0xFFFE;

// The sub-format GUID of WAVE_FORMAT_EXTENSIBLE as stored: the format tag in its first two bytes, then
// the fixed tail shared by every GUID made from a format tag.
constexpr uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool is(const uint8_t* p, const char* id)
{
    return std::memcmp(p, id, 4) == 0;
}

#if defined(__GNUC__)
Result failure(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif
Result failure(const char* format, ...)
{
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Result result;
    result.error = text;
    return result;
}

float pcm8(const uint8_t* p)
{
    return float(int(p[0]) - 128) * (1.0f / 128.0f);
}

float pcm16(const uint8_t* p)
{
    return float(int16_t(le16(p))) * (1.0f / 32768.0f);
}

float pcm24(const uint8_t* p)
{
    // Into the top of 32 bits, so the sign comes along.
    const auto value = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
    return float(double(value) / 2147483648.0);
}

float pcm32(const uint8_t* p)
{
    return float(double(int32_t(le32(p))) / 2147483648.0);
}

float float32(const uint8_t* p)
{
    const uint32_t bits = le32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    // Float files may go past full scale, or hold garbage: the rest of the way expects -1..1.
    if (!std::isfinite(value))
        return 0.0f;
    return std::clamp(value, -1.0f, 1.0f);
}

template <float (*sample)(const uint8_t*)>
void mixDown(const uint8_t* frames, size_t count, size_t channels, size_t width, std::vector<float>& out)
{
    out.resize(count);
    const size_t stride = channels * width;
    for (size_t f = 0; f < count; ++f)
    {
        const uint8_t* p = frames + f * stride;
        double sum = 0.0;
        for (size_t c = 0; c < channels; ++c)
            sum += double(sample(p + c * width));
        out[f] = float(sum / double(channels));
    }
}

// The resampling filter, in periods of the lower of the two rates: a sinc cut off halfway through the
// transition band from 0.4 to 0.5 of that rate, under a Kaiser window whose length and beta make the
// stop band some 80 dB down (Kaiser's own formulas for that attenuation and width).
constexpr double cutoff = 0.45;
constexpr int halfWidth = 26;
constexpr double kaiserBeta = 7.857;
constexpr int tableSteps = 512; // per period; linear steps between them err by some -110 dB

double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    const double quarterSquare = x * x / 4.0;
    for (int k = 1; term > sum * 1e-17; ++k)
    {
        term *= quarterSquare / (double(k) * double(k));
        sum += term;
    }
    return sum;
}

const std::vector<double>& kernel()
{
    static const std::vector<double> table = []
    {
        const double pi = std::acos(-1.0);
        std::vector<double> t(size_t(halfWidth * tableSteps) + 2, 0.0);
        const double norm = besselI0(kaiserBeta);
        for (size_t i = 0; i < size_t(halfWidth * tableSteps); ++i)
        {
            const double u = double(i) / tableSteps;
            const double r = u / halfWidth;
            const double window = besselI0(kaiserBeta * std::sqrt(1.0 - r * r)) / norm;
            const double x = 2.0 * pi * cutoff * u;
            t[i] = (i == 0 ? 1.0 : std::sin(x) / x) * window;
        }
        return t;
    }();
    return table;
}

// n * num / den rounded down, and the remainder, without overflowing for any n that fits in memory.
uint64_t scaled(uint64_t n, uint32_t num, uint32_t den, uint64_t& remainder)
{
    const uint64_t part = (n % den) * num;
    remainder = part % den;
    return n / den * num + part / den;
}
} // namespace

Result read(const uint8_t* data, size_t size, double maxSeconds)
{
    if (size >= 12 && is(data + 8, "WAVE") && is(data, "RF64"))
        return failure("RF64 WAV files are not supported");
    if (size >= 12 && is(data + 8, "WAVE") && is(data, "RIFX"))
        return failure("big-endian (RIFX) WAV files are not supported");
    if (size < 12)
    {
        const bool riffSoFar = size > 0 && std::memcmp(data, "RIFF", std::min<size_t>(size, 4)) == 0;
        return failure(riffSoFar ? "truncated header" : "not a WAV file (no RIFF/WAVE header)");
    }
    if (!is(data, "RIFF") || !is(data + 8, "WAVE"))
        return failure("not a WAV file (no RIFF/WAVE header)");

    // The RIFF size is often wrong (streamed files leave it 0 or at its maximum): the chunks are read
    // as far as the file actually goes.
    const uint8_t* fmt = nullptr;
    size_t fmtSize = 0;
    const uint8_t* samples = nullptr;
    size_t dataSize = 0;
    bool cut = false;
    size_t pos = 12;
    while (pos < size)
    {
        if (size - pos < 8)
        {
            cut = true;
            break;
        }
        const uint8_t* id = data + pos;
        const size_t chunkSize = le32(data + pos + 4);
        const size_t body = pos + 8, left = size - body;
        if (is(id, "data") && !samples)
        {
            if (chunkSize > left)
                return failure("data chunk runs past the end of the file");
            samples = data + body;
            dataSize = chunkSize;
        }
        else if (is(id, "fmt ") && !fmt)
        {
            if (chunkSize > left)
                return failure("truncated header");
            fmt = data + body;
            fmtSize = chunkSize;
        }
        if (chunkSize > left)
        {
            cut = true;
            break;
        }
        // Chunks start on even offsets: an odd-sized one is followed by a pad byte.
        pos = body + chunkSize + (chunkSize & 1);
    }

    if (!fmt)
        return failure(cut || pos == 12 ? "truncated header" : "no fmt chunk");
    if (fmtSize < 16)
        return failure("fmt chunk too short (%zu bytes)", fmtSize);
    uint16_t tag = le16(fmt);
    const uint16_t channels = le16(fmt + 2);
    const uint32_t rate = le32(fmt + 4);
    const uint16_t blockAlign = le16(fmt + 12);
    const uint16_t bits = le16(fmt + 14);
    if (tag == tagExtensible)
    {
        if (fmtSize < 40 || le16(fmt + 16) < 22)
            return failure("WAVE_FORMAT_EXTENSIBLE fmt chunk too short (%zu bytes)", fmtSize);
        if (std::memcmp(fmt + 26, guidTail, sizeof guidTail) != 0)
            return failure("unsupported WAVE_FORMAT_EXTENSIBLE sub-format (not one made from a format tag)");
        tag = le16(fmt + 24);
    }
    if (tag != tagPcm && tag != tagFloat)
        return failure("unsupported format tag 0x%04X (only PCM and 32-bit float)", unsigned(tag));
    if (channels == 0)
        return failure("0 channels");
    if (rate < minRate || rate > maxRate)
        return failure("sample rate %u Hz is out of range (%u to %u Hz)", unsigned(rate), unsigned(minRate),
                       unsigned(maxRate));
    if (tag == tagFloat && bits != 32)
        return failure("float samples of %u bits are not supported (only 32)", unsigned(bits));
    if (tag == tagPcm && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return failure("PCM samples of %u bits are not supported (only 8, 16, 24 or 32)", unsigned(bits));
    const size_t width = bits / 8u;
    if (blockAlign != channels * width)
        return failure("block align %u does not match %u channels of %u bits", unsigned(blockAlign), unsigned(channels),
                       unsigned(bits));
    if (!samples)
        return failure("no data chunk");

    const size_t frames = dataSize / blockAlign;
    if (frames == 0)
        return failure("empty: no samples");
    const double seconds = double(frames) / double(rate);
    if (!(seconds <= maxSeconds))
        return failure("longer than %g s (%.1f s)", maxSeconds, seconds);

    Result result;
    result.ok = true;
    result.audio.rate = rate;
    auto& mono = result.audio.mono;
    if (tag == tagFloat)
        mixDown<float32>(samples, frames, channels, width, mono);
    else if (bits == 8)
        mixDown<pcm8>(samples, frames, channels, width, mono);
    else if (bits == 16)
        mixDown<pcm16>(samples, frames, channels, width, mono);
    else if (bits == 24)
        mixDown<pcm24>(samples, frames, channels, width, mono);
    else
        mixDown<pcm32>(samples, frames, channels, width, mono);
    return result;
}

std::vector<float> resample(const std::vector<float>& in, uint32_t fromRate, uint32_t toRate)
{
    if (fromRate == 0 || toRate == 0)
        return {};
    if (fromRate == toRate)
        return in;

    const auto& table = kernel();
    const auto length = int64_t(in.size());
    // round(length * toRate / fromRate)
    const uint64_t outLength =
        uint64_t(length) / fromRate * toRate + ((uint64_t(length) % fromRate) * toRate + fromRate / 2) / fromRate;
    // The filter is laid out in periods of the lower rate; `scale` turns input samples into those.
    const double scale = double(std::min(fromRate, toRate)) / double(fromRate);
    const double reach = halfWidth / scale;
    const double tableEnd = double(halfWidth * tableSteps);

    std::vector<float> out(static_cast<size_t>(outLength));
    for (uint64_t j = 0; j < outLength; ++j)
    {
        // Output sample j lies at input time j * fromRate / toRate, kept exact as whole and fraction.
        uint64_t remainder = 0;
        const auto whole = int64_t(scaled(j, fromRate, toRate, remainder));
        const double fraction = double(remainder) / double(toRate);
        const auto first = whole - int64_t(std::floor(reach - fraction));
        const auto last = whole + int64_t(std::floor(reach + fraction));
        // Every tap weighs in, those outside the input too, so that a constant comes out at the same level
        // at every phase while the edges fade as they would with silence around the input.
        double sum = 0.0, weights = 0.0;
        for (int64_t i = first; i <= last; ++i)
        {
            const double at = std::abs(double(whole - i) + fraction) * scale * tableSteps;
            if (at >= tableEnd)
                continue;
            const auto k = size_t(at);
            const double weight = table[k] + (table[k + 1] - table[k]) * (at - double(k));
            weights += weight;
            if (i >= 0 && i < length)
                sum += weight * double(in[size_t(i)]);
        }
        out[size_t(j)] = float(sum / weights);
    }
    return out;
}

std::vector<uint8_t> toUnsigned8(const std::vector<float>& in)
{
    std::vector<uint8_t> out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
    {
        if (std::isnan(in[i]))
        {
            out[i] = 128;
            continue;
        }
        const double x = std::clamp(double(in[i]), -1.0, 1.0);
        out[i] = uint8_t(std::min(128 + std::lround(x * 128.0), 255L));
    }
    return out;
}
} // namespace wav
