// Loads the built VST3 and LV2 files through the framework's own plug-in hosting, as a sequencer
// does, and holds them to what the processor does in-process (written by zevaraver-host-reference).

#include "../midifile/SmfBuilder.h"
#include "HostScenarios.h"
#include "ProcessorState.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <thread>

using testing_support::stateOf;

namespace
{
juce::File referenceFolder;

struct Format
{
    const char* name;
    const char* path;
};

std::unique_ptr<juce::AudioPluginFormat> makeFormat(const juce::String& name)
{
    if (name == "VST3")
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::LV2PluginFormat>();
}

class Hosted : public ::testing::TestWithParam<Format>
{
protected:
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;

    void SetUp() override
    {
        format = makeFormat(GetParam().name);
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile(found, GetParam().path);
        ASSERT_EQ(found.size(), 1) << GetParam().path;
        description = *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> create(double rate = 48000.0)
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription(description, rate, hostcheck::maxBlock, error);
        EXPECT_NE(instance, nullptr) << error;
        return instance;
    }
};

// Largest difference between two stereo buffers; a length mismatch counts as infinite.
float maxDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() < 2 || b.getNumChannels() < 2)
        return std::numeric_limits<float>::infinity();
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max(worst, std::abs(a.getSample(ch, i) - b.getSample(ch, i)));
    return worst;
}

float peak(const juce::AudioBuffer<float>& buffer)
{
    return std::max(buffer.getMagnitude(0, 0, buffer.getNumSamples()),
                    buffer.getMagnitude(1, 0, buffer.getNumSamples()));
}

void pumpMessages(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Runs every message already queued. The framework's window embedding queues calls that hold a
// plain pointer to itself when the plug-in's window moves, so a host must let them run before
// it closes the editor (as an interactive host always does between a resize and a close).
void settleMessages()
{
    for (int round = 0; round < 4; ++round)
    {
        pumpMessages(50);
        std::atomic<bool> reached{false};
        juce::MessageManager::callAsync([&reached] { reached = true; });
        while (!reached.load())
            pumpMessages(5);
    }
}

// Joins worker threads while the message loop keeps running: a plug-in may hand work to the
// message thread from its audio calls, and a blocked message thread would deadlock it.
void joinWhilePumping(std::vector<std::thread>& threads, std::atomic<int>& finished)
{
    while (finished.load() < static_cast<int>(threads.size()))
        pumpMessages(5);
    for (auto& t : threads)
        t.join();
}

// The step a stepped parameter's plain value lands on, as a normalised value.
float nearestStep(const juce::AudioProcessorParameter& parameter, float normalised)
{
    const auto last = static_cast<float>(parameter.getNumSteps() - 1);
    return std::round(normalised * last) / last;
}
} // namespace

TEST_P(Hosted, DescriptionMatchesTheProcessor)
{
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    const auto described = instance->getPluginDescription();
    EXPECT_EQ(described.name, "ZevarAver FM");
    EXPECT_TRUE(described.isInstrument) << described.category;
    EXPECT_EQ(described.numInputChannels, 0);
    EXPECT_EQ(described.numOutputChannels, 2);
    EXPECT_TRUE(instance->acceptsMidi());
    EXPECT_FALSE(instance->producesMidi());
    EXPECT_EQ(instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ(instance->getTotalNumOutputChannels(), 2);

    const bool isLv2 = juce::String(GetParam().name) == "LV2";
    juce::StringArray lines;
    lines.addLines(referenceFolder.getChildFile("description.txt").loadFileAsString());
    lines.removeEmptyStrings();
    int parameters = 0;
    juce::StringArray programNames;
    for (const auto& line : lines)
    {
        juce::StringArray fields;
        fields.addTokens(line, "\t", "");
        if (fields[0] == "program")
        {
            programNames.add(fields[1]);
            continue;
        }
        ++parameters;
        SCOPED_TRACE(fields[1].toStdString());
        auto* hosted = hostcheck::findParameter(*instance, fields[1]);
        ASSERT_NE(hosted, nullptr);
        EXPECT_NEAR(hosted->getDefaultValue(), fields[2].getFloatValue(), 1e-5f);
        for (int k = 4; k < fields.size(); ++k)
        {
            const auto probe = fields[k].upToFirstOccurrenceOf("=", false, false).getFloatValue();
            const auto expected = fields[k].fromFirstOccurrenceOf("=", false, false);
            const auto text = hosted->getText(probe, 1024);
            // LV2 carries texts only for listed values; a host prints other numbers its own way,
            // so there the number must match, not its formatting.
            if (isLv2 && text != expected && expected.containsOnly("-+.0123456789"))
                EXPECT_DOUBLE_EQ(text.getDoubleValue(), expected.getDoubleValue()) << "at " << probe;
            else
                EXPECT_EQ(text, expected) << "at " << probe;
        }
    }
    EXPECT_EQ(parameters, 55); // the 53 of the first releases, then Mode and Part

    ASSERT_EQ(instance->getNumPrograms(), 46);
    juce::StringArray hostedNames;
    for (int i = 0; i < 46; ++i)
        hostedNames.add(instance->getProgramName(i));
    // LV2 publishes the programs as presets, which hosts list in an order of their own.
    if (isLv2)
    {
        hostedNames.sort(false);
        programNames.sort(false);
    }
    EXPECT_EQ(hostedNames, programNames);
}

TEST_P(Hosted, RendersExactlyAsInProcess)
{
    for (const auto& scenario : hostcheck::scenarios())
    {
        for (const double rate : hostcheck::rates)
        {
            SCOPED_TRACE(hostcheck::fileName(scenario, rate).toStdString());
            auto instance = create(rate);
            ASSERT_NE(instance, nullptr);
            const auto hosted = hostcheck::render(*instance, scenario, rate, 1234);
            const auto expected = hostcheck::readRaw(referenceFolder.getChildFile(hostcheck::fileName(scenario, rate)));
            ASSERT_GT(peak(expected), 0.01f);
            const float difference = maxDifference(hosted, expected);
            EXPECT_LE(difference, 1e-6f);
            std::printf("%s %s: %d samples, largest difference %g\n", GetParam().name,
                        hostcheck::fileName(scenario, rate).toRawUTF8(), expected.getNumSamples(),
                        static_cast<double>(difference));
        }
    }
}

// Each program as the host lists it (LV2's presets, in the host's own order), chosen through the host,
// sounds exactly as zevaraver-render plays that program: the same chord, sample for sample.
TEST_P(Hosted, EveryProgramChosenInTheHostSoundsAsTheRenderToolPlaysIt)
{
    juce::StringArray lines, programNames;
    lines.addLines(referenceFolder.getChildFile("description.txt").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith("program\t"))
            programNames.add(line.fromFirstOccurrenceOf("\t", false, false).upToFirstOccurrenceOf("\t", false, false));
    ASSERT_EQ(programNames.size(), 46);

    // 120 beats a minute at 480 ticks a beat: 0.4 s is 384 ticks.
    const int chord[] = {48, 60, 64, 67};
    smf::Track track;
    for (const int note : chord)
        track.event(0, {0x90, static_cast<uint8_t>(note), 100});
    for (size_t i = 0; i < std::size(chord); ++i)
        track.event(i == 0 ? 384u : 0u, {0x80, static_cast<uint8_t>(chord[i]), 0});
    track.end();
    const auto work = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("zevaraver-presets-" + juce::Uuid().toString());
    ASSERT_TRUE(work.createDirectory());
    const auto midi = work.getChildFile("chord.mid");
    const auto bytes = smf::file(0, 480, {track});
    ASSERT_TRUE(midi.replaceWithData(bytes.data(), bytes.size()));
    hostcheck::Scenario scenario{"chord", 0.6, {}, {}};
    for (const int note : chord)
        scenario.events.push_back(hostcheck::on(0.0, note));
    for (const int note : chord)
        scenario.events.push_back(hostcheck::off(0.4, note));

    auto instance = create();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->getNumPrograms(), 46);
    juce::WavAudioFormat wavFormat;
    for (int hostIndex = 0; hostIndex < 46; ++hostIndex)
    {
        const auto name = instance->getProgramName(hostIndex);
        const int program = programNames.indexOf(name);
        SCOPED_TRACE(name.toStdString());
        ASSERT_GE(program, 0);
        instance->setCurrentProgram(hostIndex);
        const auto hosted = hostcheck::render(*instance, scenario, 48000.0, static_cast<uint32_t>(hostIndex));

        const auto wav = work.getChildFile(juce::String(program) + ".wav");
        juce::ChildProcess render;
        ASSERT_TRUE(
            render.start(juce::StringArray{ZEVARAVER_RENDER_PATH, "--program", juce::String(program), "--rate", "48000",
                                           "--tail", "0.2", midi.getFullPathName(), wav.getFullPathName()}));
        const auto output = render.readAllProcessOutput();
        ASSERT_EQ(render.getExitCode(), 0u) << output;
        std::unique_ptr<juce::AudioFormatReader> reader(
            wavFormat.createReaderFor(wav.createInputStream().release(), true));
        ASSERT_NE(reader, nullptr);
        juce::AudioBuffer<float> rendered(2, static_cast<int>(reader->lengthInSamples));
        reader->read(&rendered, 0, rendered.getNumSamples(), 0, true, true);
        ASSERT_GT(peak(rendered), 0.01f);
        EXPECT_EQ(maxDifference(hosted, rendered), 0.0f);
    }
    work.deleteRecursively();
}

TEST_P(Hosted, StateMovesToAFreshInstanceAndGarbageChangesNothing)
{
    const auto scenario = hostcheck::sequence();
    auto source = create();
    ASSERT_NE(source, nullptr);
    source->setCurrentProgram(20);
    hostcheck::findParameter(*source, "Feedback")->setValueNotifyingHost(0.0f);
    hostcheck::findParameter(*source, "Op2 Multiple")->setValueNotifyingHost(0.6f);
    // Formats pass host changes on with the next block, so the state is taken after playing once.
    hostcheck::render(*source, scenario, 48000.0, 7);
    pumpMessages(50);
    juce::MemoryBlock state;
    source->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);
    const auto sourceSound = hostcheck::render(*source, scenario, 48000.0, 7);

    auto fresh = create();
    ASSERT_NE(fresh, nullptr);
    const auto defaultSound = hostcheck::render(*fresh, scenario, 48000.0, 7);
    fresh->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    pumpMessages(50);
    EXPECT_EQ(maxDifference(hostcheck::render(*fresh, scenario, 48000.0, 9), sourceSound), 0.0f);
    EXPECT_GT(maxDifference(defaultSound, sourceSound), 0.01f) << "the state must make an audible difference";

    auto untouched = create();
    ASSERT_NE(untouched, nullptr);
    const char garbage[] = "VC2!\x10\0\0\0<nonsense/>and more bytes";
    untouched->setStateInformation(garbage, sizeof(garbage));
    juce::MemoryBlock random(700);
    juce::Random(3).fillBitsRandomly(random.getData(), random.getSize());
    untouched->setStateInformation(random.getData(), static_cast<int>(random.getSize()));
    pumpMessages(50);
    EXPECT_EQ(maxDifference(hostcheck::render(*untouched, scenario, 48000.0, 7), defaultSound), 0.0f);
}

// LV2 is left out: there a switch's in-between value stays in the host's own copy and never reaches
// the plug-in, which already holds the stored step and so has no change to report.
class HostedVst3 : public Hosted
{
};

// A host may leave a switch or a choice between its steps; the state keeps the step it reads as,
// and a restore must bring every parameter back to exactly that step, whatever it held meanwhile.
TEST_P(HostedVst3, RestoredStateSetsSwitchesAndChoicesToTheirStoredSteps)
{
    juce::StringArray names{"Algorithm", "LFO on", "LFO rate", "DAC distortion (MD1)"};
    for (int op = 1; op <= 4; ++op)
        for (const char* key : {" Detune", " AM on", " SSG-EG"})
            names.add("Op" + juce::String(op) + key);
    // Formats pass changes on with the next block, so a short silence is played after each.
    const hostcheck::Scenario settle{"settle", 0.02, {}, {}};
    const std::pair<float, float> savedThenChanged[] = {{0.418f, 0.202f}, {0.73f, 0.91f}, {1.0f, 0.6f}};

    for (const auto& [saved, changed] : savedThenChanged)
    {
        SCOPED_TRACE(juce::String(saved) + " saved, then " + juce::String(changed));
        auto instance = create();
        ASSERT_NE(instance, nullptr);
        std::vector<juce::AudioProcessorParameter*> parameters;
        for (const auto& name : names)
        {
            parameters.push_back(hostcheck::findParameter(*instance, name));
            ASSERT_NE(parameters.back(), nullptr) << name;
        }
        hostcheck::prepare(*instance, 48000.0);
        const auto playSettle = [&]
        {
            hostcheck::play(*instance, settle, 48000.0, 1);
            pumpMessages(50);
        };

        for (auto* parameter : parameters)
            parameter->setValueNotifyingHost(saved);
        playSettle();
        const auto state = stateOf(*instance);
        for (auto* parameter : parameters)
            parameter->setValueNotifyingHost(changed);
        playSettle();

        instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        playSettle();
        for (size_t i = 0; i < parameters.size(); ++i)
            EXPECT_NEAR(parameters[i]->getValue(), nearestStep(*parameters[i], saved), 1e-6f) << names[(int)i];
        instance->releaseResources();
    }
}

TEST_P(Hosted, SixteenInstancesOnOtherThreads)
{
    const auto scenario = hostcheck::automation();
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    for (int i = 0; i < 16; ++i)
    {
        instances.push_back(create());
        ASSERT_NE(instances.back(), nullptr);
    }

    for (auto& instance : instances)
        hostcheck::prepare(*instance, 48000.0);

    std::vector<juce::AudioBuffer<float>> outputs(instances.size());
    std::vector<std::thread> threads;
    std::atomic<int> finished{0};
    for (size_t i = 0; i < instances.size(); ++i)
        threads.emplace_back(
            [&, i]
            {
                outputs[i] = hostcheck::play(*instances[i], scenario, 48000.0, 100 + (uint32_t)i);
                ++finished;
            });
    joinWhilePumping(threads, finished);
    for (auto& instance : instances)
        instance->releaseResources();

    ASSERT_GT(peak(outputs[0]), 0.01f);
    for (size_t i = 1; i < outputs.size(); ++i)
        EXPECT_EQ(maxDifference(outputs[i], outputs[0]), 0.0f) << "instance " << i;

    std::vector<size_t> order(instances.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    for (const auto i : order)
        instances[i].reset();
}

TEST_P(Hosted, EditorOpensResizesAndFollowsTheAudioSide)
{
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->hasEditor());
    instance->prepareToPlay(48000.0, 512);

    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE(round);
        std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        juce::DocumentWindow window("host", juce::Colours::black, 0, true);
        window.setUsingNativeTitleBar(false);
        window.setContentNonOwned(editor.get(), true);
        window.setVisible(true);
        pumpMessages(60);
        EXPECT_GE(editor->getWidth(), 1100);
        EXPECT_GE(editor->getHeight(), 740);

        for (const auto& [w, h] : {std::pair{1100, 740}, std::pair{1800, 1150}, std::pair{1200, 780}})
        {
            editor->setSize(w, h);
            pumpMessages(40);
            EXPECT_EQ(editor->getWidth(), w);
            EXPECT_EQ(editor->getHeight(), h);
        }

        if (round == 9)
        {
            // A program change played on the audio thread moves the parameters; the host's view of
            // them, which drives the plug-in's own knobs, must follow while the editor is open.
            auto* algorithm = hostcheck::findParameter(*instance, "Algorithm");
            ASSERT_NE(algorithm, nullptr);
            const float before = algorithm->getValue();
            const auto stateBefore = stateOf(*instance);
            std::vector<std::thread> audio;
            std::atomic<int> finished{0};
            audio.emplace_back(
                [&]
                {
                    juce::AudioBuffer<float> buffer(2, 512);
                    juce::MidiBuffer midi;
                    midi.addEvent(juce::MidiMessage::programChange(1, 23), 0); // a different algorithm
                    instance->processBlock(buffer, midi);
                    midi.clear();
                    instance->processBlock(buffer, midi);
                    ++finished;
                });
            joinWhilePumping(audio, finished);
            pumpMessages(300);
            if (juce::String(GetParam().name) == "VST3")
            {
                EXPECT_NE(algorithm->getValue(), before);
            }
            else
            {
                // The framework's LV2 host keeps its parameter objects for changes it makes itself;
                // the plug-in's window reads the instance directly, so the instance's own state is
                // what must have moved.
                EXPECT_NE(stateOf(*instance), stateBefore);
            }
        }

        settleMessages();
        window.setVisible(false);
        settleMessages();
        window.clearContentComponent();
        editor.reset();
        pumpMessages(20);
    }
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Formats, Hosted,
                         ::testing::Values(Format{"VST3", ZEVARAVER_VST3_BUNDLE}, Format{"LV2", ZEVARAVER_LV2_BUNDLE}),
                         [](const auto& test) { return std::string(test.param.name); });
INSTANTIATE_TEST_SUITE_P(Formats, HostedVst3, ::testing::Values(Format{"VST3", ZEVARAVER_VST3_BUNDLE}),
                         [](const auto& test) { return std::string(test.param.name); });

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Run as the framework's own applications and hosts run: that is what makes its X11 code call
    // XInitThreads and install its error handlers, without which the first harmless X error that a
    // plug-in's window causes would end the process.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI juce;
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    referenceFolder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("zevaraver-host-reference-" + juce::Uuid().toString());
    juce::ChildProcess reference;
    if (!reference.start(juce::StringArray{ZEVARAVER_HOST_REFERENCE, referenceFolder.getFullPathName()}) ||
        !reference.waitForProcessToFinish(300000) || reference.getExitCode() != 0)
    {
        std::fprintf(stderr, "zevaraver-host-reference failed\n");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    referenceFolder.deleteRecursively();
    return result;
}
