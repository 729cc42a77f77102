#include "ProcessorTestHelpers.h"

#include "engine/ChipRendering.h"

#include <cmath>

using namespace testing_support;

namespace
{
// Channel 6's DAC holding one value is a constant source, so every host sample shows the level directly.
void startDac(KelvonFMProcessor& processor, int data = 255)
{
    processor.writeRegister(0, 0x2A, data);
    processor.writeRegister(0, 0x2B, 0x80);
}

// What a copy of the processor's chip puts out once its DAC has settled: the level the processor must
// pass on at 0 dB. Taken from the chip, not worked out again here, so only the processor is under test.
struct Output
{
    float left, right;
};

Output settledChipOutput(const KelvonFMProcessor& processor)
{
    auto chip = processor.engineView().chip();
    float left = 0.0f, right = 0.0f;
    for (int i = 0; i < 8; ++i)
        chipSample(chip, left, right);
    return {left, right};
}
} // namespace

TEST(Render, AtTheChipRateEachHostSampleIsThePreviousChipSample)
{
    Harness h(YM_CHIP_RATE);
    setPlain(*h, "gain", 0.0f);
    h->prepareToPlay(YM_CHIP_RATE, 512);
    h.block(0, {noteOnAt(0, 69)}); // keys the note without rendering

    auto reference = h->engineView().chip();
    const auto out = h.block(400);

    float previous = 0.0f;
    for (int i = 0; i < 400; ++i)
    {
        ASSERT_EQ(out.getSample(0, i), previous) << "sample " << i;
        float l, r;
        chipSample(reference, l, r);
        previous = l;
    }
}

TEST(Render, InterpolatesLinearlyBetweenTheLastTwoChipSamples)
{
    Harness h(44100.0);
    setPlain(*h, "gain", 0.0f);
    h->prepareToPlay(44100.0, 512);
    h.block(0, {noteOnAt(0, 57)});

    auto reference = h->engineView().chip();
    const auto out = h.block(1000);

    double pos = 0.0;
    float prev = 0.0f, cur = 0.0f;
    int chipSamples = 0;
    for (int i = 0; i < 1000; ++i)
    {
        pos += 53267.0 / 44100.0;
        while (pos >= 1.0)
        {
            prev = cur;
            pos -= 1.0;
            float r;
            chipSample(reference, cur, r);
            ++chipSamples;
        }
        const auto f = static_cast<float>(pos);
        ASSERT_EQ(out.getSample(0, i), prev + (cur - prev) * f) << "sample " << i;
    }
    EXPECT_EQ(chipSamples, 1207); // floor(1000 × 53267 / 44100)
}

// The resampler makes its chip samples in runs: at any rate and for any call length it gives what one
// chip sample at a time gives, and never makes a chip sample before a host sample needs it.
TEST(Render, ResamplerCallsOfAnyLengthMatchSampleBySample)
{
    for (const double rate : {8000.0, 44100.0, 48000.0, 53267.0, 96000.0})
    {
        SCOPED_TRACE(rate);
        ym2612_chip chip;
        ym2612_reset(chip);
        for (int c = 0; c < 3; ++c)
        {
            ym2612_write(chip, 0, 0xB0 + c, 0x3C);
            ym2612_write(chip, 0, 0x4C + c, 0);
            ym2612_write(chip, 0, 0x5C + c, 31);
            ym2612_write(chip, 0, 0xA4 + c, 0x22 + c);
            ym2612_write(chip, 0, 0xA0 + c, 0x69);
            ym2612_write(chip, 0, 0x28, 0xF0 | c);
        }
        chip.host_rate = rate;
        auto reference = chip;

        uint64_t made = 0;
        uint64_t referenceMade = 0;
        float prev = 0.0f, cur = 0.0f;
        for (const int length : {1, 2, 3, 7, 300, 4096, 5})
        {
            std::vector<float> left(static_cast<size_t>(length)), right(static_cast<size_t>(length));
            renderResampled(chip, YM_CHIP_RATE, left.data(), right.data(), length, made);
            for (int i = 0; i < length; ++i)
            {
                reference.resample_pos += YM_CHIP_RATE / rate;
                while (reference.resample_pos >= 1.0)
                {
                    prev = cur;
                    reference.resample_pos -= 1.0;
                    float r;
                    chipSample(reference, cur, r);
                    ++referenceMade;
                }
                const auto f = static_cast<float>(reference.resample_pos);
                ASSERT_EQ(left[(size_t)i], prev + (cur - prev) * f) << "length " << length << " sample " << i;
            }
            ASSERT_EQ(made, referenceMade) << "length " << length;
            ASSERT_EQ(chip.ch[0].op[3].phase, reference.ch[0].op[3].phase);
        }
        EXPECT_GT(std::abs(cur), 0.0f);
    }
}

// One block longer than two render chunks, with a bend, a note-on and note-offs in its third chunk,
// sounds exactly like the same events in small blocks: on each side and in mono, whose right side
// goes through a chunk-sized scratch buffer.
TEST(Render, BlockSizesAndChunkingDoNotChangeTheOutput)
{
    ASSERT_EQ(engine::Engine::maxChunk, 4096);
    constexpr int length = 12000; // one block renders as chunks of 4096, 4096 and 3808
    constexpr int firstLate = 8300;
    const std::vector<MidiEvent> early{noteOnAt(0, 60), noteOnAt(3000, 64), noteOffAt(7000, 60)};
    auto events = early;
    for (const auto& late :
         {bendAt(firstLate, 12000), noteOnAt(8500, 67), noteOffAt(9001, 64), bendAt(9700, 2000), noteOffAt(10500, 67)})
        events.push_back(late);

    struct Case
    {
        const char* name;
        int numChannels, channel;
    };
    const Case cases[] = {{"left", 2, 0}, {"right", 2, 1}, {"mono", 1, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Harness whole;
        const auto reference = whole.render(length, length, events, c.channel, c.numChannels);
        EXPECT_GT(rms(reference, firstLate), 0.01);

        // The late events change the sound from their own positions on, and not before.
        Harness earlyOnly;
        const auto withoutLate = earlyOnly.render(length, length, early, c.channel, c.numChannels);
        EXPECT_TRUE(std::equal(reference.begin(), reference.begin() + firstLate, withoutLate.begin()));
        EXPECT_FALSE(std::equal(reference.begin() + firstLate, reference.end(), withoutLate.begin() + firstLate));

        for (const int blockSize : {1, 64, 512, 4096, 5000})
        {
            SCOPED_TRACE(blockSize);
            Harness h;
            ASSERT_EQ(h.render(length, blockSize, events, c.channel, c.numChannels), reference);
        }
    }
}

TEST(Render, MonoIsTheAverageOfBothSides)
{
    for (const int channels : {1, 2})
    {
        SCOPED_TRACE(channels);
        Harness h;
        setPlain(*h, "gain", 0.0f);
        h->prepareToPlay(48000.0, 512);
        startDac(*h);
        h->writeRegister(1, 0xB6, 0x80); // channel 6 to the left only
        const auto chip = settledChipOutput(*h);
        ASSERT_GT(chip.left, 0.1f);
        ASSERT_EQ(chip.right, 0.0f);

        const auto out = h.block(256, {}, channels);
        const float expected = channels == 1 ? (chip.left + chip.right) * 0.5f : chip.left;
        EXPECT_EQ(out.getSample(0, 255), expected);
        if (channels == 2)
        {
            EXPECT_EQ(out.getSample(1, 255), chip.right);
        }
    }
}

TEST(Render, ChannelsBeyondTheSecondAreSilent)
{
    Harness h;
    startDac(*h);
    juce::AudioBuffer<float> buffer(4, 128);
    for (int ch = 0; ch < 4; ++ch)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), 0.75f, 128);
    juce::MidiBuffer midi;
    h->processBlock(buffer, midi);

    EXPECT_GT(buffer.getSample(0, 127), 0.1f);
    EXPECT_GT(buffer.getSample(1, 127), 0.1f);
    EXPECT_EQ(buffer.getMagnitude(2, 0, 128), 0.0f);
    EXPECT_EQ(buffer.getMagnitude(3, 0, 128), 0.0f);
}

TEST(Render, GainRampsOverThirtyMillisecondsFromTheNextBlock)
{
    Harness h;
    setPlain(*h, "gain", 0.0f);
    h->prepareToPlay(48000.0, 512);
    startDac(*h);
    const float dacLevel = settledChipOutput(*h).left;
    ASSERT_GT(dacLevel, 0.1f);
    auto out = h.block(100);
    EXPECT_EQ(out.getSample(0, 99), dacLevel); // 0 dB at once after a prepare

    setPlain(*h, "gain", -12.0f);
    const float target = juce::Decibels::decibelsToGain(-12.0f);
    std::vector<float> ramp;
    for (int b = 0; b < 4; ++b)
    {
        out = h.block(512);
        for (int i = 0; i < 512; ++i)
            ramp.push_back(out.getSample(0, i) / dacLevel);
    }
    const float step = (target - 1.0f) / 1440.0f;
    EXPECT_NEAR(ramp[0], 1.0f + step, 1e-5f);
    EXPECT_NEAR(ramp[719], 1.0f + 720 * step, 1e-4f);
    EXPECT_GT(ramp[1438], target);
    EXPECT_NEAR(ramp[1439], target, 1e-5f);
    EXPECT_EQ(ramp[2000], ramp[1439]);
}

TEST(Render, PrepareSetsTheGainWithoutARamp)
{
    Harness h;
    setPlain(*h, "gain", -6.0f);
    h->prepareToPlay(48000.0, 512);
    startDac(*h);
    const float dacLevel = settledChipOutput(*h).left;
    ASSERT_GT(dacLevel, 0.1f);
    const auto out = h.block(64);
    EXPECT_FLOAT_EQ(out.getSample(0, 63), dacLevel * juce::Decibels::decibelsToGain(-6.0f));
}

TEST(Render, EventsOutsideTheBlockActAtItsEdges)
{
    // A note-on at a negative position sounds from the first sample; one past the end only after the block.
    Harness early;
    auto out = early.block(256, {{-40, {0x90, 69, 100}}});
    EXPECT_EQ(early->engineView().part(0).voices[0].note, 69);
    EXPECT_NE(out.getSample(0, 8), 0.0f);

    Harness late;
    out = late.block(256, {{300, {0x90, 69, 100}}});
    EXPECT_EQ(out.getMagnitude(0, 0, 256), 0.0f);
    EXPECT_EQ(late->engineView().part(0).voices[0].note, 69);
    out = late.block(256);
    EXPECT_GT(out.getMagnitude(0, 0, 256), 0.0f);
}

TEST(Render, PrepareForgetsHeldNotesAndRestartsTheChip)
{
    Harness h;
    h.block(128, {noteOnAt(0, 60)});
    h->prepareToPlay(48000.0, 512);

    for (const auto& v : h->engineView().part(0).voices)
    {
        EXPECT_EQ(v.note, -1);
        EXPECT_EQ(v.stamp, 0u);
    }
    EXPECT_EQ(h->engineView().chip().resample_pos, 0.0);
    EXPECT_EQ(h->engineView().part(0).voiceClock, 1u) << "the clock keeps counting";
    const auto out = h.block(512, {noteOffAt(0, 60)});
    EXPECT_EQ(out.getMagnitude(0, 0, 512), 0.0f);
}

TEST(Render, NonPositiveRatesRenderAsFortyEightKilohertz)
{
    KelvonFMProcessor processor;
    processor.prepareToPlay(0.0, 512);
    EXPECT_EQ(processor.engineView().chip().host_rate, 48000.0);
    processor.prepareToPlay(-1.0, 512);
    EXPECT_EQ(processor.engineView().chip().host_rate, 48000.0);
}

TEST(Render, PluginCharacteristics)
{
    KelvonFMProcessor processor;
    EXPECT_EQ(processor.getName(), "ZevarAver FM");
    EXPECT_TRUE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_EQ(processor.getTailLengthSeconds(), 2.0);
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getTotalNumInputChannels(), 0);
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");

    using Set = juce::AudioChannelSet;
    const auto supports = [&](const Set& out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add(out);
        return processor.checkBusesLayoutSupported(layout);
    };
    EXPECT_TRUE(supports(Set::mono()));
    EXPECT_TRUE(supports(Set::stereo()));
    EXPECT_FALSE(supports(Set::create5point1()));
}
