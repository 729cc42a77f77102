#include "ProcessorState.h"
#include "ProcessorTestHelpers.h"

#include "engine/FactoryPresets.h"

using namespace testing_support;

namespace
{
MidiEvent programOn(int channel, int program)
{
    return {0, {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(program)}};
}

MidiEvent controllerOn(int channel, int number, int value)
{
    return {0, {static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(number), static_cast<uint8_t>(value)}};
}

// A processor in Console mode whose part n has taken factory program 7 (n - 1) + 1 by MIDI.
struct ConsoleHarness : Harness
{
    ConsoleHarness()
    {
        setPlain(**this, "mode", 1.0f);
        block(0);
        std::vector<MidiEvent> programs;
        for (int channel = 0; channel < 6; ++channel)
            programs.push_back(programOn(channel, 7 * channel + 1));
        block(16, programs);
    }

    int programOfPart(int part) const { return 7 * part + 1; }
    const patches::Patch& soundOf(int part) { return processor->engineView().part(part).sound; }
};
} // namespace

TEST(ConsoleMode, EachPartKeepsItsProgramAndThePartChosenShowsInTheParameters)
{
    ConsoleHarness h;
    for (int part = 0; part < 6; ++part)
        EXPECT_EQ(h.soundOf(part).alg, factory::presets[h.programOfPart(part)].sound.alg) << "part " << part + 1;
    EXPECT_EQ(h->getCurrentProgram(), 1) << "part 1 is chosen for editing";
    EXPECT_EQ(h->p("alg"), static_cast<float>(factory::presets[1].sound.alg));

    setPlain(*h, "part", 4.0f);
    h.block(1);
    h->announceProgramChange();
    EXPECT_EQ(h->getCurrentProgram(), h.programOfPart(3));
    const auto& fourth = factory::presets[h.programOfPart(3)].sound;
    EXPECT_EQ(h->p("alg"), static_cast<float>(fourth.alg));
    EXPECT_EQ(h->p("op2_tl"), static_cast<float>(fourth.op[1].tl));

    // An edit of the parameters is an edit of the chosen part alone.
    setPlain(*h, "op1_tl", 5.0f);
    h.block(1);
    EXPECT_EQ(h.soundOf(3).op[0].tl, 5);
    for (const int other : {0, 1, 2, 4, 5})
        EXPECT_EQ(h.soundOf(other).op[0].tl, factory::presets[h.programOfPart(other)].sound.op[0].tl);

    // Back to part 1: its own sound returns, and part 4 keeps the edit.
    setPlain(*h, "part", 1.0f);
    h.block(1);
    EXPECT_EQ(h->p("op1_tl"), static_cast<float>(factory::presets[1].sound.op[0].tl));
    EXPECT_EQ(h.soundOf(3).op[0].tl, 5);
}

// A controller on the chosen part's channel comes back into the parameters; on another part's channel
// it moves that part only. In Poly mode it moves the one sound from any channel.
TEST(ConsoleMode, ControllersMoveTheirPartAndTheParametersFollowTheChosenOne)
{
    ConsoleHarness h;
    h.block(1, {controllerOn(0, 14, 127), controllerOn(2, 15, 0)});
    EXPECT_EQ(h->p("alg"), 7.0f);
    EXPECT_EQ(h.soundOf(2).fb, 0);
    EXPECT_EQ(h->p("fb"), static_cast<float>(factory::presets[1].sound.fb));
    h.block(1);
    EXPECT_EQ(h.soundOf(0).alg, 7) << "the next block keeps what the controller set";

    Harness poly;
    poly.block(1, {controllerOn(9, 14, 100), controllerOn(5, 20, 127)});
    EXPECT_EQ(poly->p("alg"), 6.0f);
    EXPECT_EQ(poly->p("op1_mul"), 15.0f);
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(poly->engineView().chip().ch[c].algorithm, 6);
}

// Everything of Console mode comes back from a state; saving it again gives the same block, and the
// restored instrument plays the same.
TEST(ConsoleMode, AStateKeepsTheSixPartsTheModeThePartAndChannelThree)
{
    ConsoleHarness source;
    setPlain(*source, "part", 3.0f);
    source.block(1,
                 {controllerOn(1, 7, 64), controllerOn(4, 10, 0), controllerOn(2, 80, 127), controllerOn(5, 43, 20)});
    const auto saved = stateOf(*source);

    Harness fresh;
    fresh->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    fresh.block(1);
    EXPECT_EQ(fresh->p("mode"), 1.0f);
    EXPECT_EQ(fresh->p("part"), 3.0f);
    EXPECT_TRUE(fresh->engineView().channel3Special());
    for (int part = 0; part < 6; ++part)
    {
        const auto& a = source->engineView().part(part);
        const auto& b = fresh->engineView().part(part);
        EXPECT_EQ(b.sound.alg, a.sound.alg) << part;
        EXPECT_EQ(b.sound.op[0].ar, a.sound.op[0].ar) << part;
        EXPECT_EQ(b.volume, a.volume) << part;
        EXPECT_EQ(b.stereo, a.stereo) << part;
    }
    EXPECT_EQ(stateOf(*fresh), saved);

    std::vector<MidiEvent> song;
    for (int channel = 0; channel < 6; ++channel)
        song.push_back(noteOnAt(10 * channel, 48 + 7 * channel, 100, channel));
    song.push_back(noteOnAt(100, 72, 100, 10));
    source->prepareToPlay(48000.0, 480); // both from a reset chip
    fresh->prepareToPlay(48000.0, 480);
    const auto heard = source.render(4800, 480, song);
    EXPECT_GT(rms(heard), 0.01);
    EXPECT_EQ(heard, fresh.render(4800, 480, song));
}

// A console child that is not whole refuses the whole state, which then changes nothing.
TEST(ConsoleMode, ADamagedConsoleBlockIsRefusedWhole)
{
    ConsoleHarness source;
    const auto saved = stateOf(*source);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    ASSERT_NE(xml, nullptr);
    ASSERT_NE(xml->getChildByName("CONSOLE"), nullptr);

    const struct
    {
        const char* what;
        std::function<void(juce::XmlElement&)> damage;
    } cases[] = {
        {"a part missing", [](juce::XmlElement& c) { c.removeChildElement(c.getChildElement(5), true); }},
        {"a seventh part", [](juce::XmlElement& c) { c.addChildElement(new juce::XmlElement(*c.getChildElement(0))); }},
        {"volume 300", [](juce::XmlElement& c) { c.getChildElement(2)->setAttribute("volume", 300); }},
        {"algorithm 9", [](juce::XmlElement& c) { c.getChildElement(4)->setAttribute("alg", 9); }},
        {"a level not a number", [](juce::XmlElement& c) { c.getChildElement(1)->setAttribute("op3_tl", "loud"); }},
        {"a field missing", [](juce::XmlElement& c) { c.getChildElement(0)->removeAttribute("op4_ssg"); }},
        {"special 2", [](juce::XmlElement& c) { c.setAttribute("special", 2); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::XmlElement damaged(*xml);
        c.damage(*damaged.getChildByName("CONSOLE"));
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(damaged, block);

        Harness target;
        setPlain(*target, "op2_ar", 3.0f);
        const auto before = stateOf(*target);
        target->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        EXPECT_EQ(stateOf(*target), before);
        EXPECT_EQ(target->p("mode"), 0.0f);
    }
}

// Poly mode after Console mode plays the one sound on six channels again.
TEST(ConsoleMode, BackInPolyModeSixVoicesShareTheSound)
{
    ConsoleHarness h;
    setPlain(*h, "mode", 0.0f);
    h.block(1);
    std::vector<MidiEvent> chord;
    for (int n = 0; n < 6; ++n)
        chord.push_back(noteOnAt(0, 60 + n, 100, 9));
    h.block(1, chord);
    for (int v = 0; v < 6; ++v)
        EXPECT_EQ(h->engineView().part(0).voices[(size_t)v].note, 60 + v);
    for (int c = 1; c < 6; ++c)
        EXPECT_EQ(h->engineView().chip().ch[c].algorithm, h->engineView().chip().ch[0].algorithm);
}
