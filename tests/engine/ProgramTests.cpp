/*
 * Checks program selection as a host sees it: names and families, the 50 sound values a program
 * loads, and what selecting must leave alone. Loaded values are read back from the parameters, not
 * from the preset table, so the path from record to parameter is tested too. They are gathered in
 * record order with SSG in register form, then compared by checksum for all programs and field by
 * field for three. Both comparisons depend on that one order.
 */
#include "ProcessorTestHelpers.h"
#include "processor/FactoryPresets.h"

using namespace testing_support;

namespace
{
juce::String textOf(KelvonFMProcessor& processor, const juce::String& id)
{
    return processor.parameterState.getParameter(id)->getCurrentValueAsText();
}

// Counts parameter value callbacks only. The other override is empty because the JUCE interface
// declares it pure virtual.
struct ChangeCounter : juce::AudioProcessorListener
{
    int count = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++count; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
};

// A program's 50 values as parameter IDs, in the order of a factory record: alg, fb, four operator
// blocks (ar d1r d2r rr sl tl ks mul dt am ssg), then lfoOn lfoFreq ams pms.
std::vector<juce::String> recordIds()
{
    // 2 + 4 * 11 + 4 = 50 entries. The order inside an operator block differs from the host's
    // parameter order, and changing it here would invalidate every pinned checksum.
    std::vector<juce::String> ids{"alg", "fb"};
    for (int op = 1; op <= 4; ++op)
        for (const char* key : {"ar", "d1r", "d2r", "rr", "sl", "tl", "ks", "mul", "dt", "am", "ssg"})
            ids.push_back("op" + juce::String(op) + "_" + key);
    for (const char* id : {"lfoOn", "lfoFreq", "ams", "pms"})
        ids.push_back(id);
    return ids;
}

// The values the parameters now hold, in record order. SSG shapes read back as the chip's register
// value (0 for off, else shape index + 7), the form the factory records use.
std::vector<int> recordValues(KelvonFMProcessor& processor)
{
    std::vector<int> values;
    for (const auto& id : recordIds())
    {
        const int value = juce::roundToInt(processor.p(id));
        // For example, list position 4 becomes register value 11 and position 7 becomes 14, while
        // off stays 0.
        values.push_back(id.endsWith("_ssg") && value != 0 ? value + 7 : value);
    }
    return values;
}

// FNV-1a over the low byte of each value: catches any changed value and any two swapped fields.
uint32_t checksum(const std::vector<int>& values)
{
    // The multiplication wraps modulo 2^32, which is well defined for uint32_t. Each step feeds
    // the next, so the result depends on the order of the values as well as on the values.
    uint32_t hash = 2166136261u;
    for (const int value : values)
    {
        hash ^= static_cast<uint8_t>(value);
        hash *= 16777619u;
    }
    return hash;
}

// Goes into the failure message, since a differing checksum alone does not tell which value
// changed.
std::string listed(const std::vector<int>& values)
{
    std::string text;
    for (const int value : values)
        text += std::to_string(value) + " ";
    return text;
}
} // namespace

TEST(Programs, FortySixInEightContiguousFamilies)
{
    KelvonFMProcessor processor;
    ASSERT_EQ(processor.getNumPrograms(), 46);

    const std::vector<std::pair<const char*, int>> families{
        {"Bajos", 7},    {"Teclados", 6}, {"Bronces y vientos", 5}, {"Cuerdas y colchones", 6},
        {"Melodías", 7}, {"Campanas", 5}, {"Batería", 7},           {"Efectos", 3}};
    // Runs on across the families, so each must fill an unbroken range: the first takes programs 0
    // to 6, the second 7 to 12. The counts add up to 46.
    int index = 0;
    for (const auto& [family, count] : families)
        for (int i = 0; i < count; ++i, ++index)
            EXPECT_STREQ(factory::presets[index].family, family) << "program " << index;
    EXPECT_EQ(index, 46);

    const std::pair<int, const char*> names[] = {{0, "Bajo slap"},    {5, "Bajo ácido"}, {10, "Órgano"},
                                                 {23, "Ondas (SSG)"}, {33, "Vibráfono"}, {45, "Robot"}};
    // The names hold accented letters, so they are decoded explicitly as UTF-8; juce::String's
    // plain char constructor expects ASCII.
    for (const auto& [program, name] : names)
        EXPECT_EQ(processor.getProgramName(program), juce::String::fromUTF8(name));
    EXPECT_EQ(processor.getProgramName(46), "");
    EXPECT_EQ(processor.getProgramName(-1), "");

    // Factory names are fixed: a rename from the host is ignored.
    processor.changeProgramName(0, "Renamed");
    EXPECT_EQ(processor.getProgramName(0), "Bajo slap");
}

TEST(Programs, ANewProcessorStartsOnProgramZero)
{
    KelvonFMProcessor processor;
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    // Algorithm text "1" is plain value 0. Both this and feedback 6 differ from the parameter
    // defaults of 4, so the test shows that program 0 was really loaded and not merely reported as
    // current.
    EXPECT_EQ(textOf(processor, "alg"), "1");
    EXPECT_EQ(processor.p("fb"), 6.0f);
}

// Pinned per program, so that a typo in the sound table fails here; the values are listed on failure.
TEST(Programs, EveryProgramLoadsItsFiftyValues)
{
    // Indexed by program number. A deliberate change to a sound needs a new checksum here, and a
    // program added without one would be compared with 0.
    const uint32_t expected[factory::numPresets] = {
        0xa9a4d033, 0xd508f160, 0x6ba09fa1, 0x9f919346, 0x660deb44, 0xba9fb963, // 0..5
        0x9bdd7c52, 0xb03145e8, 0x80800fb1, 0x35c3f3c8, 0xe70caf3b, 0x0f4fa2f3, // 6..11
        0x98cb6479, 0x72dd0958, 0x2ba55f53, 0xab1a758a, 0x374dd7c6, 0xfde2eaee, // 12..17
        0x064df053, 0x498d8268, 0x7c894a6f, 0x9aefc7fa, 0x56fe15f5, 0x31718cf3, // 18..23
        0xd6b8713f, 0x091850e5, 0xd012aa21, 0xe5e0bcd9, 0x2d8fc216, 0xe3f22056, // 24..29
        0x3f2634d8, 0x9359ef89, 0xf9b41ace, 0x0a784b33, 0x6722a906, 0xcc6f2468, // 30..35
        0xfc276266, 0x0a5486df, 0xc69a9e0f, 0x26245647, 0xd34cae3c, 0x31bde83a, // 36..41
        0x335fb617, 0xcf165e51, 0x6f1c0f65, 0xd18f3ce9,                         // 42..45
    };

    KelvonFMProcessor processor;
    const auto ids = recordIds();
    // From every parameter at its minimum and again at its maximum, so a value the program forgets
    // to write cannot pass by already holding the right number.
    for (const float start : {0.0f, 1.0f})
    {
        for (int k = 0; k < factory::numPresets; ++k)
        {
            SCOPED_TRACE("program " + std::to_string(k) + " from " + std::to_string(start));
            // start is normalised, so 0 and 1 are the two ends of whatever range the parameter
            // has.
            for (const auto& id : ids)
                processor.parameterState.getParameter(id)->setValueNotifyingHost(start);
            processor.setCurrentProgram(k);
            EXPECT_EQ(processor.getCurrentProgram(), k);
            const auto values = recordValues(processor);
            EXPECT_EQ(checksum(values), expected[k]) << listed(values);
        }
    }
}

TEST(Programs, ThreeRecordsValueByValue)
{
    struct Case
    {
        int program;
        const char* name;
        std::vector<int> values; // record order
    };
    // Complements the checksums by naming the field that differs. Each row of eleven is one
    // operator, with SSG last in register form; the first row is algorithm and feedback, the last
    // the LFO settings.
    const Case cases[] = {
        {7, "Piano eléctrico", {4,  4,                               //
                                31, 8,  0, 6, 2, 38, 1, 14, 0, 0, 0, //
                                31, 6,  2, 6, 4, 0,  1, 1,  0, 0, 0, //
                                31, 10, 0, 6, 3, 34, 1, 1,  3, 0, 0, //
                                31, 5,  2, 6, 4, 4,  1, 1,  5, 0, 0, //
                                0,  0,  0, 0}},
        {23, "Ondas (SSG)", {4,  3,                                //
                             31, 0,  0,  6, 0, 34, 0, 1, 0, 0, 0,  //
                             20, 10, 10, 6, 0, 4,  0, 1, 0, 0, 11, //
                             31, 0,  0,  6, 0, 36, 0, 2, 0, 0, 0,  //
                             20, 8,  8,  6, 0, 6,  0, 1, 3, 0, 14, //
                             0,  0,  0,  0}},
        {45, "Robot", {4,  6,                             //
                       31, 0, 0, 8, 0, 18, 0, 1, 0, 1, 0, //
                       31, 0, 0, 8, 0, 4,  0, 1, 0, 0, 0, //
                       31, 0, 0, 8, 0, 22, 0, 3, 0, 0, 0, //
                       31, 0, 0, 8, 0, 6,  0, 1, 3, 0, 0, //
                       1,  6, 3, 0}},
    };

    KelvonFMProcessor processor;
    const auto ids = recordIds();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        processor.setCurrentProgram(c.program);
        EXPECT_EQ(processor.getProgramName(c.program), juce::String::fromUTF8(c.name));
        const auto values = recordValues(processor);
        // Stops here on a length mismatch, because the loop below indexes both lists.
        ASSERT_EQ(values.size(), c.values.size());
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(values[i], c.values[i]) << ids[i];
    }
}

TEST(Programs, SsgShapesOfTheSsgPresets)
{
    KelvonFMProcessor processor;
    processor.setCurrentProgram(23);
    EXPECT_EQ(textOf(processor, "op2_ssg"), "\\---");
    // Register value 11 in program 23's record is list position 11 - 7 = 4; operator 4's 14 is
    // likewise position 7.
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
    // Starts from a program in the middle, so that falling back to 0 or clamping to 45 would show
    // up.
    processor.setCurrentProgram(12);
    const auto alg = processor.p("alg");
    // 46 is the first index past the end, and INT32_MIN is the most negative an int can be.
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
    // These three are the parameters outside the 50 record values. Each is set away from its
    // default (9, 1 and 2), so a reset would be noticed as well as an overwrite.
    setPlain(processor, "gain", -3.0f);
    setPlain(processor, "ladder", 0.0f);
    setPlain(processor, "bendRange", 7.0f);

    // Attached after the three settings above, so only the program change is counted, and removed
    // before the counter is destroyed, since the processor outlives it.
    ChangeCounter counter;
    processor.addListener(&counter);
    processor.setCurrentProgram(31);
    processor.removeListener(&counter);

    // One callback per record value; a loader that skipped values already in place could fall
    // short of 50.
    EXPECT_EQ(counter.count, 50);
    // Gain goes through the normalised scale and 0.1 dB steps, so it may come back with a small
    // rounding error.
    EXPECT_NEAR(processor.p("gain"), -3.0f, 1e-5f);
    EXPECT_EQ(processor.p("ladder"), 0.0f);
    EXPECT_EQ(processor.p("bendRange"), 7.0f);
}
