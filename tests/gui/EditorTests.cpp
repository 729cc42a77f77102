/*
 * Drives a real editor on a real processor and checks pixel layout, program selection, polling,
 * control bindings, the shelf and the boot screen by reading the editor's members directly. The
 * fixture prepares the processor and builds the editor on it, and the editor must close first. A
 * control writes to the processor at once, while the program box, role labels and live views
 * follow a change made elsewhere at the next poll. Tests therefore call timerCallback() by hand
 * for a poll at a known moment, or pump the message loop until the editor's own timer has run.
 */
#include "GuiTestHelpers.h"

#include "editor/KelvonFMEditor.h"
#include "style/KelvoColours.h"

namespace
{
using juce::Rectangle;

struct EditorFixture : ::testing::Test
{
    // Declared before the editor, which keeps working on it: members are destroyed in reverse
    // order, so the processor outlives the editor.
    KelvonFMProcessor processor;
    std::unique_ptr<KelvonFMEditor> editor;

    void SetUp() override
    {
        processor.prepareToPlay(48000.0, 512);
        editor = std::make_unique<KelvonFMEditor>(processor);
    }

    void TearDown() override { editor.reset(); }

    // Sets a parameter from the host's side, in the parameter's own units. setValueNotifyingHost()
    // takes 0 to 1, hence the conversion. The id must name an existing parameter, because the
    // pointer is used unchecked.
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

// The IDs of the parameters whose values the action changes.
juce::StringArray changedBy(KelvonFMProcessor& processor, const std::function<void()>& action)
{
    // Takes a copy of the values, runs the action and compares by index, so the IDs come out in
    // the processor's order and not in the order of the changes. A value that moves and returns
    // within the action does not count.
    const auto& parameters = processor.getParameters();
    std::vector<float> before;
    for (auto* parameter : parameters)
        before.push_back(parameter->getValue());
    // Values are read again as soon as this returns, so the action must do its work synchronously;
    // the callers send with sendNotificationSync for that reason.
    action();
    juce::StringArray changed;
    for (size_t i = 0; i < before.size(); ++i)
        if (!juce::exactlyEqual(parameters[(int)i]->getValue(), before[i]))
            changed.add(dynamic_cast<juce::AudioProcessorParameterWithID*>(parameters[(int)i])->paramID);
    return changed;
}
} // namespace

TEST_F(EditorFixture, LayoutAtTheDefaultSize)
{
    // The rectangles below hold for this window size alone, so a different default stops the test
    // here instead of failing each of them.
    ASSERT_EQ(editor->getWidth(), 1200);
    ASSERT_EQ(editor->getHeight(), 780);
    auto& e = *editor;

    // Sections stand 8 pixels apart between margins of 22. The operator row shows it: 1200 - 2 *
    // 22 - 3 * 8 = 1132, a quarter of which is 283, so the panels start at 22, 313, 604 and 895
    // and the last ends at 1178, where the header ends too. The OUTPUT case takes only position
    // and width from the caption; its height is set to 78 here, so the slider is not checked.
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
    // The panel starts at (22, 350) and is 283 wide. Insets of 12 at each side and 6 at the top
    // give x 34, y 356 and width 283 - 24 = 259, which the envelope shares.
    EXPECT_EQ(op.roleLabel.getBounds(), Rectangle<int>(34, 356, 259, 22));
    EXPECT_EQ(op.envelope->getBounds().getWidth(), 259);
    EXPECT_EQ(op.envelope->getBounds().getHeight(), 73);
    EXPECT_EQ(op.amButton.getBounds().getWidth(), 16);
    EXPECT_EQ(op.amLabel.getBounds().getWidth(), 30);
    EXPECT_EQ(op.amLabel.getBounds().getHeight(), 26);
    EXPECT_EQ(op.ssgBox.getBounds().getWidth(), 211);
    EXPECT_EQ(op.ssgBox.getBounds().getHeight(), 24);
    // A knob cell is 16 of caption plus 68 of slider, 84 in all, and the value box is 2 pixels
    // narrower than its slider.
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
    // Two comparisons fix the reading order: from 0 to 1 the grid moves right, and from 2 to 3 it
    // drops to the next row.
    EXPECT_LT(op.knobs[0].slider.getX(), op.knobs[1].slider.getX());
    EXPECT_LT(op.knobs[2].slider.getY(), op.knobs[3].slider.getY());
}

TEST_F(EditorFixture, LayoutAtTheSmallestSize)
{
    // Margins and gaps keep their size and the panels take the loss: 1100 - 44 - 24 = 1032, a
    // quarter of which is 258. The 40 pixels of lost height are shared by the two rows, 14 from
    // the algorithm row (230 to 216) and 26 from the operators (402 to 376), while the header and
    // the logo stay as they were.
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
        // The caption keeps its 16 pixels and only the dial shrinks: 77 - 16 = 61.
        EXPECT_EQ(op.knobs[4].caption.getHeight() + op.knobs[4].slider.getHeight(), 77);
        EXPECT_EQ(op.knobs[4].slider.getWidth(), 72);
        EXPECT_EQ(op.knobs[4].slider.getHeight(), 61);
        EXPECT_EQ(op.knobs[4].slider.getTextBoxWidth(), 70);
    }
}

TEST_F(EditorFixture, ResizeLimits)
{
    // These limits are also the smallest and largest sizes that the picture tests draw, so a
    // change here calls for new sizes there.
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
    // placeKnob() is static and works on the knob alone, so a bare Knob outside any editor is
    // enough.
    KelvonFMEditor::Knob knob;
    KelvonFMEditor::placeKnob(knob, {0, 0, 30, 12});
    // The caption wants 16 pixels but is held to the 12 the cell has. The usual 2 pixels off the
    // width would leave a value box of 28, below the floor of 40, so it may be wider than its
    // cell.
    EXPECT_EQ(knob.caption.getHeight(), 12) << "a short cell is all caption";
    EXPECT_EQ(knob.slider.getTextBoxWidth(), 40) << "the value box keeps 40 pixels";

    KelvonFMEditor::placeKnob(knob, {0, 0, 80, 84});
    EXPECT_EQ(knob.slider.getBounds(), Rectangle<int>(0, 16, 80, 68));
    EXPECT_EQ(knob.slider.getTextBoxWidth(), 78);
}

TEST_F(EditorFixture, ProgramBoxListsFamiliesAndPrograms)
{
    auto& box = editor->programBox;
    // Item IDs are program numbers plus one, since JUCE keeps ID 0 for no selection: programs 0 to
    // 45 have IDs 1 to 46. The section headings are not counted as items.
    EXPECT_EQ(box.getNumItems(), 46);
    EXPECT_EQ(box.getItemId(0), 1);
    EXPECT_EQ(box.getItemText(0), "Bajo slap");
    EXPECT_EQ(box.getItemId(45), 46);
    EXPECT_EQ(box.getItemText(45), "Robot");
    EXPECT_EQ(box.getSelectedId(), 1);

    juce::StringArray headings;
    auto* menu = box.getRootMenu();
    // The headings exist only in the menu behind the box, so they are gathered from there, in the
    // order they are shown.
    for (juce::PopupMenu::MenuItemIterator it(*menu); it.next();)
        if (it.getItem().isSectionHeader)
            headings.add(it.getItem().text);
    juce::StringArray expected;
    // The names hold accented letters, so the literals must be read as UTF-8 for the comparison to
    // match.
    for (const auto* family : {"Bajos", "Teclados", "Bronces y vientos", "Cuerdas y colchones", "Melodías", "Campanas",
                               "Batería", "Efectos"})
        expected.add(juce::String::fromUTF8(family));
    EXPECT_EQ(headings, expected);

    // ID 8 stands for program 7. The synchronous notification makes the box's handler run before
    // the next line reads the processor.
    box.setSelectedId(8, juce::sendNotificationSync);
    EXPECT_EQ(processor.getCurrentProgram(), 7);
}

TEST_F(EditorFixture, PreviousAndNextWrapAround)
{
    // A new processor stands at program 0, so one step back wraps to 45, the last of the 46. The
    // handlers are called directly and no poll runs between the steps.
    editor->prevButton.onClick();
    EXPECT_EQ(processor.getCurrentProgram(), 45);
    editor->nextButton.onClick();
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    editor->nextButton.onClick();
    EXPECT_EQ(processor.getCurrentProgram(), 1);
}

// A restored state may carry any program number: the box then selects nothing and the steps wrap
// from the number itself, without overflow at the ends of the 32-bit range.
TEST_F(EditorFixture, ProgramNumbersOutsideTheListStepSafely)
{
    struct Case
    {
        int32_t restored;
        int previous, next;
    };
    // The expected steps are taken modulo 46 with a result that is never negative. From -1, back
    // gives -2, which is 44, and forward gives 0. INT32_MIN leaves 40, so its neighbours are 39
    // and 41; INT32_MAX leaves 5, so 4 and 6. Adding or subtracting one in 32 bits before reducing
    // would overflow in the last two cases.
    const Case cases[] = {{-1, 44, 0}, {-46, 45, 1}, {46, 45, 1}, {INT32_MIN, 39, 41}, {INT32_MAX, 4, 6}};
    // Passes the number through setStateInformation() in the binary form a host would hand back.
    // The assertion proves that the number arrives unchanged, not already brought into range; when
    // it fails it leaves only this lambda, not the test.
    const auto restore = [this](int32_t number)
    {
        juce::XmlElement xml("PARAMS");
        xml.setAttribute("program", juce::String(number));
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(xml, block);
        processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        ASSERT_EQ(processor.currentProgramNumber(), number);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.restored);
        restore(c.restored);
        editor->timerCallback();
        // ID 0 is JUCE's value for nothing selected.
        EXPECT_EQ(editor->programBox.getSelectedId(), 0);

        editor->prevButton.onClick();
        EXPECT_EQ(processor.getCurrentProgram(), c.previous);
        // The step back has just moved the processor to a listed program, so the odd number must
        // be put in again. No poll follows, which shows that the button steps from the processor's
        // number and not from the box.
        restore(c.restored);
        editor->nextButton.onClick();
        EXPECT_EQ(processor.getCurrentProgram(), c.next);
        editor->timerCallback();
        EXPECT_EQ(editor->programBox.getSelectedId(), c.next + 1);

        restore(c.restored);
        editor->shelfButton.onClick();
        // With no listed program current, the shelf marks none, which it holds as -1.
        EXPECT_EQ(editor->shelf->current, -1);
        // Hidden again so that the next case also opens it from closed.
        editor->shelf->setVisible(false);
    }
}

// A MIDI program change reaches the box through the poll, which must not select it again.
TEST_F(EditorFixture, PollFollowsProgramChangesMadeElsewhere)
{
    // Counts parameter changes only. The other callback must be overridden because it is pure
    // virtual, but what it reports does not matter here.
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
    // The block has changed the program, yet the box still shows program 0 (ID 1): it learns of
    // the change from the poll alone.
    EXPECT_EQ(editor->programBox.getSelectedId(), 1);
    // Called before the listener is added, so whatever this announces cannot raise the count that
    // belongs to the poll.
    processor.announceProgramChange(); // what the processor's own timer tells the host, counted apart

    // The editor's own timer, through the message loop.
    processor.addListener(&counter);
    EXPECT_TRUE(gui_testing::runMessagesUntil([&] { return editor->programBox.getSelectedId() == 5; }));
    // Delivers what the poll may have left in the queue while the listener is still attached, so
    // that a late change is counted too.
    ASSERT_TRUE(gui_testing::runPostedMessages());
    processor.removeListener(&counter);
    EXPECT_EQ(editor->programBox.getSelectedId(), 5);
    EXPECT_EQ(counter.changes, 0) << "the poll changes no parameter";
    EXPECT_EQ(processor.getCurrentProgram(), 4);
}

// The poll repaints a live view only when what it shows has changed since it was painted.
TEST_F(EditorFixture, PollRepaintsOnlyViewsWhoseContentIsNew)
{
    const auto areaOf = [&](juce::Component& view) { return editor->getLocalArea(&view, view.getLocalBounds()); };
    // lastPollRepaint is in the editor's coordinates, so a view's bounds are converted before the
    // test. Any overlap counts as a repaint of that view.
    const auto polled = [&](juce::Component& view) { return editor->lastPollRepaint.intersects(areaOf(view)); };
    const auto paintAll = [&] { editor->createComponentSnapshot(editor->getLocalBounds()); };

    editor->timerCallback(); // the first poll sets the carrier frames
    paintAll();
    // Nothing has changed since the paint, so this poll must leave the envelopes and the register
    // view alone.
    editor->timerCallback();
    for (auto& panel : editor->ops)
        EXPECT_FALSE(polled(*panel.envelope));
    EXPECT_FALSE(polled(*editor->registerView));

    // An envelope draws from the parameters, so the poll sees the new value at once and for
    // operator 2 only. The register view shows what has been written to the registers, which takes
    // a processed block.
    setPlain("op2_tl", 50.0f);
    editor->timerCallback();
    EXPECT_TRUE(polled(*editor->ops[1].envelope));
    EXPECT_FALSE(polled(*editor->ops[0].envelope));
    EXPECT_FALSE(polled(*editor->registerView)) << "the register is written by the next block";

    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    editor->timerCallback();
    EXPECT_TRUE(polled(*editor->registerView));

    // Content counts as new until it is painted. Without this paint the earlier envelope and
    // register changes would still be due, and the checks after the note would fail.
    paintAll();
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
    processor.processBlock(buffer, midi);
    editor->timerCallback();
    EXPECT_FALSE(polled(*editor->registerView)) << "a note writes no register the screen shows";
    for (auto& panel : editor->ops)
        EXPECT_FALSE(polled(*panel.envelope));
}

TEST_F(EditorFixture, RoleLabelsAndFramesFollowTheAlgorithm)
{
    editor->timerCallback();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(roleOf(editor->ops[(size_t)i]), "MODULATOR") << i; // program 0 uses algorithm 0
    EXPECT_EQ(roleOf(editor->ops[3]), "CARRIER");
    EXPECT_EQ(editor->ops[3].roleLabel.colour, retro::md9(juce::Colour(0xffff5734)));

    // Reads the pixel in the middle of the panel's top edge from a fresh snapshot, so it checks
    // the frame as painted and not a stored flag.
    const auto frameColourAt = [&](int op)
    {
        const auto image = editor->createComponentSnapshot(editor->getLocalBounds());
        const auto& area = editor->ops[(size_t)op].area;
        return image.getPixelAt(area.getX() + area.getWidth() / 2, area.getY());
    };
    // Taken while operator 1 is still a modulator, to compare with the same pixel of the same
    // panel after the algorithm change.
    const auto modulatorFrame = frameColourAt(0);

    // Algorithm 7 makes carriers of all four operators, so the first three must change both role
    // and frame.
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

// Every control moves its own parameter and no other, follows it back from the host, and shows its
// caption beside it: two swapped IDs or captions fail here. Together the controls cover all 55.
TEST_F(EditorFixture, EveryControlDrivesItsOwnParameterUnderItsCaption)
{
    auto& e = *editor;
    juce::StringArray covered;
    // Joining the changed IDs makes one comparison catch each failure: a control that moves
    // nothing gives an empty string, and one that also moves a second parameter gives two IDs.
    // Each ID is kept for the final check of coverage.
    const auto moves = [&](const juce::String& id, const std::function<void()>& action)
    {
        EXPECT_EQ(changedBy(processor, action).joinIntoString(" "), id);
        covered.add(id);
    };

    struct KnobCase
    {
        KelvonFMEditor::Knob* knob;
        juce::String id, caption;
    };
    std::vector<KnobCase> knobs{{&e.gainKnob, "gain", "OUTPUT"},
                                {&e.bendKnob, "bendRange", "BEND"},
                                {&e.feedbackKnob, "fb", "FEEDBACK"},
                                {&e.amsKnob, "ams", "AMS"},
                                {&e.pmsKnob, "pms", "PMS"}};
    // An operator panel's grid, read row by row.
    const std::pair<const char*, const char*> grid[] = {{"ar", "AR"},   {"d1r", "D1R"}, {"sl", "SL"},
                                                        {"d2r", "D2R"}, {"rr", "RR"},   {"tl", "TL"},
                                                        {"ks", "KS"},   {"mul", "MUL"}, {"dt", "DT"}};
    for (int n = 1; n <= 4; ++n)
        for (size_t k = 0; k < 9; ++k)
            knobs.push_back(
                {&e.ops[(size_t)n - 1].knobs[k], "op" + juce::String(n) + "_" + grid[k].first, grid[k].second});
    // Five single knobs plus four panels of nine. With 6 buttons, 5 boxes, the algorithm and the
    // part and mode of the part selector, that makes 55.
    ASSERT_EQ(knobs.size(), 41u);

    for (const auto& c : knobs)
    {
        SCOPED_TRACE(c.id);
        auto& slider = c.knob->slider;
        const auto& caption = c.knob->caption;
        auto* parameter = processor.parameterState.getParameter(c.id);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(caption.text, c.caption);
        EXPECT_TRUE(caption.isVisible() && slider.isVisible());
        EXPECT_EQ(caption.getX(), slider.getX()) << "the caption heads its own dial";
        EXPECT_EQ(caption.getBottom(), slider.getY());

        const double before = slider.getValue();
        // The target must differ from the present value, or no change would be sent and the list
        // of changed IDs would be empty. It is the maximum, or the minimum when the dial already
        // stands at the maximum.
        const double target =
            juce::exactlyEqual(before, slider.getMaximum()) ? slider.getMinimum() : slider.getMaximum();
        moves(c.id, [&] { slider.setValue(target, juce::sendNotificationSync); });
        EXPECT_FLOAT_EQ(processor.p(c.id), static_cast<float>(target));
        EXPECT_EQ(slider.getTextFromValue(slider.getValue()), parameter->getCurrentValueAsText());

        // Goes back through the parameter and not the slider, which tests the opposite direction
        // and also leaves the start value for the cases that follow.
        setPlain(c.id, static_cast<float>(before));
        EXPECT_EQ(slider.getValue(), before) << "follows the parameter back";
    }

    struct ButtonCase
    {
        juce::Button* button;
        juce::String id;
        // Decides how the caption is checked: when it is the button itself, its own text is read
        // and the position checks are skipped.
        juce::Component* captionComponent; // the button itself, or the label right of its lamp
        juce::String caption;
    };
    std::vector<ButtonCase> buttons{{&e.ladderButton, "ladder", &e.ladderButton, "MD1 DAC"},
                                    {&e.lfoButton, "lfoOn", &e.lfoOnLabel, "ON"}};
    for (int n = 1; n <= 4; ++n)
    {
        auto& panel = e.ops[(size_t)n - 1];
        buttons.push_back({&panel.amButton, "op" + juce::String(n) + "_am", &panel.amLabel, "AM"});
    }
    for (const auto& c : buttons)
    {
        SCOPED_TRACE(c.id);
        const auto shown = c.captionComponent == c.button ? c.button->getButtonText()
                                                          : dynamic_cast<juce::Label*>(c.captionComponent)->getText();
        EXPECT_EQ(shown, c.caption);
        if (c.captionComponent != c.button)
        {
            EXPECT_EQ(c.captionComponent->getX(), c.button->getRight() + 1) << "right of its own lamp";
            EXPECT_EQ(c.captionComponent->getBounds().getCentreY(), c.button->getBounds().getCentreY());
        }

        const bool before = c.button->getToggleState();
        moves(c.id, [&] { c.button->setToggleState(!before, juce::sendNotificationSync); });
        EXPECT_EQ(processor.p(c.id), before ? 0.0f : 1.0f);

        setPlain(c.id, before ? 1.0f : 0.0f);
        EXPECT_EQ(c.button->getToggleState(), before) << "follows the parameter back";
    }

    std::vector<std::pair<juce::ComboBox*, juce::String>> boxes{{&e.lfoRateBox, "lfoFreq"}};
    for (int n = 1; n <= 4; ++n)
        boxes.push_back({&e.ops[(size_t)n - 1].ssgBox, "op" + juce::String(n) + "_ssg"});
    for (const auto& [box, id] : boxes)
    {
        SCOPED_TRACE(id);
        auto* choice = dynamic_cast<juce::AudioParameterChoice*>(processor.parameterState.getParameter(id));
        ASSERT_NE(choice, nullptr);
        // The item index is used as the parameter's value, so the box must list exactly as many
        // entries as the parameter has choices.
        ASSERT_EQ(box->getNumItems(), choice->choices.size());

        const int before = box->getSelectedItemIndex();
        // The last item, or the first when the last is already selected, so that the selection
        // really changes.
        const int target = before == box->getNumItems() - 1 ? 0 : box->getNumItems() - 1;
        moves(id, [&] { box->setSelectedItemIndex(target, juce::sendNotificationSync); });
        EXPECT_EQ(processor.p(id), static_cast<float>(target));
        EXPECT_EQ(box->getText(), choice->getCurrentValueAsText());

        setPlain(id, static_cast<float>(before));
        EXPECT_EQ(box->getSelectedItemIndex(), before) << "follows the parameter back";
    }

    {
        SCOPED_TRACE("alg");
        auto& selector = *e.algorithmSelector;
        // Algorithm 6, or 2 when 6 is already set, so that the click has something to change.
        const int target = juce::roundToInt(processor.p("alg")) == 6 ? 2 : 6;
        juce::Point<float> cell{-1.0f, -1.0f};
        // Scans the selector row by row for the first pixel that cellAt() assigns to the target,
        // so the test does not depend on the cells' layout. The starting x of -1 means not found;
        // it ends both loops once replaced, and the assertion below stops the test if it never is.
        for (int y = 0; y < selector.getHeight() && cell.x < 0.0f; ++y)
            for (int x = 0; x < selector.getWidth() && cell.x < 0.0f; ++x)
                if (selector.cellAt({(float)x, (float)y}) == target)
                    cell = {(float)x, (float)y};
        ASSERT_GE(cell.x, 0.0f);
        moves("alg", [&] { selector.mouseDown(gui_testing::clickAt(selector, cell)); });
        EXPECT_EQ(processor.p("alg"), static_cast<float>(target));
    }

    {
        // The part selector: a part's cell chooses it and turns Console mode on, POLY turns it off.
        SCOPED_TRACE("part selector");
        auto& selector = *e.partSelector;
        const auto click = [&](int cell)
        { selector.mouseDown(gui_testing::clickAt(selector, selector.cellBounds(cell).getCentre().toFloat())); };
        // A click on a part writes both part and mode. With mode already on, only part can change,
        // which is the single ID that moves() accepts.
        setPlain("mode", 1.0f);
        moves("part", [&] { click(4); });
        EXPECT_EQ(processor.p("part"), 4.0f);
        EXPECT_EQ(selector.selectedCell(), 4);
        // Cell 0 is POLY: it turns mode off and leaves part at 4, so again one ID changes.
        moves("mode", [&] { click(0); });
        EXPECT_EQ(processor.p("mode"), 0.0f);
        EXPECT_EQ(selector.selectedCell(), 0);
        // From POLY this click changes mode and part together, so the two values are checked
        // directly without moves().
        click(2);
        EXPECT_EQ(processor.p("mode"), 1.0f);
        EXPECT_EQ(processor.p("part"), 2.0f);
    }

    juce::StringArray all;
    for (auto* parameter : processor.getParameters())
        all.add(dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter)->paramID);
    all.sort(false);
    // Sorting both lists takes the order of the checks out of the comparison. A parameter without
    // a control, or one covered twice, still makes the strings differ.
    covered.sort(false);
    EXPECT_EQ(covered.joinIntoString(" "), all.joinIntoString(" ")) << "one control for every parameter";

    // The detune dial speaks the parameter's own texts, not numbers.
    setPlain("op3_dt", 6.0f);
    EXPECT_EQ(e.ops[2].knobs[8].slider.getTextFromValue(e.ops[2].knobs[8].slider.getValue()), "-2");
}

TEST_F(EditorFixture, OpeningAndClosingRepeatedly)
{
    // The fixture's editor goes first, so the loop has just one editor open at a time.
    editor.reset();
    for (int i = 0; i < 12; ++i)
    {
        auto e = std::make_unique<KelvonFMEditor>(processor);
        // Cycles through 1100 x 740, 1150 x 780 and 1200 x 820, four times each. Every editor
        // closes at the end of its pass while the processor lives on, so the next one meets
        // whatever the last left behind.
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
    // No poll has run since the program was set, so the shelf has its 33 from the processor and
    // not from the box.
    EXPECT_EQ(shelf.current, 33);

    // The first family ("Bajos") holds programs 0..6 under their own names.
    const auto image = shelf.createComponentSnapshot(shelf.getLocalBounds());
    EXPECT_GT(gui_testing::inkBounds(image).getWidth(), 600);

    // The program box learns of a selection made elsewhere only from the poll.
    EXPECT_TRUE(gui_testing::runMessagesUntil([&] { return editor->programBox.getSelectedId() == 34; }));

    // "Campanas" (family 5) holds programs 31..35; its fourth sound is "Glockenspiel", program 34.
    const auto clickShelf = [&](juce::Point<int> point)
    { shelf.mouseDown(gui_testing::clickAt(shelf, point.toFloat())); };
    clickShelf(shelf.boxRect(5).getCentre());
    ASSERT_EQ(shelf.getOpenFamily(), 5);
    // Items count from 1 here: the family starts at program 31, so item 4 is 31 + 4 - 1 = 34.
    clickShelf(shelf.itemRect(4).getCentre());
    EXPECT_EQ(processor.getCurrentProgram(), 34) << "the pick selects at once";
    EXPECT_EQ(shelf.current, 34);
    EXPECT_TRUE(shelf.isVisible()) << "the shelf stays open for the next pick";
    // ID 34 is still the previous program, 33; the pick, program 34, will show as ID 35.
    EXPECT_EQ(editor->programBox.getSelectedId(), 34) << "not before the next poll";
    EXPECT_TRUE(gui_testing::runMessagesUntil([&] { return editor->programBox.getSelectedId() == 35; }));
    EXPECT_EQ(processor.getCurrentProgram(), 34) << "the poll does not select again";

    shelf.onClose();
    EXPECT_FALSE(shelf.isVisible());
}

// The boot screen greets the first editor of a run only. Once it ends, the editor removes it from a
// posted call, never inside the boot screen's own callback; a call still pending when the editor
// closes must find the editor gone.
TEST(EditorBootScreen, FirstEditorOnlyRemovedLaterAndSafeToCloseEarly)
{
    // Other tests' editors run without the splash, however this one ends.
    const struct RestoreFlag
    {
        const bool saved = retro::BootScreen::alreadyShown;
        ~RestoreFlag() { retro::BootScreen::alreadyShown = saved; }
    } restoreFlag;
    KelvonFMProcessor processor;
    // Ends the splash with a press at its middle, (600, 390) in a window of 1200 x 780. The editor
    // must still have its boot screen.
    const auto endSplash = [](KelvonFMEditor& editor) {
        editor.bootScreen->mouseDown(gui_testing::clickAt(*editor.bootScreen, {600.0f, 390.0f}));
    };

    // The flag is shared by all editors in the process; clearing it makes the next editor count as
    // the first.
    retro::BootScreen::alreadyShown = false;
    {
        KelvonFMEditor first(processor);
        ASSERT_NE(first.bootScreen, nullptr);
        EXPECT_TRUE(first.bootScreen->isVisible());
        EXPECT_EQ(first.bootScreen->getBounds(), first.getLocalBounds());
        // JUCE paints children in index order, so a higher index lies in front.
        const int bootIndex = first.getIndexOfChildComponent(first.bootScreen.get());
        EXPECT_GT(bootIndex, first.getIndexOfChildComponent(first.shelf.get())) << "above every control";
        EXPECT_GT(bootIndex, first.getIndexOfChildComponent(&first.tooltips.languageSwitch));

        // The press sets the flag and hides the screen at once, but the object must outlive its
        // own callback. It goes only when the message loop runs the posted removal.
        endSplash(first);
        EXPECT_TRUE(retro::BootScreen::alreadyShown);
        ASSERT_NE(first.bootScreen, nullptr) << "not removed from inside its own callback";
        EXPECT_FALSE(first.bootScreen->isVisible());
        EXPECT_TRUE(gui_testing::runMessagesUntil([&] { return first.bootScreen == nullptr; }));
    }

    retro::BootScreen::alreadyShown = false;
    auto closedEarly = std::make_unique<KelvonFMEditor>(processor);
    ASSERT_NE(closedEarly->bootScreen, nullptr);
    endSplash(*closedEarly);
    // Closed before the message loop has run, so the removal is still queued when its editor is
    // gone.
    closedEarly.reset();
    // A new editor often takes the freed memory: a removal aimed at the old address would hit its splash.
    retro::BootScreen::alreadyShown = false;
    auto next = std::make_unique<KelvonFMEditor>(processor);
    ASSERT_NE(next->bootScreen, nullptr);
    // Runs the queued removal while this editor's splash is still up, so a removal that reached
    // the wrong editor would show as a null boot screen.
    EXPECT_TRUE(gui_testing::runPostedMessages());
    EXPECT_NE(next->bootScreen, nullptr) << "the stale removal did nothing";
    endSplash(*next);
    EXPECT_TRUE(gui_testing::runMessagesUntil([&] { return next->bootScreen == nullptr; }));
    next.reset();

    // Ending the last splash has set the flag again, which the final check needs: an editor made
    // now must have no boot screen at all.
    ASSERT_TRUE(retro::BootScreen::alreadyShown);
    KelvonFMEditor later(processor);
    EXPECT_EQ(later.bootScreen, nullptr);
}
