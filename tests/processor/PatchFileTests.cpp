// Sounds from patch files through the parameters, and the zevaraver-patch tool end to end.

#include "FullDisk.h"
#include "ProcessorTestHelpers.h"

#include "engine/FactoryPresets.h"
#include "processor/PatchMapping.h"
#include "../midifile/SmfBuilder.h"

using namespace testing_support;

namespace
{
constexpr patches::Format allFormats[] = {patches::Format::tfi, patches::Format::vgi, patches::Format::dmp,
                                          patches::Format::y12, patches::Format::opm, patches::Format::opni};

// A TFI sound whose four blocks all differ; blocks are in register order (S1, S3, S2, S4).
std::vector<uint8_t> tfiFixture()
{
    // Two header bytes and four blocks of ten make 42 bytes. There is no room for a name, which
    // the naming tests below depend on.
    std::vector<uint8_t> bytes{5, 6}; // algorithm 5, feedback 6
    //                    MUL DT TL  RS AR D1R D2R RR SL SSG
    const uint8_t blocks[4][10] = {{1, 3, 20, 0, 31, 5, 1, 7, 2, 0},
                                   {2, 4, 30, 1, 30, 6, 2, 8, 3, 9},
                                   {3, 0, 40, 2, 29, 7, 3, 9, 4, 0},
                                   {4, 6, 0, 3, 28, 8, 4, 10, 5, 15}};
    for (const auto& block : blocks)
        bytes.insert(bytes.end(), std::begin(block), std::end(block));
    return bytes;
}

// Gestures and changes each parameter received, as a host records them.
struct GestureLog : juce::AudioProcessorListener
{
    // Keyed by the parameter's index in the host's list, with an entry appearing at the first
    // call. A parameter that was left alone has no entry at all.
    std::map<int, int> begins, ends, changes;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override { ++begins[index]; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { ++ends[index]; }
};

// Turns an ID into the index that listener callbacks receive, so the log can be asked by name.
// Returns -1 when no parameter has the ID.
int indexOf(KelvonFMProcessor& processor, const juce::String& id)
{
    const auto& all = processor.getParameters();
    for (int i = 0; i < all.size(); ++i)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(all[i]); ranged->getParameterID() == id)
            return i;
    return -1;
}
} // namespace

TEST(PatchMapping, ATfiFileSetsItsFieldsInOperatorOrderEachInOneGesture)
{
    const auto bytes = tfiFixture();
    const auto result = patches::read(patches::Format::tfi, bytes.data(), bytes.size());
    ASSERT_TRUE(result.error.empty()) << result.error;

    KelvonFMProcessor processor;
    // Both are moved off their default of 0, so resetting them would be noticed just as much as
    // overwriting them. It happens before the log is attached, which keeps these changes out of
    // it.
    setPlain(processor, "ams", 2.0f);
    setPlain(processor, "op3_am", 1.0f);
    GestureLog log;
    processor.addListener(&log);
    // The last argument says which fields the format stores. Without it, the values the voice
    // merely defaults to would overwrite the AMS and AM settings made above.
    patchmap::applyToParameters(processor, result.voices[0], patches::fieldsOf(patches::Format::tfi));
    // The processor keeps a pointer to the log, so it is taken off before the log goes out of
    // scope.
    processor.removeListener(&log);

    EXPECT_EQ(processor.p("alg"), 5.0f);
    EXPECT_EQ(processor.p("fb"), 6.0f);
    // Block 1 is operator 3 and block 2 operator 2 (register order); detune 4 centred is chip +1.
    const std::tuple<const char*, float> expected[] = {
        {"op1_mul", 1}, {"op1_dt", 0},  {"op1_tl", 20}, {"op1_ar", 31}, {"op1_ssg", 0}, {"op3_mul", 2}, {"op3_dt", 1},
        {"op3_tl", 30}, {"op3_ks", 1},  {"op3_ssg", 2}, {"op2_mul", 3}, {"op2_dt", 7},  {"op2_tl", 40}, {"op2_rr", 9},
        {"op2_sl", 4},  {"op4_mul", 4}, {"op4_dt", 3},  {"op4_tl", 0},  {"op4_d2r", 4}, {"op4_ssg", 8},
    };
    for (const auto& [id, value] : expected)
        EXPECT_EQ(processor.p(id), value) << id;

    // What TFI does not carry keeps its value and sees no gesture.
    EXPECT_EQ(processor.p("ams"), 2.0f);
    EXPECT_EQ(processor.p("op3_am"), 1.0f);
    // count() looks without adding, whereas the subscript would create an entry of 0 for the
    // index.
    EXPECT_EQ(log.begins.count(indexOf(processor, "ams")), 0u);
    EXPECT_EQ(log.begins.count(indexOf(processor, "gain")), 0u);
    for (const auto* id : {"alg", "fb", "op1_ar", "op2_dt", "op4_ssg"})
    {
        const int index = indexOf(processor, id);
        EXPECT_EQ(log.begins[index], 1) << id;
        EXPECT_EQ(log.ends[index], 1) << id;
    }
}

// Every factory sound written in every format and read back onto a processor holding another
// sound: the fields the format stores come back exactly, the others keep the other sound's values.
TEST(PatchMapping, FactorySoundsThroughEveryFormatAndBack)
{
    for (const auto format : allFormats)
    {
        // The same field set drives both the call that applies the voice and the expectation for
        // each parameter below.
        const auto carried = patches::fieldsOf(format);
        for (int program = 0; program < factory::numPresets; ++program)
        {
            SCOPED_TRACE(std::string(patches::extensionOf(format)) + " program " + std::to_string(program));
            KelvonFMProcessor source;
            source.setCurrentProgram(program);
            const auto bytes = patches::write(format, patchmap::fromParameters(source));
            const auto result = patches::read(format, bytes.data(), bytes.size());
            ASSERT_TRUE(result.error.empty()) << result.error;
            ASSERT_EQ(result.voices.size(), 1u);

            KelvonFMProcessor target;
            // Another program than the source's, wrapping at the end of the list: with 46 presets,
            // program 40 is paired with 57 - 46 = 11. A field left untouched can then be told from
            // one that was copied.
            target.setCurrentProgram((program + 17) % factory::numPresets);
            // Holds the target's starting sound and is never written to afterwards, as the
            // reference for fields the format does not store.
            KelvonFMProcessor before;
            before.setCurrentProgram((program + 17) % factory::numPresets);
            patchmap::applyToParameters(target, result.voices[0], carried);

            for (auto* parameter : target.getParameters())
            {
                const auto id = dynamic_cast<juce::RangedAudioParameter*>(parameter)->getParameterID();
                // The part after the underscore, so op3_am gives am. An ID without an underscore
                // gives an empty key, which keeps global parameters out of the operator branches.
                const auto key = id.fromFirstOccurrenceOf("_", false, false);
                // What no branch below names has to come from the source in every format, such as
                // the algorithm, levels and envelope rates.
                bool stored = true;
                if (id == "ams")
                    stored = carried.ams;
                else if (id == "pms")
                    stored = carried.pms;
                else if (id == "lfoOn" || id == "lfoFreq")
                    stored = carried.lfo;
                else if (key == "am")
                    stored = carried.am;
                else if (key == "ssg")
                    stored = carried.ssg;
                else if (id == "ladder" || id == "gain" || id == "bendRange")
                    stored = false;

                // Detune code 4 is the sign bit with no amount. Formats that keep the chip's own
                // code must return it as 4; the three centred ones have a single zero, so there 0
                // is expected.
                auto expected = (stored ? source : before).p(id);
                // Centred detune has one "no detune": the chip's -0 comes back as 0.
                if (stored && key == "dt" && static_cast<int>(expected) == 4 &&
                    (format == patches::Format::tfi || format == patches::Format::vgi ||
                     format == patches::Format::dmp))
                    expected = 0.0f;
                EXPECT_EQ(target.p(id), expected) << id;
            }
        }
    }
}

namespace
{
// The tool runs as a separate program, found at the path the build passes in, so its exit code and
// its output are tested as a user gets them.
ToolRun runPatchTool(const juce::StringArray& args)
{
    return runProgram(ZEVARAVER_PATCH_PATH, args);
}

// Gives each test a folder of its own with the TFI sound in it as sound.tfi. GoogleTest calls
// TearDown after a failed assertion too, so the folder goes away either way.
class PatchTool : public ::testing::Test
{
protected:
    juce::File folder;

    void SetUp() override
    {
        // The random part of the name keeps tests that run at the same time out of each other's
        // folder.
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("zevaraver-patch-test-" + juce::Uuid().toString());
        ASSERT_TRUE(folder.createDirectory());
        const auto bytes = tfiFixture();
        ASSERT_TRUE(folder.getChildFile("sound.tfi").replaceWithData(bytes.data(), bytes.size()));
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Only builds the name, so it serves for outputs that do not exist yet and for files in
    // subfolders such as out/Robot.opm.
    juce::String path(const juce::String& name) const { return folder.getChildFile(name).getFullPathName(); }
};
} // namespace

TEST_F(PatchTool, ShowPrintsTheFiftyThreeParametersInOrder)
{
    const auto run = runPatchTool({"show", path("sound.tfi")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    juce::StringArray lines;
    lines.addLines(run.output.trimEnd());
    // Nine global parameters and four operators of eleven make 53. Mode and Part, the last two of
    // the instrument's 55, are not printed.
    ASSERT_EQ(lines.size(), 53);
    EXPECT_EQ(lines[0], "alg 5");
    EXPECT_EQ(lines[1], "fb 6");
    // A TFI has no output level, so the parameter's default of 9 dB is shown.
    EXPECT_EQ(lines[7], "gain 9.0");
    EXPECT_TRUE(lines.contains("op3_ssg 2"));
    EXPECT_TRUE(lines.contains("op2_dt 7"));
    EXPECT_TRUE(lines[9].startsWith("op1_ar ")) << "operator parameters follow the nine globals";

    const auto text = runPatchTool({"show", "--text", path("sound.tfi")});
    ASSERT_EQ(text.exitCode, 0) << text.output;
    // With --text the values read as in the editor, not as chip codes: algorithm code 5 prints as
    // 6 and detune code 7 as -3.
    EXPECT_TRUE(text.output.contains("alg 6\n")) << "the editor shows algorithms from 1";
    EXPECT_TRUE(text.output.contains("op2_dt -3\n"));
}

// OPNI's note offset has no parameter to go to: show names it after the parameters, and one warning
// line says the instrument does not play it.
TEST_F(PatchTool, ShowNamesAnOpniNoteOffsetAndWarnsThatItIsNotPlayed)
{
    patches::Patch patch;
    patch.name = "Low bass";
    patch.noteOffset = -12;
    const auto bytes = patches::write(patches::Format::opni, patch);
    ASSERT_TRUE(folder.getChildFile("bass.opni").replaceWithData(bytes.data(), bytes.size()));

    const auto run = runPatchTool({"show", path("bass.opni")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    juce::StringArray lines;
    lines.addLines(run.output.trimEnd());
    // These are the 53 parameters, the noteOffset line and the warning. The match with the
    // instrument's 55 parameters means nothing.
    EXPECT_EQ(lines.size(), 55) << run.output;
    EXPECT_TRUE(lines.contains("noteOffset -12")) << run.output;
    EXPECT_TRUE(
        lines.contains("warning: 'bass.opni': OPNI: note offset -12 is not played: the instrument has no transpose"))
        << run.output;
}

// A sound converted through every format and a state file shows the same values for the fields
// both ends store.
TEST_F(PatchTool, ConvertsBetweenFormatsAndStateFiles)
{
    // Each output is the next step's input, so a value lost early is missing from all later files,
    // and a failed step has to end the test. The extensions choose the formats.
    ASSERT_EQ(runPatchTool({"convert", path("sound.tfi"), path("sound.state")}).exitCode, 0);
    ASSERT_EQ(runPatchTool({"convert", path("sound.state"), path("again.opni")}).exitCode, 0);
    ASSERT_EQ(runPatchTool({"convert", path("again.opni"), path("again.dmp")}).exitCode, 0);
    // A name without an extension says nothing about its format, so --state has to; the show call
    // at the end needs it as well.
    ASSERT_EQ(runPatchTool({"convert", "--state", path("again.dmp"), path("plain-name")}).exitCode, 0);
    const auto original = runPatchTool({"show", path("sound.tfi")});
    for (const auto* name : {"sound.state", "again.opni", "again.dmp"})
    {
        // The whole printout is compared, so one differing parameter anywhere in the chain fails
        // for the file it first appears in.
        const auto shown = runPatchTool({"show", path(name)});
        EXPECT_EQ(shown.exitCode, 0) << name << shown.output;
        EXPECT_EQ(shown.output, original.output) << name;
    }
    const auto state = runPatchTool({"show", "--state", path("plain-name")});
    EXPECT_EQ(state.output, original.output);
}

// The tool holds the parameters without a synthesiser, yet saves exactly the state the instrument
// saves: from a sound file over a fresh instrument, and from a state it restored (the release's).
TEST_F(PatchTool, SavesTheStateTheInstrumentSaves)
{
    ASSERT_EQ(runPatchTool({"convert", path("sound.tfi"), path("sound.state")}).exitCode, 0);
    // Repeats the tool's conversion on a real instrument: a fresh processor, the same file read
    // in, and the fields its format stores applied on top.
    KelvonFMProcessor processor;
    const auto loaded = patchmap::readFile(folder.getChildFile("sound.tfi"));
    ASSERT_EQ(loaded.voices.size(), 1u);
    patchmap::applyToParameters(processor, loaded.voices[0], patches::fieldsOf(loaded.format));
    juce::MemoryBlock expected, written;
    processor.getStateInformation(expected);
    ASSERT_TRUE(folder.getChildFile("sound.state").loadFileAsData(written));
    // Compares size and bytes, not parsed values, so a changed attribute order or number format
    // would fail too.
    EXPECT_TRUE(written == expected) << written.toString() << "\n" << expected.toString();

    const auto release = juce::File(ZEVARAVER_FIXTURES_DIR).getChildFile("release-0.6.0.state");
    // The tool reads the state into its parameters and writes it out anew, so equal bytes mean
    // that nothing in the file was dropped or rewritten on the way.
    ASSERT_EQ(runPatchTool({"convert", release.getFullPathName(), path("again.state")}).exitCode, 0);
    juce::MemoryBlock original, again;
    ASSERT_TRUE(release.loadFileAsData(original));
    ASSERT_TRUE(folder.getChildFile("again.state").loadFileAsData(again));
    EXPECT_TRUE(again == original) << again.toString();
}

// A converted sound keeps its own name: the voice's where the file has one, the file's where the
// format keeps none; never the name of the factory program the converter starts from.
TEST_F(PatchTool, AConvertedSoundKeepsItsOwnName)
{
    // Takes the format from the file's extension, dot included. The result is dereferenced at
    // once, so the name passed in must end in a known extension.
    const auto nameIn = [&](const juce::String& file)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE(folder.getChildFile(file).loadFileAsData(bytes));
        const auto read =
            patches::read(*patches::formatFromExtension(file.fromLastOccurrenceOf(".", true, false).toStdString()),
                          static_cast<const uint8_t*>(bytes.getData()), bytes.getSize());
        // A file without voices gives a text that matches no expected name, so the comparison
        // fails instead of indexing an empty list.
        return read.voices.empty() ? std::string("(unreadable)") : read.voices[0].name;
    };
    ASSERT_EQ(runPatchTool({"convert", path("sound.tfi"), path("named.opm")}).exitCode, 0);
    EXPECT_EQ(nameIn("named.opm"), "sound") << "a TFI's name is its file's";
    // The file is now called named.opm but holds the name sound inside. Getting sound back shows
    // that the stored name wins over both file names.
    ASSERT_EQ(runPatchTool({"convert", path("named.opm"), path("other.opni")}).exitCode, 0);
    EXPECT_EQ(nameIn("other.opni"), "sound") << "the name travels on";
}

// Saved from the instrument, a sound is named after what it is: the program chosen, or the file it
// came from until another program is chosen.
TEST(PatchMapping, ASavedSoundIsNamedAfterWhatItIs)
{
    // createTempFile only picks an unused path and creates nothing, so a folder can be made there.
    const auto folder = juce::File::createTempFile("names");
    ASSERT_TRUE(folder.createDirectory());
    const auto bytes = tfiFixture();
    const auto tfi = folder.getChildFile("Warm pad.tfi");
    ASSERT_TRUE(tfi.replaceWithData(bytes.data(), bytes.size()));
    // Saves over the same file each time and reads the name back from its bytes, so the checks see
    // what was written and not what the processor reports.
    const auto savedName = [&](KelvonFMProcessor& processor)
    {
        const auto out = folder.getChildFile("out.opni");
        EXPECT_EQ(patchmap::writeFile(processor, out), "");
        juce::MemoryBlock saved;
        out.loadFileAsData(saved);
        const auto read =
            patches::read(patches::Format::opni, static_cast<const uint8_t*>(saved.getData()), saved.getSize());
        return read.voices.empty() ? std::string("(unreadable)") : read.voices[0].name;
    };

    KelvonFMProcessor processor;
    processor.setCurrentProgram(7);
    EXPECT_EQ(savedName(processor), processor.getProgramName(7).toStdString());
    // Reads through the file and not from the bytes, because a TFI's name can only come from its
    // file name.
    const auto loaded = patchmap::readFile(tfi);
    ASSERT_EQ(loaded.error, "");
    patchmap::applyToParameters(processor, loaded.voices[0], patches::fieldsOf(loaded.format));
    EXPECT_EQ(savedName(processor), "Warm pad");
    // The same number as before the file was loaded: choosing it again must still drop the file's
    // name.
    processor.setCurrentProgram(7);
    EXPECT_EQ(savedName(processor), processor.getProgramName(7).toStdString());
    folder.deleteRecursively();
}

TEST_F(PatchTool, ExportsTheFactorySoundsUnderSafeNames)
{
    const auto run = runPatchTool({"export-programs", path("out"), "--format", "opm"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto files = folder.getChildFile("out").findChildFiles(juce::File::findFiles, false, "*.opm");
    // One file for each factory program; two programs that ended up with the same safe name would
    // leave fewer.
    EXPECT_EQ(files.size(), 46);
    EXPECT_TRUE(folder.getChildFile("out").getChildFile("Ondas_(SSG).opm").existsAsFile());
    const auto shown = runPatchTool({"show", path("out/Robot.opm")});
    ASSERT_EQ(shown.exitCode, 0) << shown.output;
    KelvonFMProcessor robot;
    // 45 is the last program when counting from 0, so this also ties the exported name to its
    // place in the list.
    robot.setCurrentProgram(45);
    EXPECT_TRUE(shown.output.startsWith("alg " + juce::String((int)robot.p("alg")) + "\n")) << shown.output;
}

TEST_F(PatchTool, ErrorsSayWhyAndLeaveNoFile)
{
    // Three bytes where a TFI needs 42.
    ASSERT_TRUE(folder.getChildFile("short.tfi").replaceWithData("\x01\x02\x03", 3));
    const struct
    {
        juce::StringArray args;
        // 1 when the command is well formed but a file or voice cannot be used, as with --voice 2
        // on a file with one voice. 2 when the command itself is wrong, as with an unknown
        // extension, format or verb.
        int exitCode;
        const char* output; // a file that must not exist afterwards
    } cases[] = {
        {{"convert", path("short.tfi"), path("x.opm")}, 1, "x.opm"},
        {{"convert", path("missing.tfi"), path("y.opm")}, 1, "y.opm"},
        {{"convert", path("sound.tfi"), path("z.wav")}, 2, "z.wav"},
        {{"show", path("sound.tfi"), "--voice", "2"}, 1, ""},
        {{"show"}, 2, ""},
        {{"frobnicate", path("sound.tfi")}, 2, ""},
        {{"export-programs", path("e"), "--format", "mp3"}, 2, "e"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.joinIntoString(" ").toStdString());
        const auto run = runPatchTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE(run.output.startsWith("zevaraver-patch: ")) << run.output;
        // The final line end is trimmed first, so a line break found here means a second line of
        // output.
        EXPECT_EQ(run.output.trimEnd().indexOfChar('\n'), -1) << "one line";
        if (*c.output != 0)
        {
            // exists() covers folders too, which matters for the export case: its folder e must
            // not be left behind either.
            EXPECT_FALSE(folder.getChildFile(c.output).exists());
        }
    }
    // The two are sound.tfi from SetUp and short.tfi from above. Anything else, a leftover
    // temporary file included, raises the count.
    EXPECT_EQ(folder.findChildFiles(juce::File::findFilesAndDirectories, false).size(), 2) << "only the inputs";
}

// zevaraver-render --patch plays the file's sound; a refused file renders nothing.
TEST_F(PatchTool, RenderPlaysWithThePatchOfAFile)
{
    smf::Track track;
    // Event times count from the event before, so the note lasts 480 ticks, one quarter note at
    // the file's division.
    track.event(0, {0x90, 57, 100}).event(480, {0x80, 57, 0}).end();
    const auto midi = smf::file(0, 480, {track});
    ASSERT_TRUE(folder.getChildFile("a.mid").replaceWithData(midi.data(), midi.size()));

    const auto render = [&](const juce::StringArray& extra, const juce::String& out)
    {
        // A fixed tail makes the length independent of how long each sound rings, which the size
        // comparison below relies on.
        juce::StringArray args{"--tail", "0.2"};
        args.addArray(extra);
        args.addArray({path("a.mid"), path(out)});
        return runProgram(ZEVARAVER_RENDER_PATH, args);
    };
    ASSERT_EQ(render({}, "plain.wav").exitCode, 0);
    const auto patched = render({"--patch", path("sound.tfi")}, "patched.wav");
    ASSERT_EQ(patched.exitCode, 0) << patched.output;
    juce::MemoryBlock plainWav, patchedWav;
    ASSERT_TRUE(folder.getChildFile("plain.wav").loadFileAsData(plainWav));
    ASSERT_TRUE(folder.getChildFile("patched.wav").loadFileAsData(patchedWav));
    EXPECT_EQ(plainWav.getSize(), patchedWav.getSize());
    EXPECT_NE(plainWav, patchedWav) << "the file's sound, not program 0";

    ASSERT_TRUE(folder.getChildFile("short.tfi").replaceWithData("\x01", 1));
    const auto refused = render({"--patch", path("short.tfi")}, "refused.wav");
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_TRUE(refused.output.contains("TFI")) << refused.output;
    EXPECT_FALSE(folder.getChildFile("refused.wav").exists());
}

// A sound or state saved onto a full disk keeps the old file whole and says why in one line.
TEST_F(PatchTool, AFullDiskKeepsTheOldFile)
{
    // One name for each kind of output, so both the sound files and the state files are tried.
    for (const char* name : {"old.opm", "old.state"})
    {
        SCOPED_TRACE(name);
        FullDisk disk(name);
        SKIP_UNLESS_FULL_DISK(disk);
        // Taken before the run, so that any file the tool adds beside the old one shows in the
        // comparison at the end.
        const auto before = disk.names();
        // The input lies in the test's ordinary folder and only the output on the full disk, so
        // the failure has to come from writing.
        const auto run = runPatchTool({"convert", path("sound.tfi"), juce::String(disk.oldFile())});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.output.contains("No space left on device")) << run.output;
        EXPECT_EQ(run.output.trimEnd().indexOfChar('\n'), -1) << "one line";
        EXPECT_EQ(FullDisk::contentsOf(disk.oldFile()), FullDisk::oldContents);
        EXPECT_EQ(disk.names(), before) << "no temporary file is left";
    }
}
