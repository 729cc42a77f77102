#include "ProcessorTestHelpers.h"

#include <algorithm>
#include <string>

using namespace testing_support;

namespace
{
juce::RangedAudioParameter& parameter(KelvonFMProcessor& processor, const juce::String& id)
{
    auto* p = processor.parameterState.getParameter(id);
    if (p == nullptr)
        throw std::runtime_error(("no parameter " + id).toStdString());
    return *p;
}
} // namespace

// The fifty-three of the first releases in their order, then Mode and Part appended after them.
TEST(Parameters, FiftyThreeInHostOrderWithTheirNamesThenModeAndPart)
{
    KelvonFMProcessor processor;
    const auto& list = processor.getParameters();
    ASSERT_EQ(list.size(), 55);

    juce::StringArray expectedIds{"alg", "fb", "lfoOn", "lfoFreq", "ams", "pms", "ladder", "gain", "bendRange"};
    const juce::StringArray globalNames{"Algorithm",
                                        "Feedback",
                                        "LFO on",
                                        "LFO rate",
                                        "Tremolo depth (AMS)",
                                        "Vibrato depth (PMS)",
                                        "DAC distortion (MD1)",
                                        "Output",
                                        "Pitch bend range"};
    juce::StringArray expectedNames = globalNames;
    const char* keys[] = {"ar", "d1r", "sl", "d2r", "rr", "tl", "ks", "mul", "dt", "am", "ssg"};
    const char* suffixes[] = {"Attack",    "Decay 1",  "Sustain level", "Decay 2", "Release", "Level (0 = loud)",
                              "Key scale", "Multiple", "Detune",        "AM on",   "SSG-EG"};
    for (int n = 1; n <= 4; ++n)
        for (int k = 0; k < 11; ++k)
        {
            expectedIds.add("op" + juce::String(n) + "_" + keys[k]);
            expectedNames.add("Op" + juce::String(n) + " " + suffixes[k]);
        }
    expectedIds.addArray({"mode", "part"});
    expectedNames.addArray({"Mode", "Part"});

    for (int i = 0; i < 55; ++i)
    {
        auto* withId = dynamic_cast<juce::RangedAudioParameter*>(list[i]);
        ASSERT_NE(withId, nullptr);
        EXPECT_EQ(withId->getParameterID(), expectedIds[i]) << "index " << i;
        EXPECT_EQ(withId->getName(100), expectedNames[i]) << "index " << i;
        EXPECT_EQ(withId->getVersionHint(), 1);
        EXPECT_TRUE(withId->isAutomatable());
    }
}

TEST(Parameters, RangesAndDefaults)
{
    KelvonFMProcessor processor;
    struct Case
    {
        const char* id;
        float minimum, maximum, defaultValue;
    };
    const Case cases[] = {
        {"alg", 0, 7, 4},        {"fb", 0, 7, 4},       {"lfoOn", 0, 1, 0},      {"lfoFreq", 0, 7, 0},
        {"ams", 0, 3, 0},        {"pms", 0, 7, 0},      {"ladder", 0, 1, 1},     {"gain", -24, 18, 9},
        {"bendRange", 0, 12, 2}, {"op1_ar", 0, 31, 31}, {"op2_d1r", 0, 31, 0},   {"op3_sl", 0, 15, 0},
        {"op4_d2r", 0, 31, 0},   {"op1_rr", 0, 15, 8},  {"op1_tl", 0, 127, 127}, {"op2_tl", 0, 127, 127},
        {"op3_tl", 0, 127, 127}, {"op4_tl", 0, 127, 0}, {"op2_ks", 0, 3, 0},     {"op3_mul", 0, 15, 1},
        {"op4_dt", 0, 7, 0},     {"op1_am", 0, 1, 0},   {"op2_ssg", 0, 8, 0},    {"mode", 0, 1, 0},
        {"part", 1, 6, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        auto& p = parameter(processor, c.id);
        const auto& range = p.getNormalisableRange();
        EXPECT_EQ(range.start, c.minimum);
        EXPECT_EQ(range.end, c.maximum);
        EXPECT_EQ(p.convertFrom0to1(p.getDefaultValue()), c.defaultValue);
    }
}

TEST(Parameters, PlainValuesAreRegisterCodes)
{
    KelvonFMProcessor processor;
    struct Case
    {
        const char* id;
        const char* text;
        float plain;
    };
    const Case cases[] = {
        {"alg", "5", 4.0f},         {"op1_dt", "-0", 4.0f},        {"op1_dt", "+3", 3.0f},
        {"op2_ssg", "\\___", 2.0f}, {"op2_ssg", "\\\\\\\\", 1.0f}, {"op3_ssg", "/___", 8.0f},
        {"op4_ssg", "off", 0.0f},   {"lfoFreq", "72.2 Hz", 7.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.id) + " " + c.text);
        auto& p = parameter(processor, c.id);
        p.setValueNotifyingHost(p.getValueForText(c.text));
        EXPECT_EQ(p.getCurrentValueAsText(), juce::String(c.text));
        EXPECT_EQ(processor.p(c.id), c.plain);
    }

    auto& lfo = parameter(processor, "lfoOn");
    lfo.setValueNotifyingHost(1.0f);
    EXPECT_EQ(processor.p("lfoOn"), 1.0f);
}

TEST(Parameters, GainSnapsToTenthsOfADecibel)
{
    KelvonFMProcessor processor;
    auto& gain = parameter(processor, "gain");
    EXPECT_EQ(gain.getLabel(), "dB");
    EXPECT_EQ(gain.getText(gain.getDefaultValue(), 10), "9.0");

    gain.setValueNotifyingHost(gain.convertTo0to1(-24.0f));
    EXPECT_EQ(processor.p("gain"), -24.0f);
    gain.setValueNotifyingHost(gain.convertTo0to1(18.0f));
    EXPECT_EQ(processor.p("gain"), 18.0f);
    gain.setValueNotifyingHost(gain.convertTo0to1(3.14f));
    EXPECT_NEAR(processor.p("gain"), 3.1f, 1e-5f);
    gain.setValueNotifyingHost(gain.convertTo0to1(40.0f));
    EXPECT_EQ(processor.p("gain"), 18.0f);
}

namespace
{
// The shape an operator's level takes over its first four SSG-EG periods, as heard: '\' a fall from loud
// to quiet, '/' a rise, and once a stroke ends in a hold, '-' for held loud and '_' for held quiet. A jump
// (the level restarting or flipping at once) ends a stroke without being one.
std::string heardShape(int ssgChoice)
{
    Harness h;
    setPlain(*h, "gain", 0.0f);
    setPlain(*h, "ladder", 0.0f);
    setPlain(*h, "alg", 7.0f); // every operator a carrier: operator 1 alone is heard
    setPlain(*h, "fb", 0.0f);
    for (int n = 2; n <= 4; ++n)
        setPlain(*h, "op" + juce::String(n) + "_tl", 127.0f);
    for (const auto& [key, value] : {std::pair{"tl", 0.0f},
                                     {"ar", 31.0f},
                                     {"d1r", 14.0f},
                                     {"d2r", 14.0f},
                                     {"sl", 15.0f},
                                     {"rr", 15.0f},
                                     {"mul", 1.0f},
                                     {"ks", 0.0f}})
        setPlain(*h, juce::String("op1_") + key, value);
    setPlain(*h, "op1_ssg", static_cast<float>(ssgChoice));
    h->prepareToPlay(48000.0, 240);

    // The loudest sample of each 5 ms block while the key is held, in dB below the loudest of all.
    constexpr int blockLength = 240, blocks = 160;
    std::vector<float> peaks;
    for (int b = 0; b < blocks; ++b)
    {
        const auto out =
            h.block(blockLength, b == 0 ? std::vector<MidiEvent>{noteOnAt(0, 81)} : std::vector<MidiEvent>{});
        peaks.push_back(out.getMagnitude(0, 0, blockLength));
    }
    const float loudest = *std::max_element(peaks.begin(), peaks.end());
    if (loudest <= 0.0f)
        return "silent";

    // Each block as loud (within 6 dB of the top), quiet (30 dB down or more) or between.
    enum Level
    {
        quiet,
        between,
        loud
    };
    std::vector<Level> levels;
    for (size_t b = 1; b < peaks.size(); ++b) // the first block holds the key-on itself
    {
        const auto db = juce::Decibels::gainToDecibels(peaks[b] / loudest, -100.0f);
        levels.push_back(db > -6.0f ? loud : db < -30.0f ? quiet : between);
    }

    std::string shape;
    Level last = levels.front() == between ? between : levels.front();
    int blocksBetween = 0;
    size_t lastArrival = 0;
    for (size_t b = 0; b < levels.size(); ++b)
    {
        if (levels[b] == between)
        {
            ++blocksBetween;
            continue;
        }
        if (levels[b] != last && last != between)
        {
            if (blocksBetween >= 2) // a stroke takes time; a jump is over within a block or so
                shape += levels[b] == quiet ? '\\' : '/';
            lastArrival = b;
        }
        if (last == between)
            lastArrival = b;
        last = levels[b];
        blocksBetween = 0;
    }
    // A level held from its last arrival to the end, for longer than a stroke takes, is a hold.
    if (last != between && levels.size() - lastArrival > levels.size() / 2)
        while (shape.size() < 4)
            shape += last == loud ? '-' : '_';
    return shape.substr(0, 4);
}
} // namespace

// Each SSG-EG choice is named by the shape the chip plays for it: the names are checked against the
// level heard from an operator set to each choice, not against a copy of the list.
TEST(Parameters, EachSsgChoiceIsNamedByTheShapeItPlays)
{
    KelvonFMProcessor processor;
    auto* ssg = dynamic_cast<juce::AudioParameterChoice*>(&parameter(processor, "op1_ssg"));
    ASSERT_NE(ssg, nullptr);
    EXPECT_EQ(ssg->choices[0], "off");
    ASSERT_EQ(ssg->choices.size(), 9) << "off and the chip's eight shapes";
    for (int choice = 1; choice < ssg->choices.size(); ++choice)
    {
        SCOPED_TRACE(ssg->choices[choice]);
        EXPECT_EQ(heardShape(choice), ssg->choices[choice].toStdString());
    }
    for (int n = 2; n <= 4; ++n)
        EXPECT_EQ(
            dynamic_cast<juce::AudioParameterChoice*>(&parameter(processor, "op" + juce::String(n) + "_ssg"))->choices,
            ssg->choices);
}
