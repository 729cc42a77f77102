#include "GuiTestHelpers.h"

#include "editor/KelvonFMEditor.h"
#include "style/KelvoColours.h"

namespace
{
using juce::Rectangle;

struct EditorFixture : ::testing::Test
{
    KelvonFMProcessor processor;
    std::unique_ptr<KelvonFMEditor> editor;

    void SetUp() override
    {
        processor.prepareToPlay(48000.0, 512);
        editor = std::make_unique<KelvonFMEditor>(processor);
    }

    void TearDown() override { editor.reset(); }

    void setPlain(const juce::String& id, float value)
    {
        auto* p = processor.parameterState.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(value));
    }
};

juce::String roleOf(const KelvonFMEditor::OpPanel& panel)
{
    return panel.roleLabel.text;
}
} // namespace

TEST_F(EditorFixture, LayoutAtTheDefaultSize)
{
    ASSERT_EQ(editor->getWidth(), 1200);
    ASSERT_EQ(editor->getHeight(), 780);
    auto& e = *editor;

    const std::pair<const char*, std::pair<Rectangle<int>, Rectangle<int>>> cases[] = {
        {"header", {e.headerArea, {22, 18, 1156, 86}}},
        {"logo", {e.logoArea, {32, 22, 330, 78}}},
        {"<", {e.prevButton.getBounds(), {514, 46, 30, 30}}},
        {"program box", {e.programBox.getBounds(), {548, 46, 312, 30}}},
        {">", {e.nextButton.getBounds(), {864, 46, 30, 30}}},
        {"MD1 DAC", {e.ladderButton.getBounds(), {918, 46, 104, 30}}},
        {"algorithm", {e.algorithmArea, {22, 112, 581, 230}}},
        {"LFO", {e.lfoArea, {611, 112, 229, 230}}},
        {"registers", {e.registerArea, {848, 112, 330, 230}}},
        {"op1", {e.ops[0].area, {22, 350, 283, 402}}},
        {"op2", {e.ops[1].area, {313, 350, 283, 402}}},
        {"op3", {e.ops[2].area, {604, 350, 283, 402}}},
        {"op4", {e.ops[3].area, {895, 350, 283, 402}}},
        // Knob cells are caption + slider.
        {"BEND", {e.bendKnob.caption.getBounds().getUnion(e.bendKnob.slider.getBounds()), {1032, 22, 62, 78}}},
        {"OUTPUT", {e.gainKnob.caption.getBounds().withHeight(78), {1098, 22, 70, 78}}},
    };
    for (const auto& [name, rects] : cases)
        EXPECT_EQ(rects.first, rects.second) << name;

    // Operator panel contents at this size.
    const auto& op = e.ops[0];
    EXPECT_EQ(op.roleLabel.getBounds(), Rectangle<int>(34, 356, 259, 22));
    EXPECT_EQ(op.envelope->getBounds().getWidth(), 259);
    EXPECT_EQ(op.envelope->getBounds().getHeight(), 73);
    EXPECT_EQ(op.amButton.getBounds().getWidth(), 16);
    EXPECT_EQ(op.amLabel.getBounds().getWidth(), 30);
    EXPECT_EQ(op.amLabel.getBounds().getHeight(), 26);
    EXPECT_EQ(op.ssgBox.getBounds().getWidth(), 211);
    EXPECT_EQ(op.ssgBox.getBounds().getHeight(), 24);
    for (const auto& knob : op.knobs)
    {
        EXPECT_EQ(knob.caption.getHeight(), 16);
        EXPECT_EQ(knob.slider.getWidth(), 80);
        EXPECT_EQ(knob.slider.getHeight(), 68);
        EXPECT_EQ(knob.slider.getTextBoxWidth(), 78);
        EXPECT_EQ(knob.slider.getTextBoxHeight(), 19);
    }
    // The grid reads AR D1R SL / D2R RR TL / KS MUL DT.
    EXPECT_EQ(op.knobs[0].caption.text, "AR");
    EXPECT_EQ(op.knobs[4].caption.text, "RR");
    EXPECT_EQ(op.knobs[8].caption.text, "DT");
    EXPECT_LT(op.knobs[0].slider.getX(), op.knobs[1].slider.getX());
    EXPECT_LT(op.knobs[2].slider.getY(), op.knobs[3].slider.getY());
}

TEST_F(EditorFixture, LayoutAtTheSmallestSize)
{
    editor->setSize(1100, 740);
    auto& e = *editor;
    EXPECT_EQ(e.headerArea.getHeight(), 86);
    EXPECT_EQ(e.algorithmArea.getHeight(), 216);
    EXPECT_EQ(e.logoArea.getWidth(), 330);
    for (const auto& op : e.ops)
    {
        EXPECT_EQ(op.area.getWidth(), 258);
        EXPECT_EQ(op.area.getHeight(), 376);
        EXPECT_EQ(op.knobs[4].caption.getWidth(), 72);
        EXPECT_EQ(op.knobs[4].caption.getHeight() + op.knobs[4].slider.getHeight(), 77);
        EXPECT_EQ(op.knobs[4].slider.getWidth(), 72);
        EXPECT_EQ(op.knobs[4].slider.getHeight(), 61);
        EXPECT_EQ(op.knobs[4].slider.getTextBoxWidth(), 70);
    }
}

TEST_F(EditorFixture, ResizeLimits)
{
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    EXPECT_EQ(constrainer->getMinimumWidth(), 1100);
    EXPECT_EQ(constrainer->getMinimumHeight(), 740);
    EXPECT_EQ(constrainer->getMaximumWidth(), 1800);
    EXPECT_EQ(constrainer->getMaximumHeight(), 1150);
    EXPECT_TRUE(editor->isResizable());
}

TEST_F(EditorFixture, PlaceKnobEdgeCases)
{
    KelvonFMEditor::Knob knob;
    KelvonFMEditor::placeKnob(knob, {0, 0, 30, 12});
    EXPECT_EQ(knob.caption.getHeight(), 12) << "a short cell is all caption";
    EXPECT_EQ(knob.slider.getTextBoxWidth(), 40) << "the value box keeps 40 pixels";

    KelvonFMEditor::placeKnob(knob, {0, 0, 80, 84});
    EXPECT_EQ(knob.slider.getBounds(), Rectangle<int>(0, 16, 80, 68));
    EXPECT_EQ(knob.slider.getTextBoxWidth(), 78);
}

TEST_F(EditorFixture, ProgramBoxListsFamiliesAndPrograms)
{
    auto& box = editor->programBox;
    EXPECT_EQ(box.getNumItems(), 46);
    EXPECT_EQ(box.getItemId(0), 1);
    EXPECT_EQ(box.getItemText(0), "Bajo slap");
    EXPECT_EQ(box.getItemId(45), 46);
    EXPECT_EQ(box.getItemText(45), "Robot");
    EXPECT_EQ(box.getSelectedId(), 1);

    juce::StringArray headings;
    auto* menu = box.getRootMenu();
    for (juce::PopupMenu::MenuItemIterator it(*menu); it.next();)
        if (it.getItem().isSectionHeader)
            headings.add(it.getItem().text);
    juce::StringArray expected;
    for (const auto* family : {"Bajos", "Teclados", "Bronces y vientos", "Cuerdas y colchones", "Melodías", "Campanas",
                               "Batería", "Efectos"})
        expected.add(juce::String::fromUTF8(family));
    EXPECT_EQ(headings, expected);

    box.setSelectedId(8, juce::sendNotificationSync);
    EXPECT_EQ(processor.getCurrentProgram(), 7);
}

TEST_F(EditorFixture, PreviousAndNextWrapAround)
{
    editor->prevButton.onClick();
    EXPECT_EQ(processor.getCurrentProgram(), 45);
    editor->nextButton.onClick();
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    editor->nextButton.onClick();
    EXPECT_EQ(processor.getCurrentProgram(), 1);
}

// A MIDI program change reaches the box through the poll, which must not select it again.
TEST_F(EditorFixture, PollFollowsProgramChangesMadeElsewhere)
{
    struct Counter : juce::AudioProcessorListener
    {
        int changes = 0;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    } counter;

    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::programChange(1, 50), 0); // program 4
    processor.processBlock(buffer, midi);
    EXPECT_EQ(editor->programBox.getSelectedId(), 1);

    processor.addListener(&counter);
    editor->timerCallback();
    processor.removeListener(&counter);
    EXPECT_EQ(editor->programBox.getSelectedId(), 5);
    EXPECT_EQ(counter.changes, 0) << "the poll changes no parameter";
    EXPECT_EQ(processor.getCurrentProgram(), 4);
}

TEST_F(EditorFixture, RoleLabelsAndFramesFollowTheAlgorithm)
{
    editor->timerCallback();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(roleOf(editor->ops[(size_t)i]), "MODULATOR") << i; // program 0 uses algorithm 0
    EXPECT_EQ(roleOf(editor->ops[3]), "CARRIER");
    EXPECT_EQ(editor->ops[3].roleLabel.colour, retro::md9(juce::Colour(0xffff5734)));

    const auto frameColourAt = [&](int op)
    {
        const auto image = editor->createComponentSnapshot(editor->getLocalBounds());
        const auto& area = editor->ops[(size_t)op].area;
        return image.getPixelAt(area.getX() + area.getWidth() / 2, area.getY());
    };
    const auto modulatorFrame = frameColourAt(0);

    setPlain("alg", 7.0f);
    editor->timerCallback();
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(roleOf(editor->ops[(size_t)i]), "CARRIER") << i;
        EXPECT_TRUE(editor->ops[(size_t)i].envelope->carrier);
    }
    const auto carrierFrame = frameColourAt(0);
    EXPECT_NE(carrierFrame, modulatorFrame);
    EXPECT_GT(carrierFrame.getRed(), carrierFrame.getBlue()) << "the orange accent";
}

TEST_F(EditorFixture, ControlsAreBoundToTheirParameters)
{
    setPlain("op3_dt", 6.0f); // "-2"
    setPlain("lfoOn", 1.0f);
    setPlain("op2_ssg", 4.0f);
    setPlain("ladder", 0.0f);
    setPlain("gain", -3.5f); // attachments follow at once on the message thread

    EXPECT_EQ(editor->ops[2].knobs[8].slider.getTextFromValue(editor->ops[2].knobs[8].slider.getValue()), "-2");
    EXPECT_TRUE(editor->lfoButton.getToggleState());
    EXPECT_EQ(editor->ops[1].ssgBox.getText(), "\\---");
    EXPECT_FALSE(editor->ladderButton.getToggleState());
    EXPECT_NEAR(editor->gainKnob.slider.getValue(), -3.5, 1e-6);

    editor->ops[0].knobs[5].slider.setValue(77.0, juce::sendNotificationSync); // op1 TL
    editor->ops[3].amButton.setToggleState(true, juce::sendNotificationSync);
    EXPECT_EQ(processor.p("op1_tl"), 77.0f);
    EXPECT_EQ(processor.p("op4_am"), 1.0f);
}

TEST_F(EditorFixture, OpeningAndClosingRepeatedly)
{
    editor.reset();
    for (int i = 0; i < 12; ++i)
    {
        auto e = std::make_unique<KelvonFMEditor>(processor);
        e->setSize(1100 + 50 * (i % 3), 740 + 40 * (i % 3));
        e->timerCallback();
        const auto snapshot = e->createComponentSnapshot(e->getLocalBounds());
        EXPECT_EQ(snapshot.getWidth(), e->getWidth());
    }
    EXPECT_EQ(KelvoColours::accentPrimary, juce::Colour(0xffffac57));
}

TEST_F(EditorFixture, ShelfButtonOpensTheShelfAndAPickSelectsTheProgram)
{
    auto& shelf = *editor->shelf;
    EXPECT_FALSE(shelf.isVisible());
    EXPECT_EQ(shelf.getBounds(), editor->getLocalBounds());
    EXPECT_EQ(editor->shelfButton.getBounds(), Rectangle<int>(372, 46, 132, 30));

    processor.setCurrentProgram(33);
    editor->shelfButton.onClick();
    EXPECT_TRUE(shelf.isVisible());
    EXPECT_EQ(shelf.current, 33);

    // The first family ("Bajos") holds programs 0..6 under their own names.
    const auto image = shelf.createComponentSnapshot(shelf.getLocalBounds());
    EXPECT_GT(gui_testing::inkBounds(image).getWidth(), 600);
    shelf.onClose();
    EXPECT_FALSE(shelf.isVisible());
}

// The boot screen greets the first editor of a run only, and closing the editor while it runs
// leaves nothing behind that could act on the destroyed editor.
TEST(EditorBootScreen, FirstEditorOnlyAndSafeToCloseEarly)
{
    const bool saved = retro::BootScreen::alreadyShown;
    retro::BootScreen::alreadyShown = false;
    KelvonFMProcessor processor;
    {
        KelvonFMEditor first(processor);
        ASSERT_NE(first.bootScreen, nullptr);
        EXPECT_TRUE(first.bootScreen->isVisible());
        EXPECT_EQ(first.bootScreen->getBounds(), first.getLocalBounds());
        const int bootIndex = first.getIndexOfChildComponent(first.bootScreen.get());
        EXPECT_GT(bootIndex, first.getIndexOfChildComponent(first.shelf.get())) << "above every control";
        EXPECT_GT(bootIndex, first.getIndexOfChildComponent(&first.tooltips.languageSwitch));
        first.bootScreen->onDone(); // ends it; the removal is posted to the message loop
        EXPECT_NE(first.bootScreen, nullptr) << "not removed from inside its own callback";
    } // the editor is gone before the posted removal runs; the safe pointer must make it a no-op
    retro::BootScreen::alreadyShown = true;

    KelvonFMEditor second(processor);
    EXPECT_EQ(second.bootScreen, nullptr);
    retro::BootScreen::alreadyShown = saved;
}
