// Ardour, the sequencer musicians use on Linux, as a host: sessions driven headless through its Lua
// interpreter (ardour7-lua, the dummy audio backend), each export held to what zevaraver-render makes
// of the same notes and settings. Every case runs in new Ardour processes several times over, since
// what goes wrong between a host and a plug-in often depends on the order its threads happen to take.

#include "../midifile/SmfBuilder.h"
#include "processor/KelvonFMProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
constexpr int runsPerCase = 3;
constexpr double rate = 48000.0;
constexpr double noteOn = 0.5, noteOff = 1.5, length = 3.0;

// A4 from 0.5 s to 1.5 s, played into the instrument by a Lua DSP script placed before it.
const char* const noteSource = R"lua(ardour { ["type"] = "dsp", name = "ZevarAver Test Note", category = "Test",
          license = "MIT", author = "ZevarAver", description = "A4 from 0.5 s to 1.5 s" }

function dsp_ioconfig ()
    return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

function dsp_run (_, _, n_samples)
    if not Session:transport_rolling () then return end
    local pos = Session:transport_sample ()
    local rate = Session:nominal_sample_rate ()
    local n = 1
    for _, e in ipairs ({ { 0.5, 0x90, 100 }, { 1.5, 0x80, 0 } }) do
        local at = math.floor (e[1] * rate)
        if at >= pos and at < pos + n_samples then
            midiout[n] = { time = at - pos + 1, data = { e[2], 69, e[3] } }
            n = n + 1
        end
    end
end
)lua";

// One session in one process: a new one (the instrument after the note source, then a factory program
// from the host's preset list, or an automation lane on a knob), or one saved before, reopened. It
// exports the first three seconds and saves.
const char* const sessionScript = R"lua(local env = os.getenv
AudioEngine:set_backend ("None (Dummy)", "", "")
local s
if env ("ZV_REOPEN") == "1" then
    s = load_session (env ("ZV_SESSION"), "zv")
else
    s = create_session (env ("ZV_SESSION"), "zv", 48000)
end
assert (s, "no session")
local t
if env ("ZV_REOPEN") == "1" then
    t = s:route_by_name ("track"):to_track ()
else
    local kind = env ("ZV_FORMAT") == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
    local info = ARDOUR.LuaAPI.new_plugin_info ("ZevarAver FM", kind)
    assert (not info:isnil (), "the host does not find the plug-in")
    local tl = s:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
        ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, info, nil, nil, 1, "track",
        ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
    t = tl:front ()
    t:add_processor_by_index (ARDOUR.LuaAPI.new_luaproc (s, "ZevarAver Test Note"), 0, nil, true)
    local insert = t:nth_plugin (1):to_insert ()
    local preset = env ("ZV_PRESET")
    if preset and preset ~= "" then
        local plugin = insert:plugin (0)
        local p = plugin:preset_by_label (preset)
        assert (p, "no preset " .. preset)
        assert (plugin:load_preset (p), "the preset did not load")
    end
    local knob = tonumber (env ("ZV_AUTOMATE") or "")
    if knob then
        local ac = insert:to_automatable ():automation_control (
            Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, knob), false)
        assert (not ac:isnil (), "no automation for knob " .. knob)
        local before, after = tonumber (env ("ZV_BEFORE")), tonumber (env ("ZV_AFTER"))
        local list = ac:alist ()
        -- A step at 1 s: each value holds until the next point.
        list:set_interpolation (Evoral.InterpolationStyle.Discrete)
        list:add (Temporal.timepos_t (0), before, false, false)
        list:add (Temporal.timepos_t (48000), after, false, false)
        list:add (Temporal.timepos_t (144000), after, false, false)
        ac:set_automation_state (ARDOUR.AutoState.Play)
    end
end
local e = s:simple_export ()
e:set_name ("export")
e:set_folder (env ("ZV_OUT"))
e:set_range (0, 144000)
e:set_preset ("75969a1c-3133-4694-864b-a1fa50e43348") -- Ardour's own "WAV @ session rate", 16 bits
assert (e:run_export (), "the export failed")
print ("exported")
s:save_state ("", false, false, false, false, false)
print ("saved")
)lua";

juce::File tempFolder(const juce::String& what)
{
    auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                      .getChildFile("zevaraver-ardour-" + what + "-" + juce::Uuid().toString());
    folder.createDirectory();
    return folder;
}

juce::String quoted(const juce::String& s)
{
    return "'" + s.replace("'", "'\\''") + "'";
}

struct ArdourRun
{
    bool exported = false; // the script reached the end of its export
    bool saved = false;
    bool crashed = false; // ended by a signal
    bool ours = false;    // with the plug-in's code in the aborting thread
    juce::String output, backtrace;
    juce::File wav;
};

std::vector<float> readMono(const juce::File& file)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr || reader->numChannels < 1)
        return {};
    juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return {buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples()};
}

double levelDb(const std::vector<float>& x, double from, double to)
{
    const auto a = static_cast<size_t>(from * rate), b = std::min(x.size(), static_cast<size_t>(to * rate));
    double sum = 0.0;
    for (size_t i = a; i < b; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return 10.0 * std::log10(sum / static_cast<double>(std::max<size_t>(1, b - a)) + 1e-20);
}

// 1 for the same waveform at any level, near 0 for another pitch or another sound.
double correlation(const std::vector<float>& x, const std::vector<float>& y, double from, double to)
{
    const auto a = static_cast<size_t>(from * rate);
    const auto b = std::min({x.size(), y.size(), static_cast<size_t>(to * rate)});
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (size_t i = a; i < b; ++i)
    {
        xy += static_cast<double>(x[i]) * y[i];
        xx += static_cast<double>(x[i]) * x[i];
        yy += static_cast<double>(y[i]) * y[i];
    }
    return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// The export sounds as the reference does over a stretch: the same waveform, within half a decibel.
void expectSoundsAs(const std::vector<float>& heard, const std::vector<float>& reference, double from, double to)
{
    EXPECT_GT(correlation(heard, reference, from, to), 0.99) << "from " << from << " s to " << to << " s";
    EXPECT_NEAR(levelDb(heard, from, to), levelDb(reference, from, to), 0.5)
        << "from " << from << " s to " << to << " s";
}

class Ardour : public ::testing::TestWithParam<const char*>
{
protected:
    juce::File home, work;

    static bool available()
    {
        return juce::File("/usr/lib/ardour7/luasession").existsAsFile() && juce::File("/usr/bin/gdb").existsAsFile();
    }

    void SetUp() override
    {
        if (!available())
            GTEST_SKIP() << "Ardour or gdb is not installed (scripts/setup.sh installs Debian's ardour and gdb)";
        // A home of its own: Ardour keeps its configuration, scripts and plug-in cache there.
        home = tempFolder("home");
        work = tempFolder("work");
        const auto scripts = home.getChildFile(".config/ardour7/scripts");
        ASSERT_TRUE(scripts.createDirectory());
        ASSERT_TRUE(scripts.getChildFile("zevaraver_test_note.lua").replaceWithText(noteSource));
        ASSERT_TRUE(work.getChildFile("session.lua").replaceWithText(sessionScript));
        if (juce::String(format()) == "VST3")
        {
            const auto link = home.getChildFile(".vst3/ZevarAver FM.vst3");
            ASSERT_TRUE(link.getParentDirectory().createDirectory());
            ASSERT_TRUE(juce::File(ZEVARAVER_VST3_BUNDLE).createSymbolicLink(link, true));
            // Ardour finds VST3 plug-ins through the cache its scanner fills.
            ASSERT_EQ(std::system(("HOME=" + quoted(home.getFullPathName()) +
                                   " LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f " +
                                   quoted(link.getFullPathName()) + " >/dev/null 2>&1")
                                      .toRawUTF8()),
                      0);
        }
    }

    void TearDown() override
    {
        home.deleteRecursively();
        work.deleteRecursively();
    }

    static const char* format() { return GetParam(); }

    // One Ardour process, under the debugger so that an abort says where it happened. Ardour's own
    // exporter sometimes frees memory twice as an export ends (in its frames alone, none of the
    // plug-in's): such a run is reported and tried again, up to three times. A crash with the plug-in's
    // code in the aborting thread fails at once, and so does any run that does not get to its end.
    ArdourRun ardour(const juce::File& session, const juce::StringPairArray& settings, bool reopen = false)
    {
        for (int attempt = 1;; ++attempt)
        {
            auto run = ardourOnce(session, settings, reopen);
            if (run.crashed)
                std::printf("[ardour] %s: Ardour aborted %s (attempt %d); the aborting thread:\n%s\n", format(),
                            run.saved ? "after the export and the save, in its teardown" : "before the end", attempt,
                            run.backtrace.toRawUTF8());
            if (run.saved || !run.crashed || run.ours || attempt == 3)
            {
                EXPECT_FALSE(run.ours) << "the plug-in's code was in the aborting thread:\n" << run.backtrace;
                return run;
            }
            if (!reopen)
                session.deleteRecursively(); // a new session is made again from nothing
        }
    }

    ArdourRun ardourOnce(const juce::File& session, const juce::StringPairArray& settings, bool reopen)
    {
        ArdourRun run;
        const auto out = tempFolder("out");
        // What Debian's ardour7-lua sets before it runs the interpreter, which the debugger runs here.
        juce::String command =
            "HOME=" + quoted(home.getFullPathName()) +
            " LD_LIBRARY_PATH=/usr/lib/ardour7 ARDOUR_DATA_PATH=/usr/share/ardour7"
            " ARDOUR_CONFIG_PATH=/etc/ardour7 ARDOUR_DLL_PATH=/usr/lib/ardour7"
            " VAMP_PATH=/usr/lib/ardour7/vamp LV2_PATH=" +
            quoted(juce::File(ZEVARAVER_LV2_BUNDLE).getParentDirectory().getFullPathName() + ":/usr/lib/lv2") +
            " ZV_FORMAT=" + format() + " ZV_SESSION=" + quoted(session.getFullPathName()) +
            " ZV_OUT=" + quoted(out.getFullPathName()) + (reopen ? " ZV_REOPEN=1" : "");
        for (const auto& key : settings.getAllKeys())
            command << " " << key << "=" << quoted(settings[key]);
        const auto log = work.getChildFile("ardour-" + juce::Uuid().toString() + ".log");
        command << " timeout 180 gdb -q -batch -ex run -ex bt --args /usr/lib/ardour7/luasession "
                << quoted(work.getChildFile("session.lua").getFullPathName()) << " >" << quoted(log.getFullPathName())
                << " 2>&1 </dev/null";
        std::system(command.toRawUTF8());
        run.output = log.loadFileAsString();
        run.exported = run.output.contains("exported");
        run.saved = run.output.contains("saved");
        run.crashed = run.output.contains("received signal");
        if (run.crashed)
        {
            juce::StringArray lines;
            lines.addLines(run.output.fromFirstOccurrenceOf("received signal", true, false));
            for (const auto& line : lines)
                if (line.startsWith("#"))
                    run.backtrace << line.upToFirstOccurrenceOf(" (", false, false).substring(0, 160) << "\n";
            run.ours = run.backtrace.contains("ZevarAver") || run.backtrace.contains("KelvonFM");
        }
        run.wav = work.getChildFile("export-" + juce::Uuid().toString() + ".wav");
        out.getChildFile("export.wav").moveFileTo(run.wav);
        out.deleteRecursively();
        return run;
    }

    std::vector<float> heard(const ArdourRun& run)
    {
        EXPECT_TRUE(run.saved) << "Ardour stopped before the end:\n" << run.output;
        auto samples = readMono(run.wav);
        EXPECT_GE(samples.size(), static_cast<size_t>(length * rate) - 1) << run.output;
        EXPECT_LT(levelDb(samples, 0.0, noteOn - 0.02), -70.0) << "silence before the note";
        return samples;
    }

    // What zevaraver-render makes of the same note, with a program or a saved state.
    std::vector<float> reference(const juce::StringArray& options)
    {
        const auto midi = work.getChildFile("a4.mid");
        if (!midi.existsAsFile())
        {
            smf::Track track;
            track.event(480, {0x90, 69, 100}).event(960, {0x80, 69, 0}).end(); // 120 bpm: 0.5 s, then 1 s
            const auto bytes = smf::file(0, 480, {track});
            midi.replaceWithData(bytes.data(), bytes.size());
        }
        const auto wav = work.getChildFile("reference-" + juce::Uuid().toString() + ".wav");
        juce::StringArray command{ZEVARAVER_RENDER_PATH, "--rate", "48000", "--tail", juce::String(length - noteOff)};
        command.addArray(options);
        command.addArray({midi.getFullPathName(), wav.getFullPathName()});
        juce::ChildProcess render;
        EXPECT_TRUE(render.start(command));
        const auto output = render.readAllProcessOutput();
        EXPECT_EQ(render.getExitCode(), 0u) << output;
        return readMono(wav);
    }

    // "Órgano", program 10, as the host's preset list names it.
    static juce::StringPairArray organFromThePresetList()
    {
        juce::StringPairArray settings;
        settings.set("ZV_PRESET", juce::CharPointer_UTF8("\xc3\x93rgano"));
        return settings;
    }

    juce::File stateWith(int program, const juce::String& id, float plain)
    {
        KelvonFMProcessor processor;
        processor.setCurrentProgram(program);
        auto* parameter = processor.parameterState.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
        juce::MemoryBlock state;
        processor.getStateInformation(state);
        const auto file = work.getChildFile(id + juce::String(plain) + ".state");
        file.replaceWithData(state.getData(), state.getSize());
        return file;
    }
};
} // namespace

TEST_P(Ardour, TheDefaultSoundIsTheInstrumentsOwn)
{
    const auto expected = reference({});
    for (int i = 0; i < runsPerCase; ++i)
    {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        const auto run = ardour(work.getChildFile("session-" + juce::String(i)), {});
        expectSoundsAs(heard(run), expected, noteOn + 0.05, length);
    }
}

// "Órgano", program 10, chosen from the host's own preset list right after the instrument is added.
TEST_P(Ardour, AProgramFromThePresetListSoundsAsThatProgram)
{
    const auto expected = reference({"--program", "10"});
    const auto settings = organFromThePresetList();
    for (int i = 0; i < runsPerCase; ++i)
    {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        expectSoundsAs(heard(ardour(work.getChildFile("session-" + juce::String(i)), settings)), expected,
                       noteOn + 0.05, length);
    }
}

// The session saved with a program chosen, then opened again by a new Ardour process.
TEST_P(Ardour, ASavedSessionReopensWithItsSound)
{
    const auto expected = reference({"--program", "10"});
    const auto settings = organFromThePresetList();
    for (int i = 0; i < runsPerCase; ++i)
    {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        const auto session = work.getChildFile("session-" + juce::String(i));
        ASSERT_TRUE(ardour(session, settings).saved);
        expectSoundsAs(heard(ardour(session, {}, true)), expected, noteOn + 0.05, length);
    }
}

// An automation lane on the carrier's level (operator 4's TL in the default sound) steps it down at
// 1 s: before, the export sounds as the default sound; after, as a state with the lower level.
TEST_P(Ardour, AnAutomatedKnobIsHeard)
{
    if (juce::String(format()) != "VST3")
        GTEST_SKIP() << "Ardour shows the framework's LV2 parameters as no automatable controls";
    KelvonFMProcessor processor;
    const float level = processor.p("op4_tl"), lower = level + 24.0f;
    const auto* tl = processor.parameterState.getParameter("op4_tl");
    const auto before = reference({"--state", stateWith(0, "op4_tl", level).getFullPathName()});
    const auto after = reference({"--state", stateWith(0, "op4_tl", lower).getFullPathName()});
    juce::StringPairArray settings;
    settings.set("ZV_AUTOMATE", juce::String(tl->getParameterIndex()));
    settings.set("ZV_BEFORE", juce::String(tl->convertTo0to1(level), 6));
    settings.set("ZV_AFTER", juce::String(tl->convertTo0to1(lower), 6));
    for (int i = 0; i < runsPerCase; ++i)
    {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        const auto samples = heard(ardour(work.getChildFile("session-" + juce::String(i)), settings));
        // The step falls at the start of the host's block that holds 1 s.
        expectSoundsAs(samples, before, noteOn + 0.05, 0.9);
        expectSoundsAs(samples, after, 1.05, noteOff);
        EXPECT_GT(levelDb(samples, noteOn + 0.05, 0.9) - levelDb(samples, 1.05, noteOff), 10.0) << "heard";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Ardour, ::testing::Values("LV2", "VST3"));

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
