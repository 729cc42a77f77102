/*
 * Checks the parameters the processor shows to a host: their order, IDs and names, their ranges
 * and defaults, and how text, normalised values and plain values convert into each other. Each
 * test builds its own processor, so a value set in one cannot reach another. Changes go in on
 * JUCE's normalised 0..1 scale, as a host makes them, and come back as plain values through
 * processor.p.
 */
#include "ProcessorTestHelpers.h"

using namespace testing_support;

namespace
{
// Throws on an unknown ID, so a misspelt one fails its test with the ID in the message instead of
// dereferencing null. The reference is valid only as long as the processor lives.
juce::RangedAudioParameter& parameter(KelvonFMProcessor& processor, const juce::String& id)
{
    auto* p = processor.parameterState.getParameter(id);
    if (p == nullptr)
        throw std::runtime_error(("no parameter " + id).toStdString());
    return *p;
}
} // namespace

TEST(Parameters, FiftyThreeInHostOrderWithTheirNames)
{
    KelvonFMProcessor processor;
    const auto& list = processor.getParameters();
    ASSERT_EQ(list.size(), 53);

    // Nine globals come first, then four operator blocks of 11, which makes 9 + 44 = 53. Op 2's
    // tl, for example, is at index 9 + 11 + 5 = 25.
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
    // Paired with suffixes by position. Here sl comes before d2r and rr, unlike the factory record
    // order used in the program tests.
    const char* keys[] = {"ar", "d1r", "sl", "d2r", "rr", "tl", "ks", "mul", "dt", "am", "ssg"};
    const char* suffixes[] = {"Attack",    "Decay 1",  "Sustain level", "Decay 2", "Release", "Level (0 = loud)",
                              "Key scale", "Multiple", "Detune",        "AM on",   "SSG-EG"};
    for (int n = 1; n <= 4; ++n)
        for (int k = 0; k < 11; ++k)
        {
            expectedIds.add("op" + juce::String(n) + "_" + keys[k]);
            expectedNames.add("Op" + juce::String(n) + " " + suffixes[k]);
        }

    for (int i = 0; i < 53; ++i)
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
    // Operators 1 to 3 default to tl 127 and operator 4 to 0, the loud end, so only operator 4
    // starts at full level.
    const Case cases[] = {
        {"alg", 0, 7, 4},        {"fb", 0, 7, 4},       {"lfoOn", 0, 1, 0},      {"lfoFreq", 0, 7, 0},
        {"ams", 0, 3, 0},        {"pms", 0, 7, 0},      {"ladder", 0, 1, 1},     {"gain", -24, 18, 9},
        {"bendRange", 0, 12, 2}, {"op1_ar", 0, 31, 31}, {"op2_d1r", 0, 31, 0},   {"op3_sl", 0, 15, 0},
        {"op4_d2r", 0, 31, 0},   {"op1_rr", 0, 15, 8},  {"op1_tl", 0, 127, 127}, {"op2_tl", 0, 127, 127},
        {"op3_tl", 0, 127, 127}, {"op4_tl", 0, 127, 0}, {"op2_ks", 0, 3, 0},     {"op3_mul", 0, 15, 1},
        {"op4_dt", 0, 7, 0},     {"op1_am", 0, 1, 0},   {"op2_ssg", 0, 8, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        auto& p = parameter(processor, c.id);
        const auto& range = p.getNormalisableRange();
        EXPECT_EQ(range.start, c.minimum);
        EXPECT_EQ(range.end, c.maximum);
        // getDefaultValue is normalised: fb's 4 in 0..7 is held as 4/7, so it is converted back
        // before comparing.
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
    // The text is not always the stored number: algorithm "5" is stored as 4, and detune "-0" is
    // 4, a code distinct from zero. SSG values are list positions, from 0 for off to 8.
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
    // 3.14 snaps to 3.1, which a float cannot hold exactly, hence the tolerance; the range ends
    // compare exactly.
    EXPECT_NEAR(processor.p("gain"), 3.1f, 1e-5f);
    // A request above the range ends at its top, 18 dB.
    gain.setValueNotifyingHost(gain.convertTo0to1(40.0f));
    EXPECT_EQ(processor.p("gain"), 18.0f);
}

TEST(Parameters, SsgChoicesAreFourStrokeShapes)
{
    KelvonFMProcessor processor;
    auto* ssg = dynamic_cast<juce::AudioParameterChoice*>(&parameter(processor, "op1_ssg"));
    ASSERT_NE(ssg, nullptr);
    // A shape's position is its stored value, and position + 7 is the chip's register value, so
    // reordering this list would change what the programs select.
    const juce::StringArray expected{"off", "\\\\\\\\", "\\___", "\\/\\/", "\\---", "////", "/---", "/\\/\\", "/___"};
    EXPECT_EQ(ssg->choices, expected);
}
