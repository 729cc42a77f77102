#include "vgm.h"
#include "vgm_internal.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace vgm
{
namespace
{
constexpr uint32_t longestWait = 65535;
constexpr size_t headerSize = 0x40;

// The first 44100th at or after chip sample chipSample: ceil(chipSample * 44100 / chipRate), split so
// the product never overflows 64 bits. A write reaches the chip just before the sample it first
// changes, so a player applying it at this time changes the same sample.
uint64_t vgmSampleOf(uint64_t chipSample, uint32_t clock)
{
    const uint64_t chipRate = chipRateOf(clock);
    return chipSample / chipRate * samplesPerSecond +
           (chipSample % chipRate * samplesPerSecond + chipRate - 1) / chipRate;
}

uint64_t longWaitsFor(uint64_t samples)
{
    return (samples + longestWait - 1) / longestWait;
}

uint8_t oneByteWait(uint32_t samples)
{
    return samples == 735 ? 0x62 : samples == 882 ? 0x63 : uint8_t(0x70 + samples - 1);
}

std::string singleLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}
} // namespace

std::vector<uint8_t> encodeWait(uint64_t samples)
{
    // Longest first, so that ties go to the biggest first piece (17 = 16 + 1).
    static constexpr std::array<uint32_t, 18> oneByte{882, 735, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

    // At most two one-byte waits: three cost as much as one 0x61, which can stand for any of them.
    // Among encodings of the fewest bytes, the one leaving the most to 0x61 wins.
    uint32_t bestFirst = 0, bestSecond = 0;
    uint64_t bestCost = 3 * longWaitsFor(samples), bestSum = 0;
    auto consider = [&](uint32_t first, uint32_t second)
    {
        const uint64_t sum = uint64_t(first) + second;
        if (sum > samples)
            return;
        const uint64_t cost = 3 * longWaitsFor(samples - sum) + (first != 0) + (second != 0);
        if (std::tie(cost, sum) < std::tie(bestCost, bestSum))
        {
            bestCost = cost;
            bestSum = sum;
            bestFirst = first;
            bestSecond = second;
        }
    };
    for (size_t i = 0; i < oneByte.size(); ++i)
    {
        consider(oneByte[i], 0);
        for (size_t j = i; j < oneByte.size(); ++j)
            consider(oneByte[i], oneByte[j]);
    }

    std::vector<uint8_t> out;
    uint64_t rest = samples - bestSum;
    while (rest > 0)
    {
        const auto piece = uint32_t(std::min<uint64_t>(rest, longestWait));
        out.insert(out.end(), {0x61, uint8_t(piece & 0xFF), uint8_t(piece >> 8)});
        rest -= piece;
    }
    for (uint32_t piece : {bestFirst, bestSecond})
        if (piece != 0)
            out.push_back(oneByteWait(piece));
    return out;
}

Writer::Writer(uint32_t clock)
    : clock_((clock & 0x3FFFFFFF) == 0 ? defaultClock : clock & 0x3FFFFFFF)
{
}

void Writer::waitUntil(uint64_t vgmSample)
{
    if (vgmSample <= vgmSample_)
        return;
    const auto wait = encodeWait(vgmSample - vgmSample_);
    commands_.insert(commands_.end(), wait.begin(), wait.end());
    vgmSample_ = vgmSample;
}

void Writer::write(uint64_t chipSample, int port, int reg, int value)
{
    lastChipSample_ = std::max(lastChipSample_, chipSample);
    waitUntil(vgmSampleOf(lastChipSample_, clock_));
    commands_.insert(commands_.end(), {uint8_t(port == 0 ? 0x52 : 0x53), uint8_t(reg & 0xFF), uint8_t(value & 0xFF)});
}

std::vector<uint8_t> Writer::finish(uint64_t endChipSample, const Tag& tag)
{
    waitUntil(vgmSampleOf(std::max(lastChipSample_, endChipSample), clock_));
    commands_.push_back(0x66);

    std::vector<uint8_t> strings;
    std::array<std::string, detail::gd3StringCount> fields;
    fields[detail::gd3Title] = singleLine(tag.title);
    fields[detail::gd3Game] = detail::programName;
    fields[detail::gd3Date] = singleLine(tag.date);
    fields[detail::gd3Maker] = detail::programName;
    if (!tag.program.empty())
        fields[detail::gd3Notes] = detail::soundPrefix + singleLine(tag.program);
    for (const auto& field : fields)
        detail::appendUtf16(strings, field);

    std::vector<uint8_t> file(headerSize, 0);
    file.insert(file.end(), commands_.begin(), commands_.end());
    const size_t gd3 = file.size();
    file.insert(file.end(), {'G', 'd', '3', ' ', 0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0});
    detail::put32(&file[gd3 + 8], uint32_t(strings.size()));
    file.insert(file.end(), strings.begin(), strings.end());

    std::copy_n("Vgm ", 4, file.begin());
    detail::put32(&file[0x04], uint32_t(file.size() - 0x04));
    detail::put32(&file[0x08], 0x150);
    detail::put32(&file[0x14], uint32_t(gd3 - 0x14));
    detail::put32(&file[0x18], uint32_t(vgmSample_));
    detail::put32(&file[0x2C], clock_);
    detail::put32(&file[0x34], uint32_t(headerSize - 0x34));

    commands_.clear();
    lastChipSample_ = 0;
    vgmSample_ = 0;
    return file;
}
} // namespace vgm
