#include "GuiTestHelpers.h"

#include "editor/KelvonFMEditor.h"

#include <cmath>

namespace
{
using juce::Rectangle;

struct KitPanelFixture : ::testing::Test
{
    KelvonFMProcessor processor;
    std::unique_ptr<KelvonFMEditor> editor;
    juce::File folder;

    void SetUp() override
    {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("zevaraver-kit-" + juce::Uuid().toString());
        ASSERT_TRUE(folder.createDirectory());
        processor.prepareToPlay(48000.0, 512);
        editor = std::make_unique<KelvonFMEditor>(processor);
    }

    void TearDown() override
    {
        editor.reset();
        folder.deleteRecursively();
    }

    fmui::KitPanel& panel() { return *editor->kitPanel; }

    void setPlain(const juce::String& id, float value)
    {
        auto* p = processor.parameterState.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(value));
    }

    void playBlock()
    {
        juce::AudioBuffer<float> buffer(2, 64);
        juce::MidiBuffer midi;
        processor.processBlock(buffer, midi);
    }

    // Console mode, part 6 chosen and playing the kit, as the poll then shows it.
    void showDrums()
    {
        setPlain("mode", 1.0f);
        setPlain("part", 6.0f);
        processor.requestDrumPart(true);
        playBlock();
        ASSERT_TRUE(processor.drumPartNow());
        editor->timerCallback();
        ASSERT_TRUE(panel().isVisible());
    }

    juce::File write(const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getChildFile(name);
        EXPECT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
        return file;
    }
};

void put16(juce::MemoryOutputStream& out, int v)
{
    out.writeByte(static_cast<char>(v & 0xff));
    out.writeByte(static_cast<char>((v >> 8) & 0xff));
}

void put32(juce::MemoryOutputStream& out, juce::uint32 v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.writeByte(static_cast<char>((v >> shift) & 0xff));
}

// A RIFF WAVE file, byte by byte: 16-bit mono PCM, a tenth of a second of a loud 440 Hz sine.
juce::MemoryBlock sineWav()
{
    constexpr int rate = 44100, frames = rate / 10;
    juce::MemoryOutputStream out;
    out.write("RIFF", 4);
    put32(out, 36 + 2 * frames);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, rate);
    put32(out, 2 * rate);
    put16(out, 2);
    put16(out, 16);
    out.write("data", 4);
    put32(out, 2 * frames);
    for (int i = 0; i < frames; ++i)
        put16(out, static_cast<int>(
                       std::lround(24000.0 * std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate))));
    return out.getMemoryBlock();
}

// A left-button drag that went down at one point and is now at another.
juce::MouseEvent dragFromTo(juce::Component& component, juce::Point<float> from, juce::Point<float> to)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return {source,     to,   juce::ModifierKeys::leftButtonModifier,
            1.0f,       0.0f, 0.0f,
            0.0f,       0.0f, &component,
            &component, now,  from,
            now,        1,    false};
}

int pixelsOfColour(const juce::Image& image, Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += gui_testing::channelDistance(image.getPixelAt(x, y), colour) <= 2 ? 1 : 0;
    return count;
}
} // namespace

// The kit takes the operators' place exactly when Console mode is on, part 6 is chosen and it plays
// the kit; the drum part as last played is set apart from the parameters, which the poll reads later.
TEST_F(KitPanelFixture, ShownOnlyForTheDrumPartInConsoleMode)
{
    struct Case
    {
        float mode, part;
        bool drums, shown;
    };
    const Case cases[] = {
        {1.0f, 6.0f, true, true},  {1.0f, 6.0f, false, false}, {1.0f, 5.0f, true, false},
        {1.0f, 1.0f, true, false}, {0.0f, 6.0f, true, false},  {0.0f, 6.0f, false, false},
        {0.0f, 5.0f, true, false}, {1.0f, 5.0f, false, false}, {1.0f, 6.0f, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String("mode ") + juce::String(c.mode) + ", part " + juce::String(c.part) +
                     (c.drums ? ", drums" : ", FM"));
        setPlain("mode", 1.0f);
        processor.requestDrumPart(c.drums);
        playBlock();
        ASSERT_EQ(processor.drumPartNow(), c.drums);
        setPlain("mode", c.mode);
        setPlain("part", c.part);
        editor->timerCallback();

        EXPECT_EQ(panel().isVisible(), c.shown);
        for (auto& op : editor->ops)
        {
            EXPECT_EQ(op.envelope->isVisible(), !c.shown);
            EXPECT_EQ(op.knobs[5].slider.isVisible(), !c.shown);
            EXPECT_EQ(op.ssgBox.isVisible(), !c.shown);
        }
    }
}

// The panel covers the four operator panels' area, and its sixteen slots lie inside it, apart, each
// with its name, waveform and numbers inside it, at every window size.
TEST_F(KitPanelFixture, SlotsLieInsideThePanelWithoutOverlapping)
{
    for (const auto& [w, h] : {std::pair{1200, 780}, {1100, 740}, {1800, 1150}})
    {
        SCOPED_TRACE(juce::String(w) + " x " + juce::String(h));
        editor->setSize(w, h);
        const auto& ops = editor->ops;
        EXPECT_EQ(panel().getBounds(), ops[0].area.getUnion(ops[3].area));

        const auto inside = panel().getLocalBounds().reduced(4);
        for (int a = 0; a < drums::numSlots; ++a)
        {
            const auto slot = panel().slotBounds(a);
            EXPECT_GT(slot.getWidth(), 180) << a;
            EXPECT_GT(slot.getHeight(), 50) << a;
            EXPECT_TRUE(inside.contains(slot)) << a << " " << slot.toString();
            EXPECT_FALSE(slot.intersects(panel().statusBounds())) << a;
            for (const auto& part :
                 {panel().nameBounds(a), panel().waveformBounds(a), panel().keyBounds(a), panel().levelBounds(a)})
                EXPECT_TRUE(slot.contains(part) && !part.isEmpty()) << a << " " << part.toString();
            EXPECT_FALSE(panel().keyBounds(a).intersects(panel().levelBounds(a)));
            EXPECT_GE(panel().waveformBounds(a).getHeight(), 20) << a;
            for (int b = a + 1; b < drums::numSlots; ++b)
                EXPECT_FALSE(slot.intersects(panel().slotBounds(b))) << a << " and " << b;
        }
        // Four across, four down, in reading order.
        EXPECT_EQ(panel().slotBounds(1).getY(), panel().slotBounds(0).getY());
        EXPECT_GT(panel().slotBounds(4).getY(), panel().slotBounds(0).getBottom());
        EXPECT_EQ(panel().slotAt(panel().slotBounds(9).getCentre()), 9);
    }
}

TEST_F(KitPanelFixture, AWavDroppedOnASlotLoadsThereUnderItsName)
{
    showDrums();
    const auto wav = write("Cowbell 2.wav", sineWav());
    const auto before = processor.kit();
    ASSERT_TRUE(before.slots[9].sample.empty()) << "the default kit leaves slot 10 empty";

    const auto centre = panel().slotBounds(9).getCentre();
    EXPECT_TRUE(panel().isInterestedInFileDrag({wav.getFullPathName()}));
    panel().filesDropped({wav.getFullPathName()}, centre.x, centre.y);

    EXPECT_EQ(panel().status, "");
    const auto kit = processor.kit();
    const auto& slot = kit.slots[9];
    EXPECT_EQ(slot.name, "Cowbell 2");
    EXPECT_NEAR(static_cast<double>(slot.sample.size()), drums::kitRate / 10.0, 2.0) << "resampled to the kit's rate";
    EXPECT_GT(*std::max_element(slot.sample.begin(), slot.sample.end()), 200);
    EXPECT_LT(*std::min_element(slot.sample.begin(), slot.sample.end()), 56);
    EXPECT_GE(slot.key, 0) << "an empty slot gets a key of its own";
    EXPECT_EQ(panel().shownKit().slots[9].name, "Cowbell 2") << "shown at once";
    for (int other = 0; other < drums::numSlots; ++other)
    {
        if (other != 9)
        {
            EXPECT_EQ(kit.slots[(size_t)other].sample, before.slots[(size_t)other].sample) << other;
        }
    }
}

TEST_F(KitPanelFixture, AFileThatIsNotAWavChangesNothingAndSaysWhyInOneLine)
{
    showDrums();
    juce::MemoryBlock text;
    text.append("just some words\nover two lines\n", 31);
    const auto file = write("notes.txt", text);
    const auto version = processor.kitVersion();
    const auto before = processor.kit();

    const auto centre = panel().slotBounds(9).getCentre();
    panel().filesDropped({file.getFullPathName()}, centre.x, centre.y);

    EXPECT_EQ(processor.kitVersion(), version) << "no kit given";
    EXPECT_TRUE(processor.kit().slots[9].sample.empty());
    EXPECT_EQ(processor.kit().slots[9].name, before.slots[9].name);
    EXPECT_TRUE(panel().status.startsWith("notes.txt: ")) << panel().status;
    EXPECT_GT(panel().status.length(), 12);
    EXPECT_FALSE(panel().status.containsAnyOf("\r\n"));

    // The message is drawn on the status line, in the refusal colour.
    const auto image = panel().createComponentSnapshot(panel().getLocalBounds());
    const auto ink = gui_testing::boundsWhere(image.getClippedImage(panel().statusBounds()), [](juce::Colour c)
                                              { return c.getRed() > 150 && c.getRed() > 2 * c.getBlue(); });
    EXPECT_GT(ink.getWidth(), 100);
}

// A slot with a sample sketches it in the waveform colour; an empty slot's screen stays dark.
TEST_F(KitPanelFixture, ASlotWithASampleDrawsItsWaveformAndAnEmptyOneDoesNot)
{
    showDrums();
    const auto wav = write("tone.wav", sineWav());
    panel().loadFiles({wav.getFullPathName()}, 9);
    ASSERT_FALSE(panel().shownKit().slots[9].sample.empty());
    ASSERT_TRUE(panel().shownKit().slots[12].sample.empty());

    const auto image = panel().createComponentSnapshot(panel().getLocalBounds());
    const auto colour = fmui::KitPanel::waveformColour();
    const auto filled = panel().waveformBounds(9);
    const auto empty = panel().waveformBounds(12);

    EXPECT_EQ(pixelsOfColour(image, empty, colour), 0);
    // Every column of the screen has its stroke, and a loud sine spans most of the screen's height.
    const auto inside = filled.reduced(1);
    for (int x = inside.getX(); x < inside.getRight(); ++x)
        EXPECT_GT(pixelsOfColour(image, inside.withX(x).withWidth(1), colour), 0) << "column " << x;
    const auto wave = gui_testing::boundsWhere(image.getClippedImage(filled), [&](juce::Colour c)
                                               { return gui_testing::channelDistance(c, colour) <= 2; });
    EXPECT_GE(wave.getHeight(), inside.getHeight() * 6 / 10);
    EXPECT_EQ(pixelsOfColour(image, panel().nameBounds(9), colour), 0) << "only in the waveform";
}

TEST_F(KitPanelFixture, WheelAndDragChangeLevelAndKeyAsANewKit)
{
    showDrums();
    const auto start = processor.kit().slots[0];
    ASSERT_EQ(start.key, 36);
    const auto version = processor.kitVersion();

    auto& p = panel();
    const auto levelAt = p.levelBounds(0).getCentre().toFloat();
    juce::MouseWheelDetails up{0.0f, 0.25f, false, false, false};
    p.mouseWheelMove(gui_testing::clickAt(p, levelAt), up);
    p.mouseWheelMove(gui_testing::clickAt(p, levelAt), up);
    EXPECT_EQ(processor.kit().slots[0].level, juce::jmin(127, start.level + 2));
    EXPECT_GT(processor.kitVersion(), version);

    // Up by twenty pixels is five keys up; the sample stays.
    const auto keyAt = p.keyBounds(0).getCentre().toFloat();
    const auto above = keyAt.translated(0.0f, -20.0f);
    p.mouseDown(gui_testing::clickAt(p, keyAt));
    p.mouseDrag(dragFromTo(p, keyAt, keyAt.translated(0.0f, -10.0f)));
    p.mouseDrag(dragFromTo(p, keyAt, above));
    p.mouseUp(dragFromTo(p, keyAt, above));
    const auto now = processor.kit().slots[0];
    EXPECT_EQ(now.key, 41);
    EXPECT_EQ(now.sample, start.sample);
    EXPECT_EQ(p.shownKit().slots[0].key, 41);
    EXPECT_EQ(fmui::KitPanel::keyText(41), "41 F1");
    EXPECT_EQ(fmui::KitPanel::keyText(36), "36 C1");

    // The wheel on the slot's name or waveform changes nothing.
    const auto kitsGiven = processor.kitVersion();
    p.mouseWheelMove(gui_testing::clickAt(p, p.waveformBounds(0).getCentre().toFloat()), up);
    EXPECT_EQ(processor.kitVersion(), kitsGiven);
}

// The poll copies and repaints the kit only when a new one was given.
TEST_F(KitPanelFixture, PollRepaintsTheKitOnlyWhenItChanged)
{
    showDrums();
    const auto polled = [&] { return editor->lastPollRepaint.intersects(panel().getBounds()); };
    editor->timerCallback();
    EXPECT_FALSE(panel().refresh()) << "nothing new since the poll copied it";
    editor->timerCallback();
    EXPECT_FALSE(polled());

    auto kit = processor.kit();
    kit.slots[3].level = 5;
    processor.setKit(kit);
    editor->timerCallback();
    EXPECT_TRUE(polled());
    EXPECT_EQ(panel().shownKit().slots[3].level, 5);
    editor->timerCallback();
    EXPECT_FALSE(polled());
}

// The DAC cell asks for the drum part and back in Console mode; in Poly mode it asks for nothing, so
// Console mode turned on later still plays FM on part 6.
TEST_F(KitPanelFixture, TheDacCellTogglesTheDrumPart)
{
    auto& selector = *editor->partSelector;
    const auto clickDac = [&]
    {
        selector.mouseDown(
            gui_testing::clickAt(selector, selector.cellBounds(fmui::PartSelector::drumCell).getCentre().toFloat()));
    };
    const auto dac = selector.cellBounds(fmui::PartSelector::drumCell);
    EXPECT_EQ(dac.getRight(), selector.getWidth());
    EXPECT_GT(dac.getX(), selector.cellBounds(fmui::PartSelector::specialCell).getRight());

    clickDac();
    setPlain("mode", 1.0f);
    playBlock();
    EXPECT_FALSE(processor.drumPartNow());

    clickDac();
    playBlock();
    EXPECT_TRUE(processor.drumPartNow());
    EXPECT_TRUE(selector.drumsAreOn());
    EXPECT_TRUE(selector.contentIsNew());

    clickDac();
    playBlock();
    EXPECT_FALSE(processor.drumPartNow());
}

// Every cell of the selector fits its text at the larger scale, at the narrowest and widest windows,
// and the cells follow one another without overlapping.
TEST_F(KitPanelFixture, PartSelectorCellsFitTheirTexts)
{
    const juce::StringArray texts{"POLY", "1", "2", "3", "4", "5", "6", "CH3 SP", "DAC"};
    ASSERT_EQ(texts.size(), fmui::PartSelector::numCells);
    for (const auto& [w, h] : {std::pair{1100, 740}, {1800, 1150}})
    {
        editor->setSize(w, h);
        auto& selector = *editor->partSelector;
        SCOPED_TRACE(selector.getWidth());
        int previousRight = -1;
        for (int cell = 0; cell < fmui::PartSelector::numCells; ++cell)
        {
            const auto area = selector.cellBounds(cell);
            EXPECT_GE(area.getWidth(), 2 * (6 * texts[cell].length() - 1) + 2) << texts[cell];
            EXPECT_GT(area.getX(), previousRight) << texts[cell];
            previousRight = area.getRight();
        }
        EXPECT_EQ(previousRight, selector.getWidth());
    }
}

// Showing the kit leaves the rest of the window as it was: the header's wordmark keeps its full colour
// although no operator frame is painted before it.
TEST_F(KitPanelFixture, TheHeaderLooksTheSameWithTheKitShown)
{
    setPlain("mode", 1.0f);
    setPlain("part", 6.0f);
    editor->timerCallback();
    const auto before = editor->createComponentSnapshot(editor->logoArea);
    showDrums();
    const auto after = editor->createComponentSnapshot(editor->logoArea);
    ASSERT_EQ(before.getBounds(), after.getBounds());
    int different = 0;
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            different += gui_testing::channelDistance(before.getPixelAt(x, y), after.getPixelAt(x, y)) > 2 ? 1 : 0;
    EXPECT_EQ(different, 0);
}
