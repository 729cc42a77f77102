/*
 * Sends MIDI events through a Harness, then reads the chip's registers and the voice table back
 * through engineView(), so the checks are on what was written and not on how it sounds. Many tests
 * use a block of 0 samples: the events are handled, but no audio is asked for that would move
 * phases and envelopes on. pitchOf and heldNotes turn the engine's state into values that compare
 * and print well. The voice stamps checked here count note-ons and releases in one sequence, which
 * is how the tests see the order of releases.
 */
#include "ProcessorTestHelpers.h"

using namespace testing_support;

namespace
{
// A frequency as the chip holds it. One step of block doubles the pitch, so {3, 1083} and {4,
// 1083} are an octave apart: notes 57 and 69 below.
struct Pitch
{
    int block, fnum;
    bool operator==(const Pitch& o) const { return block == o.block && fnum == o.fnum; }
};

// Lets GoogleTest print the pair when a comparison fails. It has to stay in the namespace of Pitch
// to be found.
std::ostream& operator<<(std::ostream& os, const Pitch& p)
{
    return os << "block " << p.block << " fnum " << p.fnum;
}

Pitch pitchOf(const KelvonFMProcessor& processor, int voice)
{
    const auto& channel = processor.engineView().chip().ch[voice];
    return {channel.block, channel.fnum};
}

// One entry per voice in voice order, -1 for a free one, so the index shows which voice took a
// note.
std::vector<int> heldNotes(const KelvonFMProcessor& processor)
{
    std::vector<int> notes;
    for (const auto& v : processor.engineView().part(0).voices)
        notes.push_back(v.note);
    return notes;
}
} // namespace

TEST(Midi, NotesMapToTheLowestBlockThatHoldsThem)
{
    // The F-number has 11 bits, at most 2047. Note 60 is 1288 in block 3; block 2 would need 2576,
    // so 3 is the lowest that fits. Note 117 would need about 2166 even in block 7, so it stays at
    // 2047.
    const struct
    {
        int note;
        Pitch pitch;
    } cases[] = {
        {69, {4, 1083}},  {60, {3, 1288}},  {0, {0, 322}},   {116, {7, 2044}},
        {117, {7, 2047}}, {127, {7, 2047}}, {57, {3, 1083}}, {21, {0, 1083}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.note);
        // A new harness for each case puts the note on voice 0.
        Harness h;
        h.block(0, {noteOnAt(0, c.note)});
        EXPECT_EQ(pitchOf(*h, 0), c.pitch);
    }

    Harness h;
    h.block(0, {noteOnAt(0, 69)});
    // 1083 is 0x43B: the latch holds block 4 times 8 plus the high bits 4, which is 0x24, and the
    // low byte is 0x3B.
    EXPECT_EQ(h->engineView().chip().fnum_latch[0], 0x24) << "A4 carries block 4 and the F-number's high bits";
    EXPECT_EQ(h->engineView().chip().ch[0].fnum & 0xFF, 0x3B);
}

TEST(Midi, PitchBendFollowsTheBendRange)
{
    // 8192 is the centre and 0 the full range down. Two semitones below 1083 is about 965 in block
    // 4, which fits block 3 as 1929, so a bend picks the lowest block anew.
    const struct
    {
        int bend, range;
        Pitch pitch;
    } cases[] = {
        {16383, 2, {4, 1215}}, {0, 2, {3, 1929}}, {8192, 2, {4, 1083}}, {0, 12, {3, 1083}}, {16383, 0, {4, 1083}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "bend " << c.bend << " range " << c.range);
        Harness h;
        setPlain(*h, "bendRange", (float)c.range);
        h.block(0, {noteOnAt(0, 69), bendAt(0, c.bend)});
        EXPECT_EQ(pitchOf(*h, 0), c.pitch);
    }
}

TEST(Midi, BendWithoutNotesWritesNothingButAppliesToTheNextNote)
{
    Harness h;
    // auto without a reference copies the whole chip, so this snapshot does not follow later
    // writes.
    const auto before = h->engineView().chip();
    h.block(0, {bendAt(0, 0)});
    EXPECT_EQ(std::memcmp(&before, &h->engineView().chip(), sizeof(before)), 0);
    EXPECT_FLOAT_EQ(h->engineView().part(0).bendSemitones, -2.0f);

    h.block(0, {noteOnAt(0, 69)});
    EXPECT_EQ(pitchOf(*h, 0), (Pitch{3, 1929}));
}

TEST(Midi, BendRetunesEveryHeldVoice)
{
    Harness h;
    // The notes take voices 0, 1 and 2, and 72 is released before the bend arrives, so voice 2
    // must stay at the unbent {4, 1288}.
    h.block(0, {noteOnAt(0, 60), noteOnAt(0, 69), noteOnAt(0, 72), noteOffAt(0, 72), bendAt(0, 0)});
    EXPECT_EQ(pitchOf(*h, 1), (Pitch{3, 1929}));
    EXPECT_EQ(pitchOf(*h, 2), (Pitch{4, 1288})) << "a freed voice keeps its old frequency";
}

TEST(Midi, VoicesAreTakenInOrderAndTheOldestIsStolen)
{
    Harness h;
    std::vector<MidiEvent> events;
    for (int i = 0; i < 7; ++i)
        events.push_back(noteOnAt(0, 60 + i));
    h.block(0, events);
    // Notes 60 to 65 fill the six voices; 66 finds none free and takes voice 0, the oldest.
    EXPECT_EQ(heldNotes(*h), (std::vector<int>{66, 61, 62, 63, 64, 65}));
    EXPECT_EQ(pitchOf(*h, 0), (Pitch{3, 1821})); // note 66 took channel 1

    // The stolen note is gone: its note-off finds no voice.
    const auto clock = h->engineView().part(0).voiceClock;
    h.block(0, {noteOffAt(0, 60)});
    // A release that finds its voice advances the clock, so an unchanged clock shows that nothing
    // was released.
    EXPECT_EQ(h->engineView().part(0).voiceClock, clock);
    EXPECT_EQ(heldNotes(*h), (std::vector<int>{66, 61, 62, 63, 64, 65}));

    // The next steal takes the oldest remaining note-on: voice 1.
    h.block(0, {noteOnAt(0, 80)});
    EXPECT_EQ(heldNotes(*h), (std::vector<int>{66, 80, 62, 63, 64, 65}));
}

TEST(Midi, FreeVoicesAreReusedInReleaseOrderNeverUsedFirst)
{
    Harness h;
    h.block(0, {noteOnAt(0, 60), noteOffAt(0, 60), noteOnAt(0, 62)});
    // Voice 0 is free again when 62 arrives, yet 62 goes to voice 1: voices not used so far come
    // before released ones.
    EXPECT_EQ(heldNotes(*h), (std::vector<int>{-1, 62, -1, -1, -1, -1}));

    // Fill the never-used voices, then free two more: new notes take voice 0 (released first of
    // all), then 66's voice, then 64's.
    h.block(0, {noteOnAt(0, 63), noteOnAt(0, 64), noteOnAt(0, 65), noteOnAt(0, 66)});
    // 66 sits on voice 5 and 64 on voice 3, so 70, 71 and 72 land on voices 0, 5 and 3.
    h.block(0, {noteOffAt(0, 66), noteOffAt(0, 64), noteOnAt(0, 70), noteOnAt(0, 71), noteOnAt(0, 72)});
    EXPECT_EQ(heldNotes(*h), (std::vector<int>{70, 62, 63, 72, 65, 71}));
}

TEST(Midi, SameNoteRetriggersItsVoiceAndOneNoteOffFreesIt)
{
    Harness h;
    // 256 samples move the phase off zero; without that, the phase check after the second note-on
    // would prove nothing.
    h.block(256, {noteOnAt(0, 60)});
    EXPECT_GT(h->engineView().chip().ch[0].op[3].phase, 0);
    h.block(0, {noteOnAt(0, 60)});
    EXPECT_EQ(heldNotes(*h), (std::vector<int>{60, -1, -1, -1, -1, -1}));
    for (const auto& op : h->engineView().chip().ch[0].op)
    {
        EXPECT_EQ(op.phase, 0) << "a key-on edge restarts the phase";
        EXPECT_EQ(op.env_state, 0);
        EXPECT_EQ(op.key_on, 1);
    }
    h.block(0, {noteOffAt(0, 60)});
    EXPECT_EQ(heldNotes(*h), (std::vector<int>(6, -1)));
    for (const auto& op : h->engineView().chip().ch[0].op)
        EXPECT_EQ(op.env_state, 3);
}

TEST(Midi, VelocityZeroIsANoteOffOnAnyChannel)
{
    Harness h;
    h.block(0, {noteOnAt(0, 60, 100, 15), noteOnAt(0, 64, 1, 3)});
    EXPECT_EQ(heldNotes(*h), (std::vector<int>{60, 64, -1, -1, -1, -1}));
    h.block(0, {noteOnAt(0, 60, 0, 9)});
    EXPECT_EQ(heldNotes(*h), (std::vector<int>{-1, 64, -1, -1, -1, -1}));
    // The two note-ons took stamps 1 and 2, so the release gets 3.
    EXPECT_EQ(h->engineView().part(0).voices[0].stamp, 3u);
}

TEST(Midi, AllNotesOffAndAllSoundOffReleaseEveryVoiceInOrder)
{
    for (const int controller : {120, 123})
    {
        SCOPED_TRACE(controller);
        Harness h;
        h.block(0, {noteOnAt(0, 60), noteOnAt(0, 61), noteOnAt(0, 62), controllerAt(0, 64, 127)});
        EXPECT_EQ(heldNotes(*h), (std::vector<int>{60, 61, 62, -1, -1, -1})) << "no sustain pedal";
        h.block(0, {controllerAt(0, controller, 0)});
        EXPECT_EQ(heldNotes(*h), (std::vector<int>(6, -1)));
        EXPECT_EQ(h->engineView().part(0).voices[0].stamp, 4u);
        EXPECT_EQ(h->engineView().part(0).voices[1].stamp, 5u);
        EXPECT_EQ(h->engineView().part(0).voices[2].stamp, 6u);
        for (int v = 0; v < 3; ++v)
            EXPECT_EQ(h->engineView().chip().ch[v].op[0].env_state, 3) << "released, not cut";
    }
}

TEST(Midi, VoicesFourToSixPlayThroughPortOne)
{
    Harness h;
    h.block(0, {noteOnAt(0, 60), noteOnAt(0, 61), noteOnAt(0, 62), noteOnAt(0, 69), noteOnAt(0, 57), noteOnAt(0, 21)});
    EXPECT_EQ(pitchOf(*h, 3), (Pitch{4, 1083}));
    EXPECT_EQ(pitchOf(*h, 4), (Pitch{3, 1083}));
    EXPECT_EQ(pitchOf(*h, 5), (Pitch{0, 1083}));
    // Each port has one latch shared by its three voices, so it shows the last note written there:
    // for port 1 note 21, with block 0 and high bits 4.
    EXPECT_EQ(h->engineView().chip().fnum_latch[1], 0 * 8 + (1083 >> 8));
    EXPECT_EQ(h->engineView().chip().fnum_latch[0], 3 * 8 + (1445 >> 8))
        << "port 0 holds the last of its voices (note 62)";
    for (int v = 0; v < 6; ++v)
        for (const auto& op : h->engineView().chip().ch[v].op)
            EXPECT_EQ(op.key_on, 1) << "voice " << v;
}

TEST(Midi, ProgramChangeSelectsModuloAndSyncsBeforeTheNextSample)
{
    // The number wraps at the 46 programs: 50 gives 4, and 127 less twice 46 gives 35.
    const struct
    {
        int message, program;
    } cases[] = {{50, 4}, {127, 35}, {0, 0}, {45, 45}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        Harness h;
        h.block(0, {noteOnAt(0, 60), programAt(0, c.message)});
        EXPECT_EQ(h->getCurrentProgram(), c.program);
        EXPECT_EQ(h->engineView().chip().ch[0].algorithm, (int)h->p("alg")) << "registers written at once";
        EXPECT_EQ(h->engineView().part(0).voices[0].note, 60) << "sounding voices continue";
    }
}

TEST(Midi, UnknownAndTruncatedMessagesAreIgnored)
{
    Harness h;
    const auto before = h->engineView().chip();
    // A note-on without its velocity, then polyphonic pressure, channel pressure, a system
    // exclusive message and a clock tick.
    h.block(64, {{0, {0x90, 60}},
                 {0, {0xA0, 60, 10}},
                 {0, {0xD0, 10}},
                 {0, {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xF7}},
                 {0, {0xF8}}});
    EXPECT_EQ(heldNotes(*h), (std::vector<int>(6, -1)));
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(h->engineView().chip().ch[c].fnum, before.ch[c].fnum);
}
