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
constexpr int dacRegister = 0x2A;
constexpr uint8_t dacCommand = 0x80; // 0x8n: the next bank byte to the DAC, then wait n
constexpr uint32_t longestDacWait = 15;
constexpr uint64_t longestRunGap = 16; // 44100ths between two DAC bytes of one run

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

// FNV-1a over the bytes and their count; runs of equal hash are compared byte for byte anyway.
uint64_t hashOf(const uint8_t* bytes, size_t size)
{
    uint64_t hash = 14695981039346656037ull ^ size;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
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
    uint64_t wait = vgmSample - vgmSample_;
    vgmSample_ = vgmSample;
    if (foldable_ != SIZE_MAX)
    {
        // The DAC byte's own command waits up to 15 for nothing. When the wait is longer, the part it
        // leaves is the one that encodes shortest (740 is 85 62, not 8F 61 D5 02).
        uint8_t& dac = commands_[foldable_];
        const uint64_t room = longestDacWait - (dac & 0x0Fu);
        uint64_t folded = std::min(wait, room);
        if (wait > room)
        {
            size_t shortest = encodeWait(wait - folded).size();
            for (uint64_t f = folded; f-- > 0;)
                if (const size_t size = encodeWait(wait - f).size(); size < shortest)
                {
                    shortest = size;
                    folded = f;
                }
        }
        dac = uint8_t(dac + folded);
        wait -= folded;
        if (wait == 0)
            return;
        foldable_ = SIZE_MAX;
    }
    const auto bytes = encodeWait(wait);
    commands_.insert(commands_.end(), bytes.begin(), bytes.end());
}

void Writer::write(uint64_t chipSample, int port, int reg, int value)
{
    lastChipSample_ = std::max(lastChipSample_, chipSample);
    const uint64_t at = vgmSampleOf(lastChipSample_, clock_);
    if (port != 0 || (reg & 0xFF) != dacRegister)
    {
        waitUntil(at);
        foldable_ = SIZE_MAX;
        commands_.insert(commands_.end(),
                         {uint8_t(port == 0 ? 0x52 : 0x53), uint8_t(reg & 0xFF), uint8_t(value & 0xFF)});
        return;
    }

    if (inRun_ && at - lastDac_ > longestRunGap)
        endRun();
    waitUntil(at);
    if (!inRun_)
    {
        // Where the run's bytes are is known only once it ends: the seek is filled in then.
        inRun_ = true;
        runSeek_ = commands_.size();
        runStart_ = bank_.size();
        commands_.insert(commands_.end(), {0xE0, 0, 0, 0, 0});
    }
    lastDac_ = at;
    bank_.push_back(uint8_t(value & 0xFF));
    foldable_ = commands_.size();
    commands_.push_back(dacCommand);
}

void Writer::endRun()
{
    if (!inRun_)
        return;
    inRun_ = false;
    // The run's bytes are already at the bank's end: when an earlier run holds the same ones, they go again
    // and the seek points at that run.
    const uint8_t* bytes = bank_.data() + runStart_;
    const size_t size = bank_.size() - runStart_;
    const uint64_t hash = hashOf(bytes, size);
    size_t offset = runStart_;
    const auto [first, last] = runs_.equal_range(hash);
    for (auto it = first; it != last; ++it)
        if (it->second.size == size &&
            std::equal(bytes, bytes + size, bank_.begin() + std::ptrdiff_t(it->second.offset)))
        {
            offset = it->second.offset;
            break;
        }
    if (offset == runStart_)
        runs_.emplace(hash, Run{offset, size});
    else
        bank_.resize(runStart_);
    detail::put32(&commands_[runSeek_ + 1], uint32_t(offset));
}

std::vector<uint8_t> Writer::finish(uint64_t endChipSample, const Tag& tag)
{
    waitUntil(vgmSampleOf(std::max(lastChipSample_, endChipSample), clock_));
    endRun();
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
    if (!bank_.empty())
    {
        // One block ahead of every seek into it: a player has the whole bank before the first byte.
        file.insert(file.end(), {0x67, 0x66, 0x00, 0, 0, 0, 0});
        detail::put32(&file[headerSize + 3], uint32_t(bank_.size()));
        file.insert(file.end(), bank_.begin(), bank_.end());
    }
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
    bank_.clear();
    runs_.clear();
    foldable_ = SIZE_MAX;
    lastChipSample_ = 0;
    vgmSample_ = 0;
    lastDac_ = 0;
    return file;
}
} // namespace vgm
