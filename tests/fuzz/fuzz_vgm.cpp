// The VGM reader under libFuzzer. An accepted log has its writes in time order on ports 0 and 1,
// ending no earlier than its last write, and keeps them in order when played through its loop; written again through
// vgm::Writer (at the clock whose chip samples are VGM's 44100ths) and read back, it gives the same writes at the same
// times, the same end and the same tag. A refused one gives no log and a one-line reason. The limits are small so that
// the fuzzer spends its time on structure, not on inflating or waiting.

#include "FuzzSupport.h"

#include "../vgm/VgmBuilder.h"
#include "vgm/vgm.h"

namespace
{
constexpr uint32_t clockAt44100 = 144 * vgm::samplesPerSecond;

vgm::Limits limits()
{
    vgm::Limits l;
    l.maxBytes = 1u << 20;
    l.maxSamples = 3600ull * vgm::samplesPerSecond;
    return l;
}

Bytes gd3(const std::string& title, const std::string& notes)
{
    Bytes strings;
    for (const auto& s : {title, std::string(), std::string("Seeds"), std::string(), std::string(), std::string(),
                          std::string(), std::string(), std::string("2024/05/01"), std::string("Fuzz"), notes})
    {
        const auto utf16 = gd3String(s);
        strings.insert(strings.end(), utf16.begin(), utf16.end());
    }
    Bytes tag{'G', 'd', '3', ' ', 0x00, 0x01, 0x00, 0x00};
    append32(tag, uint32_t(strings.size()));
    tag.insert(tag.end(), strings.begin(), strings.end());
    return tag;
}

std::vector<fuzzing::Bytes> seeds()
{
    vgm::Writer writer;
    writer.write(0, 0, 0x22, 0x08);
    writer.write(0, 0, 0x28, 0x00);
    writer.write(100, 0, 0xA4, 0x22);
    writer.write(100, 0, 0xA0, 0x69);
    writer.write(100, 0, 0x28, 0xF0);
    writer.write(53267, 1, 0xB4, 0xC0);
    writer.write(60000, 0, 0x28, 0x00);
    const auto written = writer.finish(70000, {"Seed", "Bass", "2024/05/01"});

    const auto v150 = VgmBuilder(0x150)
                          .field(0x2C, vgm::defaultClock)
                          .add({0x52, 0x2B, 0x80, 0x61, 0x10, 0x00})
                          .loopHere(735)
                          .add({0x52, 0x28, 0xF1, 0x62, 0x53, 0xB5, 0x40, 0x70, 0x50, 0x9F, 0x66})
                          .build(gd3("Loop", "Sound: Organ\nmore notes"));
    const auto v100 = VgmBuilder(0x100).field(0x10, 3579545).add({0x52, 0x28, 0xF0, 0x63, 0x52, 0x28, 0, 0x66}).build();
    const auto dac = VgmBuilder(0x161)
                         .field(0x2C, vgm::defaultClock | 0x40000000)
                         .dataBlock(0x00, {0x80, 0x90, 0xA0, 0xB0})
                         .add({0xE0, 0, 0, 0, 0, 0x52, 0x2B, 0x80, 0x81, 0x82, 0x83, 0x80})
                         .add({0xA2, 0x28, 0xF0, 0xB3, 0x01, 0x02, 0x4F, 0x10, 0x66})
                         .build();
    const auto stream = VgmBuilder(0x171)
                            .field(0x2C, vgm::defaultClock)
                            .dataBlock(0x00, {0x80, 0x90, 0xA0, 0xB0})
                            .dataBlock(0x00, {0x70, 0x60})
                            .add({0x52, 0x2B, 0x80, 0x90, 0x00, 0x02, 0x00, 0x2A, 0x91, 0x00, 0x00, 0x01, 0x00})
                            .add({0x92, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x93, 0x00, 0, 0, 0, 0, 0x81, 3, 0, 0, 0})
                            .loopHere(20)
                            .add({0x7F, 0x95, 0x00, 0x01, 0x00, 0x11, 0x7F, 0x94, 0xFF, 0x66})
                            .build();
    return {written, v150, v100, dac, stream, gzipped(v150)};
}

std::string singleLine(std::string text)
{
    for (auto& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzing::writeSeedsIfAsked(*argc, *argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto result = vgm::read(data, size, limits());
    if (!result.log)
    {
        FUZZ_CHECK(fuzzing::isOneLine(result.error));
        return 0;
    }
    FUZZ_CHECK(result.error.empty());
    const auto& log = *result.log;
    FUZZ_CHECK(log.endSample <= limits().maxSamples);
    for (const auto& warning : log.warnings)
        FUZZ_CHECK(fuzzing::isOneLine(warning));

    // DAC streams can make many writes of a small file: the round trip takes the first ones only.
    constexpr size_t maxWrites = 1u << 18;
    std::vector<vgm::Event> events;
    vgm::Cursor cursor(log);
    for (vgm::Event e{}; events.size() < maxWrites && cursor.next(e);)
        events.push_back(e);
    const bool whole = events.size() < maxWrites;
    uint64_t previous = 0;
    for (const auto& e : events)
    {
        FUZZ_CHECK(e.port <= 1);
        FUZZ_CHECK(e.sample >= previous);
        previous = e.sample;
    }
    FUZZ_CHECK(log.endSample >= previous);

    // Played on through its loop, the times keep running forward.
    vgm::Cursor looped(log, true);
    previous = 0;
    size_t played = 0;
    for (vgm::Event e{}; played++ < maxWrites && previous < 4 * log.endSample + 1 && looped.next(e);)
    {
        FUZZ_CHECK(e.sample >= previous);
        previous = e.sample;
    }
    if (!whole)
        return 0;

    vgm::Writer writer(clockAt44100);
    for (const auto& e : events)
        writer.write(e.sample, e.port, e.reg, e.value);
    const auto bytes = writer.finish(log.endSample, log.tag);
    const auto back = vgm::read(bytes.data(), bytes.size(), limits());
    FUZZ_CHECK(back.log.has_value());
    FUZZ_CHECK(back.log->endSample == log.endSample);
    const auto backEvents = vgm::eventsOf(*back.log);
    FUZZ_CHECK(backEvents.size() == events.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        const auto& a = events[i];
        const auto& b = backEvents[i];
        FUZZ_CHECK(a.sample == b.sample && a.port == b.port && a.reg == b.reg && a.value == b.value);
    }
    FUZZ_CHECK(back.log->tag.title == singleLine(log.tag.title));
    FUZZ_CHECK(back.log->tag.date == singleLine(log.tag.date));
    FUZZ_CHECK(back.log->tag.program == singleLine(log.tag.program));
    return 0;
}
