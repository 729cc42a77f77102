#include "ProcessorTestHelpers.h"
#include "engine/FactoryPresets.h"

#include <map>
#include <functional>
#include <future>
#include <thread>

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

// A program's 50 values as parameter IDs, in the order of a factory record: alg, fb, four operator
// blocks (ar d1r d2r rr sl tl ks mul dt am ssg), then lfoOn lfoFreq ams pms.
std::vector<juce::String> recordIds()
{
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
        values.push_back(id.endsWith("_ssg") && value != 0 ? value + 7 : value);
    }
    return values;
}

// The fields of a factory record under the IDs of the parameters they set, by the record's own field
// names: a loader that reads one field into another parameter fails against this. SSG shapes are kept
// as the chip's register value (0 for off, else shape index + 7) and read back as the shape index.
std::vector<std::pair<juce::String, int>> fieldsOf(const FactoryPreset& preset)
{
    const auto& record = preset.sound;
    std::vector<std::pair<juce::String, int>> fields{{"alg", record.alg},     {"fb", record.fb},
                                                     {"lfoOn", record.lfoOn}, {"lfoFreq", record.lfoFreq},
                                                     {"ams", record.ams},     {"pms", record.pms}};
    for (int n = 0; n < 4; ++n)
    {
        const auto& op = record.op[(size_t)n];
        const auto id = [n](const char* key) { return "op" + juce::String(n + 1) + "_" + key; };
        const std::pair<const char*, int> operatorFields[] = {
            {"ar", op.ar}, {"d1r", op.d1r}, {"d2r", op.d2r}, {"rr", op.rr}, {"sl", op.sl},
            {"tl", op.tl}, {"ks", op.ks},   {"mul", op.mul}, {"dt", op.dt}, {"am", op.am}};
        for (const auto& [key, value] : operatorFields)
            fields.emplace_back(id(key), value);
        fields.emplace_back(id("ssg"), op.ssg == 0 ? 0 : op.ssg - 7);
    }
    return fields;
}

// FNV-1a over the low byte of each value: catches any changed value and any two swapped fields.
uint32_t fingerprint(const std::vector<int>& values)
{
    uint32_t hash = 2166136261u;
    for (const int value : values)
    {
        hash ^= static_cast<uint8_t>(value);
        hash *= 16777619u;
    }
    return hash;
}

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
    int index = 0;
    for (const auto& [family, count] : families)
        for (int i = 0; i < count; ++i, ++index)
            EXPECT_STREQ(factory::presets[index].family, family) << "program " << index;
    EXPECT_EQ(index, 46);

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

// Every program sets every one of its fifty values from its own record, whether each parameter starts
// at the bottom or the top of its range: a field the program forgets to write, writes into another
// parameter, or holds outside the parameter's range (and so is clamped) fails here and is named.
TEST(Programs, EveryProgramWritesEveryFieldOfItsRecordFromEitherEndOfEachRange)
{
    KelvonFMProcessor processor;
    const auto ids = recordIds();
    for (int k = 0; k < factory::numPresets; ++k)
    {
        const auto fields = fieldsOf(factory::presets[k]);
        ASSERT_EQ(fields.size(), ids.size());
        for (const float start : {0.0f, 1.0f})
        {
            SCOPED_TRACE("program " + std::to_string(k) + " from " + std::to_string(start));
            for (const auto& id : ids)
                processor.parameterState.getParameter(id)->setValueNotifyingHost(start);
            processor.setCurrentProgram(k);
            EXPECT_EQ(processor.getCurrentProgram(), k);
            for (const auto& [id, value] : fields)
            {
                const auto& range = processor.parameterState.getParameter(id)->getNormalisableRange();
                const auto plain = static_cast<float>(value);
                EXPECT_TRUE(plain >= range.start && plain <= range.end) << id << " = " << value << " is outside";
                EXPECT_EQ(processor.p(id), plain) << id;
            }
        }
    }
}

// Hosts and saved projects recall a factory sound by its number, so the names and the sounds must not
// move or change unnoticed. This is the one recorded copy: a name per program and a fingerprint of its
// fifty values as the processor loads them (listed on failure). A deliberate change of a factory sound
// updates its line here.
TEST(Programs, TheFactorySoundsAreTheRecordedOnes)
{
    const std::pair<const char*, uint32_t> recorded[factory::numPresets] = {
        {"Bajo slap", 0xa9a4d033},
        {"Bajo sinte", 0xd508f160},
        {"Bajo picado", 0x6ba09fa1},
        {"Bajo profundo", 0x9f919346},
        {"Bajo de dedo", 0x660deb44},
        {"Bajo ácido", 0xba9fb963},
        {"Bajo metálico", 0x9bdd7c52},
        {"Piano eléctrico", 0xb03145e8},
        {"Piano brillante", 0x80800fb1},
        {"Clavinet", 0x35c3f3c8},
        {"Órgano", 0xe70caf3b},
        {"Órgano de iglesia", 0x0f4fa2f3},
        {"Clave", 0x98cb6479},
        {"Bronces", 0x72dd0958},
        {"Trompeta", 0x2ba55f53},
        {"Saxo", 0xab1a758a},
        {"Flauta", 0x374dd7c6},
        {"Clarinete", 0xfde2eaee},
        {"Cuerdas", 0x064df053},
        {"Colchón cálido", 0x498d8268},
        {"Colchón brillante", 0x7c894a6f},
        {"Coro", 0x9aefc7fa},
        {"Pizzicato", 0x56fe15f5},
        {"Ondas (SSG)", 0x31718cf3},
        {"Melodía áspera", 0xd6b8713f},
        {"Sierra", 0x091850e5},
        {"Cuadrada", 0xd012aa21},
        {"Silbido", 0xe5e0bcd9},
        {"Distorsionada", 0x2d8fc216},
        {"Guitarra punteada", 0xe3f22056},
        {"Guitarra distorsionada", 0x3f2634d8},
        {"Campana", 0x9359ef89},
        {"Marimba", 0xf9b41ace},
        {"Vibráfono", 0x0a784b33},
        {"Glockenspiel", 0x6722a906},
        {"Campana tubular", 0xcc6f2468},
        {"Bombo", 0xfc276266},
        {"Redoblante", 0x0a5486df},
        {"Hi-hat cerrado", 0xc69a9e0f},
        {"Hi-hat abierto", 0x26245647},
        {"Platillo", 0xd34cae3c},
        {"Tom", 0x31bde83a},
        {"Palmas", 0x335fb617},
        {"Viento", 0xcf165e51},
        {"Sirena", 0x6f1c0f65},
        {"Robot", 0xd18f3ce9},
    };

    KelvonFMProcessor processor;
    for (int k = 0; k < factory::numPresets; ++k)
    {
        SCOPED_TRACE("program " + std::to_string(k));
        EXPECT_EQ(processor.getProgramName(k), juce::String::fromUTF8(recorded[k].first));
        processor.setCurrentProgram(k);
        const auto values = recordValues(processor);
        EXPECT_EQ(fingerprint(values), recorded[k].second) << listed(values);
    }
}

// Two programs with the same fifty values would be one sound under two names.
TEST(Programs, NamesAndSoundsAreDistinct)
{
    KelvonFMProcessor processor;
    std::map<std::vector<int>, int> sounds;
    std::map<juce::String, int> names;
    for (int k = 0; k < factory::numPresets; ++k)
    {
        SCOPED_TRACE("program " + std::to_string(k));
        processor.setCurrentProgram(k);
        const auto name = processor.getProgramName(k);
        EXPECT_TRUE(name.trim().isNotEmpty() && name == name.trim());
        EXPECT_TRUE(names.emplace(name, k).second) << "the name of program " << names[name];
        const auto values = recordValues(processor);
        EXPECT_TRUE(sounds.emplace(values, k).second) << "the sound of program " << sounds[values];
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

// A host chooses a program from its own thread, then its audio call first sends values it held from
// before (as Ardour does with a preset chosen right after the plug-in was added): the block plays the
// program, as the host shows it. Values set after the program on any other thread stand, and a run
// that is all on one thread (offline renders, these tests) keeps every value set after the program.
TEST(Programs, AProgramAHostChoseWinsOverOlderValuesItSendsInTheNextAudioCall)
{
    const auto stale = [](KelvonFMProcessor& p)
    {
        setPlain(p, "alg", 0.0f);
        setPlain(p, "op2_mul", 3.0f);
    };
    KelvonFMProcessor reference;
    reference.setCurrentProgram(10);

    // The host's own thread chooses the program and lives on, as a host's threads do (a thread that
    // has ended may hand its identity to the next one).
    const auto chooseOnTheHostsThread = [](KelvonFMProcessor& p, const std::function<void()>& meanwhile)
    {
        std::promise<void> chosen, done;
        std::thread host(
            [&]
            {
                p.setCurrentProgram(10);
                chosen.set_value();
                done.get_future().wait();
            });
        chosen.get_future().wait();
        meanwhile();
        done.set_value();
        host.join();
    };

    Harness h(48000.0, 64);
    chooseOnTheHostsThread(*h,
                           [&]
                           {
                               std::thread(
                                   [&]
                                   {
                                       stale(*h); // what the host's audio thread sends first
                                       h.block(64);
                                   })
                                   .join();
                           });
    for (const char* id : {"alg", "op2_mul", "op4_tl"})
        EXPECT_EQ(h->p(id), reference.p(id)) << id;

    chooseOnTheHostsThread(*h,
                           [&]
                           {
                               setPlain(*h, "op2_mul", 5.0f); // a knob, on another thread than the audio
                               std::thread([&] { h.block(64); }).join();
                           });
    EXPECT_EQ(h->p("op2_mul"), 5.0f);

    h->setCurrentProgram(10);
    stale(*h);
    h.block(64);
    EXPECT_EQ(h->p("alg"), 0.0f) << "one thread: the later value stands";
}
