/*
 * Builds a short MIDI file in a temporary folder, has the separate render program turn it into a
 * WAV file, and compares a hash and the size of that file with recorded strings. The hash covers
 * the whole file, so a changed header fails as surely as a changed sample. The saved states are
 * checked twice: through the render program, for their sound, and inside this process, for their
 * parameter values and for the bytes they give when saved again.
 */
#include "ProcessorTestHelpers.h"
#include "../midifile/SmfBuilder.h"

// What release 0.6.0 made, recorded before its engine moved into a room of its own: renders of every
// factory program through a MIDI file, byte for byte, and a state it saved. A change of sound or of
// the saved state fails here; a deliberate one updates the recorded lines (the failure lists them).

using namespace testing_support;

namespace
{
// Chords, bends both ways, more notes than voices, an ignored sustain pedal and all-notes-off.
smf::Bytes phrase()
{
    // Times are ticks since the previous event, 480 to a quarter note of 500000 microseconds. They
    // add up to 1200 ticks, or 1.25 s. Seven notes are held from tick 240, one more than the
    // chip's six channels. The bends are 0x50 << 7 = 10240, above the centre of 8192, then 6271,
    // below it, and finally the centre itself. The note-on with velocity 0 releases note 64.
    smf::Track t;
    t.tempo(0, 500000)
        .event(0, {0x90, 60, 100})
        .event(0, {0x90, 64, 90})
        .event(0, {0x90, 67, 80})
        .event(120, {0xE0, 0x00, 0x50})
        .event(120, {0x91, 72, 100})
        .event(0, {0x90, 76, 100})
        .event(0, {0x90, 79, 100})
        .event(0, {0x92, 84, 100})
        .event(120, {0xE0, 0x7F, 0x30})
        .event(120, {0x80, 60, 0})
        .event(0, {0x90, 64, 0})
        .event(0, {0xB0, 64, 127})
        .event(120, {0x90, 55, 100})
        .event(120, {0xB0, 123, 0})
        .event(120, {0x90, 48, 100})
        .event(0, {0xE0, 0x00, 0x40})
        .event(240, {0x80, 48, 0})
        .end(120);
    return smf::file(0, 480, {t});
}

// FNV-1a, 64 bits: enough to tell one render from another.
juce::String fingerprintOf(const juce::File& file)
{
    // A file that can't be read leaves the block empty, which gives the starting hash and a size
    // of 0 and so matches no recorded line.
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    uint64_t h = 0xcbf29ce484222325ull;
    // The cast to an unsigned byte matters: where char is signed, a byte of 0x80 or more would be
    // sign-extended and flip the upper bits of the hash too.
    for (size_t i = 0; i < data.getSize(); ++i)
        h = (h ^ static_cast<uint8_t>(data[i])) * 0x100000001b3ull;
    // Hex conversion drops leading zeros, so the padding keeps the hash at 16 digits, as in the
    // recorded strings.
    return juce::String::toHexString(static_cast<juce::int64>(h)).paddedLeft('0', 16) + "/" +
           juce::String(static_cast<juce::int64>(data.getSize()));
}

struct ReleaseFixture : testing::Test
{
    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getNonexistentChildFile("zevaraver-release", "", false);
    // Initialised from folder, so it has to be declared after it.
    juce::File midi = folder.getChildFile("phrase.mid");

    ReleaseFixture()
    {
        folder.createDirectory();
        const auto bytes = phrase();
        midi.replaceWithData(bytes.data(), bytes.size());
    }
    ~ReleaseFixture() override { folder.deleteRecursively(); }

    // The render's fingerprint, or the tool's own words when it failed.
    juce::String render(const juce::StringArray& options)
    {
        const auto out = folder.getChildFile("out.wav");
        auto args = options;
        // The quarter-second tail brings the phrase to 1.5 s. In stereo at 48 kHz that is 72000
        // frames of 8 bytes, which with 104 bytes of header gives the 576104 seen in the recorded
        // strings.
        args.addArray({"--tail", "0.25", midi.getFullPathName(), out.getFullPathName()});
        const auto run = runProgram(ZEVARAVER_RENDER_PATH, args);
        // The text takes the place of a fingerprint, so the caller's comparison fails and prints
        // the reason.
        if (run.exitCode != 0)
            return "failed: " + run.output;
        const auto hash = fingerprintOf(out);
        // Removed so that a later render in the same test can't be judged by the file this one
        // left behind.
        out.deleteFile();
        return hash;
    }
};

juce::File fixture(const char* name)
{
    return juce::File(ZEVARAVER_FIXTURES_DIR).getChildFile(name);
}
} // namespace

TEST_F(ReleaseFixture, EveryFactoryProgramRendersTheRecordedBytes)
{
    // A string's position is its program number, so the order matters.
    const char* const recorded[] = {
        "9b27366609ea9793/576104", "9128acacee8ccc27/576104", "63100f6db5b49353/576104", "971606e487624ef7/576104",
        "2e843c145967d0d3/576104", "e4463ab091964edf/576104", "1bb2eb35495043c3/576104", "b9156daaec2f3ed3/576104",
        "cfd674f3c0bf5db7/576104", "d79852653c955a2f/576104", "8d7f6ea54077d893/576104", "129facd2085e930f/576104",
        "e4cb1aecb7291fab/576104", "119a6da2b0def06b/576104", "d4fe1d8baa6f002b/576104", "8da794b04c977f87/576104",
        "908a92be760d15bf/576104", "3ab1e98eda81c297/576104", "ac32f85fafc37cf7/576104", "6cc9030dd327ddc7/576104",
        "61350118bff70a97/576104", "86d5aab13e8a3bdb/576104", "f0365342ebdc2d7f/576104", "f7b586bdfc3153df/576104",
        "c26025baa7580e83/576104", "5079a4a01c0a21d3/576104", "15c626d6104b3ccb/576104", "72c7b1cea58f92af/576104",
        "aae26dbb689f7a97/576104", "dafe3813907ecedb/576104", "533445feaf1df27b/576104", "d202a7953d32a78f/576104",
        "e0b190234b333093/576104", "61eb5cf7db2eaf1b/576104", "a9ef021f8bd06a7f/576104", "25063eb7f6518b3b/576104",
        "a6f2a7115649fb47/576104", "7098b803517be593/576104", "c586560f197fd32f/576104", "e40acf89083b8a33/576104",
        "b7038d10608819e3/576104", "87a7ec8b06e899b3/576104", "5acbc710db6dd50b/576104", "7b81fefeca7c1c0b/576104",
        "1b635ad852a8260f/576104", "f581a140997e8767/576104",
    };
    // Stops the test before the loop below could read past the end of the array.
    ASSERT_EQ(std::size(recorded), 46u);
    juce::StringArray actual;
    // All programs are rendered before any is compared, so that the list printed on failure is
    // complete.
    for (int program = 0; program < 46; ++program)
        actual.add(render({"--program", juce::String(program)}));
    for (int program = 0; program < 46; ++program)
        EXPECT_EQ(actual[program], recorded[program]) << "program " << program;
    // Prints the strings quoted, one to a line with commas between them, ready to be pasted into
    // the array above.
    if (HasFailure())
        ADD_FAILURE() << "the renders now:\n\"" << actual.joinIntoString("\",\n\"") << "\"";
}

// Other rates, block sizes, mono, a gain and a restored state take other paths through the render.
TEST_F(ReleaseFixture, RendersOfEveryShapeKeepTheirBytes)
{
    // The sizes follow from the 1.5 s length: mono at 44100 Hz is 66150 frames of 4 bytes plus
    // 104, or 264704. At 53267 Hz the length is 79900.5 frames, rounded down to 79900, and 79900 *
    // 8 + 104 = 639304.
    const struct
    {
        juce::StringArray options;
        const char* recorded;
    } cases[] = {
        {{"--mono", "--rate", "44100", "--block", "1", "--program", "20"}, "ce43187de0b50fa7/264704"},
        {{"--rate", "96000", "--block", "4096", "--gain", "-6", "--program", "33"}, "df092e8149b7a204/1152104"},
        {{"--rate", "53267", "--block", "333", "--program", "40"}, "ac38fc0acc045a21/639304"},
        {{"--state", fixture("release-0.6.0.state").getFullPathName()}, "8102a5196fd11b2b/576104"},
        {{"--state", fixture("release-0.6.0-sound.state").getFullPathName()}, "7fd0cc018bc263db/576104"},
    };
    for (const auto& c : cases)
    {
        const auto actual = render(c.options);
        EXPECT_EQ(actual, c.recorded) << c.options.joinIntoString(" ");
    }
}

// The states the release saved (one restored from a hand-written state, one from a sound file) restore
// the values they hold, in Poly mode with part 1 (the release had neither), and saving them again
// gives their bytes back.
TEST(ReleaseState, StatesTheReleaseSavedLoadAndSaveTheSame)
{
    // The values are listed in the order of the processor's parameters, with one decimal, so
    // adding, renaming or reordering a parameter changes the string even if the restored sound is
    // the same.
    const struct
    {
        const char* file;
        int program;
        const char* values;
    } cases[] = {
        {"release-0.6.0.state", 13,
         "alg=6.0 fb=3.0 lfoOn=1.0 lfoFreq=5.0 ams=2.0 pms=4.0 ladder=0.0 gain=-3.5 bendRange=7.0 op1_ar=31.0 "
         "op1_d1r=17.0 op1_sl=0.0 op1_d2r=0.0 op1_rr=8.0 op1_tl=40.0 op1_ks=0.0 op1_mul=1.0 op1_dt=0.0 op1_am=0.0 "
         "op1_ssg=0.0 op2_ar=31.0 op2_d1r=0.0 op2_sl=0.0 op2_d2r=0.0 op2_rr=8.0 op2_tl=127.0 op2_ks=0.0 op2_mul=7.0 "
         "op2_dt=0.0 op2_am=0.0 op2_ssg=5.0 op3_ar=31.0 op3_d1r=0.0 op3_sl=11.0 op3_d2r=0.0 op3_rr=8.0 op3_tl=127.0 "
         "op3_ks=0.0 op3_mul=1.0 op3_dt=6.0 op3_am=0.0 op3_ssg=0.0 op4_ar=25.0 op4_d1r=0.0 op4_sl=0.0 op4_d2r=0.0 "
         "op4_rr=8.0 op4_tl=0.0 op4_ks=0.0 op4_mul=1.0 op4_dt=0.0 op4_am=1.0 op4_ssg=0.0 mode=0.0 part=1.0"},
        {"release-0.6.0-sound.state", 0,
         "alg=4.0 fb=0.0 lfoOn=0.0 lfoFreq=0.0 ams=0.0 pms=3.0 ladder=1.0 gain=9.0 bendRange=2.0 op1_ar=16.0 "
         "op1_d1r=2.0 op1_sl=1.0 op1_d2r=0.0 op1_rr=7.0 op1_tl=44.0 op1_ks=0.0 op1_mul=1.0 op1_dt=0.0 op1_am=0.0 "
         "op1_ssg=0.0 op2_ar=17.0 op2_d1r=2.0 op2_sl=1.0 op2_d2r=0.0 op2_rr=7.0 op2_tl=4.0 op2_ks=0.0 op2_mul=1.0 "
         "op2_dt=0.0 op2_am=0.0 op2_ssg=0.0 op3_ar=31.0 op3_d1r=0.0 op3_sl=0.0 op3_d2r=0.0 op3_rr=7.0 op3_tl=60.0 "
         "op3_ks=0.0 op3_mul=4.0 op3_dt=0.0 op3_am=0.0 op3_ssg=0.0 op4_ar=16.0 op4_d1r=2.0 op4_sl=1.0 op4_d2r=0.0 "
         "op4_rr=7.0 op4_tl=30.0 op4_ks=0.0 op4_mul=1.0 op4_dt=0.0 op4_am=0.0 op4_ssg=0.0 mode=0.0 part=1.0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        juce::MemoryBlock saved;
        ASSERT_TRUE(fixture(c.file).loadFileAsData(saved));

        // A new processor for each state, so no value can carry over from the previous case. It is
        // never prepared for playback: restoring and saving have to work without that.
        KelvonFMProcessor processor;
        processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        EXPECT_EQ(processor.getCurrentProgram(), c.program);
        juce::StringArray values;
        // The cast gives access to paramID; a parameter of another type is left out of the string.
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
                values.add(ranged->paramID + "=" + juce::String(processor.p(ranged->paramID), 1));
        EXPECT_EQ(values.joinIntoString(" "), c.values);

        juce::MemoryBlock again;
        processor.getStateInformation(again);
        // Stricter than the value string, which rounds and ignores layout. As the old states hold
        // neither mode nor part, saving with both at their defaults must not add them.
        EXPECT_TRUE(again == saved) << again.toString();
    }
}
