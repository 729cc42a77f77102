// The whole window at each of its three sizes: every control fits and keeps to its own place, and the
// picture shows each control where the layout puts it. (tools/ writes these pictures for a person.)

#include "GuiTestHelpers.h"

#include "editor/KelvonFMEditor.h"
#include "style/KelvoColours.h"

#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

namespace
{
using juce::Rectangle;

// The bounding box of the pixels that differ between two pictures of one size (empty when none),
// outside an area left out of the comparison.
Rectangle<int> differenceBounds(const juce::Image& a, const juce::Image& b, Rectangle<int> leftOut = {})
{
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
    int left = a.getWidth(), top = a.getHeight(), right = -1, bottom = -1;
    for (int y = 0; y < a.getHeight(); ++y)
    {
        const auto* rowA = da.getLinePointer(y);
        const auto* rowB = db.getLinePointer(y);
        for (int x = 0; x < a.getWidth(); ++x)
            if (!leftOut.contains(x, y) &&
                std::memcmp(rowA + x * da.pixelStride, rowB + x * db.pixelStride, (size_t)da.pixelStride) != 0)
            {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    return right < 0 ? Rectangle<int>() : Rectangle<int>(left, top, right - left + 1, bottom - top + 1);
}

// The pixels of exactly one colour inside a region of a picture, as a picture of the region's size
// that is opaque where they are.
juce::Image maskOf(const juce::Image& picture, Rectangle<int> region, juce::Colour colour)
{
    juce::Image mask(juce::Image::ARGB, region.getWidth(), region.getHeight(), true, juce::SoftwareImageType());
    for (int y = 0; y < region.getHeight(); ++y)
        for (int x = 0; x < region.getWidth(); ++x)
            if (picture.getPixelAt(region.getX() + x, region.getY() + y) == colour)
                mask.setPixelAt(x, y, juce::Colours::white);
    return mask;
}

// True when the two masks hold the same shape, wherever each stands in its own picture.
bool sameShape(const juce::Image& a, const juce::Image& b)
{
    const auto inkA = gui_testing::inkBounds(a);
    const auto inkB = gui_testing::inkBounds(b);
    if (inkA.isEmpty() || inkA.getWidth() != inkB.getWidth() || inkA.getHeight() != inkB.getHeight())
        return false;
    for (int y = 0; y < inkA.getHeight(); ++y)
        for (int x = 0; x < inkA.getWidth(); ++x)
            if ((a.getPixelAt(inkA.getX() + x, inkA.getY() + y).getAlpha() > 0) !=
                (b.getPixelAt(inkB.getX() + x, inkB.getY() + y).getAlpha() > 0))
                return false;
    return true;
}

// Pixel text of the given scale on a clear picture, the shape the window must show.
juce::Image pixelTextShape(const juce::String& text, int scale)
{
    const int width = (6 * text.length() + 2) * scale, height = 12 * scale;
    return gui_testing::paintInto(width, height,
                                  [&](juce::Graphics& g)
                                  {
                                      retro::drawText(g, text, {0, 0, width, height}, scale, juce::Colours::white,
                                                      juce::Justification::centredLeft, false);
                                  });
}

juce::Label* textOf(juce::Component& owner)
{
    for (auto* child : owner.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

struct WindowSize
{
    int width, height;
};

void PrintTo(const WindowSize& size, std::ostream* out)
{
    *out << size.width << " x " << size.height;
}

std::string sizeName(const ::testing::TestParamInfo<WindowSize>& info)
{
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

class EditorPicture : public ::testing::TestWithParam<WindowSize>
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay(48000.0, 512);
        editor = std::make_unique<KelvonFMEditor>(processor);
        editor->setSize(GetParam().width, GetParam().height);
        editor->timerCallback();
    }

    juce::Image picture() { return editor->createComponentSnapshot(editor->getLocalBounds()); }

    // The algorithm selector's marker blinks with the clock, so two pictures may differ there whatever
    // else happens; comparisons leave it out.
    Rectangle<int> blinking() { return boundsOf(*editor->algorithmSelector); }

    Rectangle<int> boundsOf(juce::Component& c) { return editor->getLocalArea(&c, c.getLocalBounds()); }

    // Every control with the section it belongs in.
    struct Placed
    {
        juce::String name;
        juce::Component* component;
        Rectangle<int> section;
    };

    std::vector<Placed> placedControls()
    {
        auto& e = *editor;
        std::vector<Placed> placed;
        const auto knob = [&](const juce::String& name, KelvonFMEditor::Knob& k, Rectangle<int> section)
        {
            placed.push_back({name + " caption", &k.caption, section});
            placed.push_back({name, &k.slider, section});
        };
        placed.push_back({"program box", &e.programBox, e.headerArea});
        placed.push_back({"<", &e.prevButton, e.headerArea});
        placed.push_back({">", &e.nextButton, e.headerArea});
        placed.push_back({"shelf", &e.shelfButton, e.headerArea});
        placed.push_back({"ladder", &e.ladderButton, e.headerArea});
        knob("gain", e.gainKnob, e.headerArea);
        knob("bend", e.bendKnob, e.headerArea);
        placed.push_back({"algorithm label", &e.algorithmLabel, e.algorithmArea});
        placed.push_back({"algorithm", e.algorithmSelector.get(), e.algorithmArea});
        knob("feedback", e.feedbackKnob, e.algorithmArea);
        placed.push_back({"LFO label", &e.lfoLabel, e.lfoArea});
        placed.push_back({"LFO on", &e.lfoButton, e.lfoArea});
        placed.push_back({"LFO on caption", &e.lfoOnLabel, e.lfoArea});
        placed.push_back({"LFO rate", &e.lfoRateBox, e.lfoArea});
        knob("AMS", e.amsKnob, e.lfoArea);
        knob("PMS", e.pmsKnob, e.lfoArea);
        placed.push_back({"register label", &e.registerLabel, e.registerArea});
        placed.push_back({"registers", e.registerView.get(), e.registerArea});
        for (size_t n = 0; n < e.ops.size(); ++n)
        {
            auto& panel = e.ops[n];
            const auto op = "op" + juce::String(n + 1) + " ";
            placed.push_back({op + "role", &panel.roleLabel, panel.area});
            placed.push_back({op + "envelope", panel.envelope.get(), panel.area});
            for (auto& k : panel.knobs)
                knob(op + k.caption.text, k, panel.area);
            placed.push_back({op + "AM", &panel.amButton, panel.area});
            placed.push_back({op + "AM caption", &panel.amLabel, panel.area});
            placed.push_back({op + "SSG-EG", &panel.ssgBox, panel.area});
        }
        return placed;
    }

    KelvonFMProcessor processor;
    std::unique_ptr<KelvonFMEditor> editor;
};

// The sections do not overlap and lie inside the window; each control lies inside its section, no two
// controls overlap, a knob keeps room for its dial above its value box, and the language switch sits
// in the footer below every section. A layout that pushes anything out or onto another control at
// any of the three sizes fails here.
TEST_P(EditorPicture, ControlsFitTheirSectionsWithoutOverlapping)
{
    auto& e = *editor;
    const auto window = e.getLocalBounds();
    std::vector<std::pair<juce::String, Rectangle<int>>> sections{
        {"header", e.headerArea}, {"algorithm", e.algorithmArea}, {"LFO", e.lfoArea}, {"registers", e.registerArea}};
    for (size_t n = 0; n < e.ops.size(); ++n)
        sections.push_back({"op" + juce::String(n + 1), e.ops[n].area});
    for (size_t i = 0; i < sections.size(); ++i)
    {
        SCOPED_TRACE(sections[i].first);
        EXPECT_FALSE(sections[i].second.isEmpty());
        EXPECT_TRUE(window.contains(sections[i].second));
        for (size_t j = i + 1; j < sections.size(); ++j)
            EXPECT_FALSE(sections[i].second.intersects(sections[j].second)) << sections[j].first;
    }

    const auto placed = placedControls();
    for (size_t i = 0; i < placed.size(); ++i)
    {
        const auto& c = placed[i];
        SCOPED_TRACE(c.name);
        const auto bounds = boundsOf(*c.component);
        EXPECT_TRUE(c.component->isVisible());
        EXPECT_FALSE(bounds.isEmpty());
        EXPECT_TRUE(c.section.contains(bounds)) << bounds.toString() << " outside " << c.section.toString();
        for (size_t j = i + 1; j < placed.size(); ++j)
            EXPECT_FALSE(bounds.intersects(boundsOf(*placed[j].component))) << "overlaps " << placed[j].name;
        if (auto* slider = dynamic_cast<juce::Slider*>(c.component))
        {
            EXPECT_GE(slider->getWidth(), slider->getTextBoxWidth());
            EXPECT_GE(slider->getHeight() - slider->getTextBoxHeight(), 24) << "room for the dial";
        }
    }

    const auto footer = boundsOf(e.tooltips.languageSwitch);
    EXPECT_TRUE(window.contains(footer));
    for (const auto& [name, area] : sections)
        EXPECT_GE(footer.getY(), area.getBottom()) << "below " << name;
}

// The picture shows each control where the layout puts it: the current program's name in pixel text
// inside the program box, every knob's value in mint inside its own value box, and each operator
// panel's title in the accent colour at its top left.
TEST_P(EditorPicture, ShowsEachControlsTextInItsPlace)
{
    auto& e = *editor;
    processor.setCurrentProgram(5); // a name with an accent
    e.timerCallback();
    const auto image = picture();

    {
        SCOPED_TRACE("program box");
        auto* label = textOf(e.programBox);
        ASSERT_NE(label, nullptr);
        const auto area = boundsOf(*label);
        ASSERT_TRUE(e.programBox.getBounds().contains(area));
        const auto shown = maskOf(image, area, juce::Colours::white);
        const auto name = processor.getProgramName(5);
        EXPECT_TRUE(sameShape(shown, pixelTextShape(name, 2)) || sameShape(shown, pixelTextShape(name, 1)))
            << "the box does not show \"" << name << "\"";
    }

    const auto mint = retro::md9(juce::Colour(0xff74ffac));
    std::vector<std::pair<juce::String, KelvonFMEditor::Knob*>> knobs{{"gain", &e.gainKnob},
                                                                      {"bend", &e.bendKnob},
                                                                      {"feedback", &e.feedbackKnob},
                                                                      {"AMS", &e.amsKnob},
                                                                      {"PMS", &e.pmsKnob}};
    for (size_t n = 0; n < e.ops.size(); ++n)
        for (auto& k : e.ops[n].knobs)
            knobs.push_back({"op" + juce::String(n + 1) + " " + k.caption.text, &k});
    for (const auto& [name, knob] : knobs)
    {
        SCOPED_TRACE(name);
        auto& slider = knob->slider;
        auto* box = textOf(slider);
        ASSERT_NE(box, nullptr);
        const auto shown = maskOf(image, boundsOf(*box), mint);
        const auto value = slider.getTextFromValue(slider.getValue());
        EXPECT_TRUE(sameShape(shown, pixelTextShape(value, 2)) || sameShape(shown, pixelTextShape(value, 1)))
            << "the value box does not show \"" << value << "\"";
    }

    for (size_t n = 0; n < e.ops.size(); ++n)
    {
        SCOPED_TRACE("op" + std::to_string(n + 1));
        const auto& area = e.ops[n].area;
        const Rectangle<int> title(area.getX() + 12, area.getY() + 6, 60, 22);
        const auto shown = maskOf(image, title, KelvoColours::accentPrimary);
        EXPECT_TRUE(sameShape(shown, pixelTextShape("OP" + juce::String(n + 1), 3)));
    }
}

// Moving a control changes the picture inside that control, and nowhere else but the operator's
// envelope, which draws what the operator's controls set (the blinking algorithm marker aside). A control drawn in
// another's place, or a change that repaints the wrong part of the window, fails here.
TEST_P(EditorPicture, MovingAControlChangesOnlyItsOwnPlace)
{
    auto& e = *editor;
    struct Moved
    {
        juce::String name;
        juce::Component* component;
        juce::Component* alsoShowsIt; // the operator's envelope, or nullptr
        std::function<void()> move, back;
    };
    std::vector<Moved> moved;
    const auto slider = [&](const juce::String& name, juce::Slider& s, juce::Component* envelope)
    {
        const double before = s.getValue();
        const double other = juce::exactlyEqual(before, s.getMaximum()) ? s.getMinimum() : s.getMaximum();
        moved.push_back({name, &s, envelope, [&s, other] { s.setValue(other, juce::sendNotificationSync); },
                         [&s, before] { s.setValue(before, juce::sendNotificationSync); }});
    };
    const auto button = [&](const juce::String& name, juce::Button& b, juce::Component* envelope)
    {
        const bool before = b.getToggleState();
        moved.push_back({name, &b, envelope, [&b, before] { b.setToggleState(!before, juce::sendNotificationSync); },
                         [&b, before] { b.setToggleState(before, juce::sendNotificationSync); }});
    };
    const auto box = [&](const juce::String& name, juce::ComboBox& c, juce::Component* envelope)
    {
        const int before = c.getSelectedItemIndex();
        const int other = before == c.getNumItems() - 1 ? 0 : c.getNumItems() - 1;
        moved.push_back({name, &c, envelope, [&c, other] { c.setSelectedItemIndex(other, juce::sendNotificationSync); },
                         [&c, before] { c.setSelectedItemIndex(before, juce::sendNotificationSync); }});
    };

    slider("gain", e.gainKnob.slider, nullptr);
    slider("bend", e.bendKnob.slider, nullptr);
    slider("feedback", e.feedbackKnob.slider, nullptr);
    slider("AMS", e.amsKnob.slider, nullptr);
    slider("PMS", e.pmsKnob.slider, nullptr);
    button("ladder", e.ladderButton, nullptr);
    button("LFO on", e.lfoButton, nullptr);
    box("LFO rate", e.lfoRateBox, nullptr);
    for (size_t n = 0; n < e.ops.size(); ++n)
    {
        auto& panel = e.ops[n];
        const auto op = "op" + juce::String(n + 1) + " ";
        for (auto& k : panel.knobs)
            slider(op + k.caption.text, k.slider, panel.envelope.get());
        button(op + "AM", panel.amButton, panel.envelope.get());
        box(op + "SSG-EG", panel.ssgBox, panel.envelope.get());
    }

    const auto still = picture();
    for (const auto& m : moved)
    {
        SCOPED_TRACE(m.name);
        m.move();
        const auto changed = differenceBounds(still, picture(), blinking());
        m.back();
        const auto own = boundsOf(*m.component);
        EXPECT_TRUE(changed.intersects(own)) << "the control shows no change";
        auto allowed = own;
        if (m.alsoShowsIt != nullptr)
            allowed = allowed.getUnion(boundsOf(*m.alsoShowsIt));
        EXPECT_TRUE(allowed.contains(changed)) << changed.toString() << " reaches outside " << allowed.toString();
    }
    EXPECT_TRUE(differenceBounds(still, picture(), blinking()).isEmpty()) << "every control back where it was";
}

// The program list opens over the window from the program box, at least as wide as the box, and
// changes the picture only where the list and its shadow are.
TEST_P(EditorPicture, ProgramListOpensFromItsBoxInsideTheWindow)
{
    auto& e = *editor;
    processor.setCurrentProgram(9);
    e.timerCallback();
    const auto closed = picture();

    const int childrenBefore = e.getNumChildComponents();
    e.programBox.getRootMenu()->showMenuAsync(juce::PopupMenu::Options()
                                                  .withParentComponent(&e)
                                                  .withTargetComponent(&e.programBox)
                                                  .withItemThatMustBeVisible(e.programBox.getSelectedId())
                                                  .withMinimumWidth(e.programBox.getWidth())
                                                  .withMaximumNumColumns(1));
    ASSERT_GT(e.getNumChildComponents(), childrenBefore) << "the list opens inside the editor";
    auto* list = e.getChildComponent(e.getNumChildComponents() - 1);
    const auto listBounds = list->getBounds();
    const auto open = picture();
    juce::PopupMenu::dismissAllActiveMenus();

    EXPECT_TRUE(e.getLocalBounds().contains(listBounds)) << listBounds.toString();
    EXPECT_GE(listBounds.getWidth(), e.programBox.getWidth());
    EXPECT_LE(std::abs(listBounds.getX() - e.programBox.getX()), 4) << "aligned with its box";
    EXPECT_GT(listBounds.getHeight(), 10 * e.programBox.getHeight()) << "a long list";

    const auto changed = differenceBounds(closed, open, blinking());
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_TRUE(listBounds.expanded(4).contains(changed)) // the list and the thin shadow around it
        << changed.toString() << " outside " << listBounds.toString();
}

INSTANTIATE_TEST_SUITE_P(AtEachSize, EditorPicture,
                         ::testing::Values(WindowSize{1200, 780}, WindowSize{1100, 740}, WindowSize{1800, 1150}),
                         sizeName);
} // namespace
