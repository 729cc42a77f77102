#include "ProcessorTestHelpers.h"
#include "processor/FactoryPresets.h"

using namespace testing_support;

namespace
{
juce::String textOf(KelvonFMProcessor& processor, const juce::String& id)
{
    return processor.parameterState.getParameter(id)->getCurrentValueAsText();
}

struct ChangeCounter : juce::AudioProcessorListener
{
    int count = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++count; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
};
} // namespace

TEST(Programs, FortySixInEightContiguousFamilies)
{
    KelvonFMProcessor processor;
    ASSERT_EQ(processor.getNumPrograms(), 46);

    const std::vector<std::pair<const char*, int>> families{
        {"Bajos", 7},    {"Teclados", 6}, {"Bronces y vientos", 5}, {"Cuerdas y colchones", 6},
        {"Melodías", 7}, {"Campanas", 5}, {"Batería", 7},           {"Efectos", 3}};
    int index = 0;
    for (const auto& [family, count] : families)
        for (int i = 0; i < count; ++i, ++index)
            EXPECT_STREQ(factory::presets[index].family, family) << "program " << index;
    EXPECT_EQ(index, 46);

    const std::pair<int, const char*> names[] = {{0, "Bajo slap"},    {5, "Bajo ácido"}, {10, "Órgano"},
                                                 {23, "Ondas (SSG)"}, {33, "Vibráfono"}, {45, "Robot"}};
    for (const auto& [program, name] : names)
        EXPECT_EQ(processor.getProgramName(program), juce::String::fromUTF8(name));
    EXPECT_EQ(processor.getProgramName(46), "");
    EXPECT_EQ(processor.getProgramName(-1), "");

    processor.changeProgramName(0, "Renamed");
    EXPECT_EQ(processor.getProgramName(0), "Bajo slap");
}

TEST(Programs, ANewProcessorStartsOnProgramZero)
{
    KelvonFMProcessor processor;
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(textOf(processor, "alg"), "1");
    EXPECT_EQ(processor.p("fb"), 6.0f);
}

// Every field of every record lands in the parameter of the same name.
TEST(Programs, EveryPresetLoadsAllFiftyValues)
{
    KelvonFMProcessor processor;
    for (int k = 0; k < factory::numPresets; ++k)
    {
        SCOPED_TRACE(k);
        processor.setCurrentProgram(k);
        const auto& preset = factory::presets[k];
        EXPECT_EQ(processor.getCurrentProgram(), k);
        EXPECT_EQ(processor.p("alg"), preset.alg);
        EXPECT_EQ(processor.p("fb"), preset.fb);
        EXPECT_EQ(processor.p("lfoOn"), preset.lfoOn);
        EXPECT_EQ(processor.p("lfoFreq"), preset.lfoFreq);
        EXPECT_EQ(processor.p("ams"), preset.ams);
        EXPECT_EQ(processor.p("pms"), preset.pms);
        for (int i = 0; i < 4; ++i)
        {
            const auto& op = preset.op[i];
            const auto id = [i](const char* key) { return "op" + juce::String(i + 1) + "_" + key; };
            EXPECT_EQ(processor.p(id("ar")), op.ar);
            EXPECT_EQ(processor.p(id("d1r")), op.d1r);
            EXPECT_EQ(processor.p(id("d2r")), op.d2r);
            EXPECT_EQ(processor.p(id("rr")), op.rr);
            EXPECT_EQ(processor.p(id("sl")), op.sl);
            EXPECT_EQ(processor.p(id("tl")), op.tl);
            EXPECT_EQ(processor.p(id("ks")), op.ks);
            EXPECT_EQ(processor.p(id("mul")), op.mul);
            EXPECT_EQ(processor.p(id("dt")), op.dt);
            EXPECT_EQ(processor.p(id("am")), op.am);
            EXPECT_EQ(processor.p(id("ssg")), op.ssg == 0 ? 0 : op.ssg - 7);
        }
    }
}

TEST(Programs, SsgShapesOfTheSsgPresets)
{
    KelvonFMProcessor processor;
    processor.setCurrentProgram(23);
    EXPECT_EQ(textOf(processor, "op2_ssg"), "\\---");
    EXPECT_EQ(processor.p("op2_ssg"), 4.0f);
    EXPECT_EQ(textOf(processor, "op4_ssg"), "/\\/\\");
    EXPECT_EQ(processor.p("op4_ssg"), 7.0f);
    EXPECT_EQ(textOf(processor, "op1_ssg"), "off");
    EXPECT_EQ(textOf(processor, "op3_ssg"), "off");

    processor.setCurrentProgram(42);
    EXPECT_EQ(textOf(processor, "op2_ssg"), "\\\\\\\\");
}

TEST(Programs, OutOfRangeChangesNothing)
{
    KelvonFMProcessor processor;
    processor.setCurrentProgram(12);
    const auto alg = processor.p("alg");
    for (const int index : {46, -1, 1000, INT32_MIN})
    {
        processor.setCurrentProgram(index);
        EXPECT_EQ(processor.getCurrentProgram(), 12);
        EXPECT_EQ(processor.p("alg"), alg);
    }
}

TEST(Programs, SelectionKeepsGainLadderAndBendRangeAndTellsTheHost)
{
    KelvonFMProcessor processor;
    setPlain(processor, "gain", -3.0f);
    setPlain(processor, "ladder", 0.0f);
    setPlain(processor, "bendRange", 7.0f);

    ChangeCounter counter;
    processor.addListener(&counter);
    processor.setCurrentProgram(31);
    processor.removeListener(&counter);

    EXPECT_EQ(counter.count, 50);
    EXPECT_NEAR(processor.p("gain"), -3.0f, 1e-5f);
    EXPECT_EQ(processor.p("ladder"), 0.0f);
    EXPECT_EQ(processor.p("bendRange"), 7.0f);
}
