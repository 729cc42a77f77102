#include "GuiTestHelpers.h"

#include "editor/KelvonFMEditor.h"

#include <cstdlib>
#include <map>
#include <vector>

namespace
{
// Points the user's application-data folder (~/.config) at a fresh temporary home for one test.
struct TemporaryHome : ::testing::Test
{
    juce::File home;
    juce::String previousHome;

    void SetUp() override
    {
        previousHome = juce::SystemStats::getEnvironmentVariable("HOME", {});
        // A unique name: ctest runs tests in parallel processes that would race for a shared one.
        home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile("zevaraver-home-" + juce::Uuid().toString());
        ASSERT_TRUE(home.createDirectory());
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        ASSERT_EQ(KelvoTooltips::settingsFile(), home.getChildFile(".config/zevaraver/suite-settings.txt"));
    }

    void TearDown() override
    {
        setenv("HOME", previousHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    juce::File settings() const { return KelvoTooltips::settingsFile(); }

    void writeSettings(const juce::String& text) const
    {
        settings().getParentDirectory().createDirectory();
        settings().replaceWithText(text);
    }

    juce::MemoryBlock settingsBytes() const
    {
        juce::MemoryBlock data;
        settings().loadFileAsData(data);
        return data;
    }
};

struct Tips
{
    KelvonFMProcessor processor;
    std::unique_ptr<KelvonFMEditor> editor = std::make_unique<KelvonFMEditor>(processor);

    KelvoTooltips& tips() { return editor->tooltips; }
    void click() { tips().languageSwitch.onClick(); }
};

// One control that must carry a hover tip, with what the tip must say of it.
struct Control
{
    juce::String name;
    juce::Component* component;
    juce::String role;                 // controls of one role (the same knob in each panel) share a tip
    juce::String prefix;               // the caption the tip opens with in both languages ("AR - ..."), or empty
    juce::RangedAudioParameter* range; // an integer parameter whose range the tip names, or nullptr
};

// Every control of the editor that must carry a tip. Captions and parameters are read from the
// editor and the processor, not copied: a tip moved onto another control no longer matches them.
std::vector<Control> controlsOf(KelvonFMEditor& e)
{
    auto& state = e.processor.parameterState;
    const auto intParameter = [&](const juce::String& id) -> juce::RangedAudioParameter*
    { return dynamic_cast<juce::AudioParameterInt*>(state.getParameter(id)); };

    std::vector<Control> controls{
        {"language switch", &e.tooltips.languageSwitch, "language", {}, nullptr},
        {"program box", &e.programBox, "programs", {}, nullptr},
        {"<", &e.prevButton, "previous", {}, nullptr},
        {">", &e.nextButton, "next", {}, nullptr},
        {"ladder", &e.ladderButton, "ladder", {}, nullptr},
        {"shelf", &e.shelfButton, "shelf", {}, nullptr},
        {"gain", &e.gainKnob.slider, "gain", {}, nullptr},
        {"bend", &e.bendKnob.slider, "bend", {}, intParameter("bendRange")},
        {"algorithm", e.algorithmSelector.get(), "algorithm", {}, nullptr},
        {"feedback", &e.feedbackKnob.slider, "feedback", {}, intParameter("fb")},
        {"LFO on", &e.lfoButton, "lfo", {}, nullptr},
        {"LFO rate", &e.lfoRateBox, "lfo rate", {}, nullptr},
        // AMS gives its four depths in dB rather than its range.
        {"AMS", &e.amsKnob.slider, "ams", e.amsKnob.caption.text, nullptr},
        {"PMS", &e.pmsKnob.slider, "pms", e.pmsKnob.caption.text, intParameter("pms")},
        {"registers", e.registerView.get(), "registers", {}, nullptr},
        {"parts", e.partSelector.get(), "parts", {}, nullptr},
        {"drum kit", e.kitPanel.get(), "kit", {}, nullptr},
    };
    for (size_t n = 0; n < e.ops.size(); ++n)
    {
        auto& panel = e.ops[n];
        const auto op = "op" + juce::String(n + 1) + " ";
        for (auto& knob : panel.knobs)
        {
            const auto id = "op" + juce::String(n + 1) + "_" + knob.caption.text.toLowerCase();
            controls.push_back(
                {op + knob.caption.text, &knob.slider, knob.caption.text, knob.caption.text, intParameter(id)});
        }
        controls.push_back({op + "envelope", panel.envelope.get(), "envelope", {}, nullptr});
        controls.push_back({op + "AM", &panel.amButton, "am", {}, nullptr});
        controls.push_back({op + "SSG-EG", &panel.ssgBox, "ssg", {}, nullptr});
    }
    return controls;
}

juce::String tipOf(juce::Component* component)
{
    auto* client = dynamic_cast<juce::TooltipClient*>(component);
    return client == nullptr ? juce::String() : client->getTooltip();
}

// Which control each registered tip reaches: a marker is set through each item's own setter in turn,
// and the control that then shows it is the item's. Each item's text is put back afterwards.
std::vector<int> controlOfEachItem(KelvoTooltips& tips, const std::vector<Control>& controls)
{
    std::vector<int> owners;
    for (size_t i = 0; i < tips.items.size(); ++i)
    {
        const auto marker = "tip under test " + juce::String((int)i);
        tips.items[i].setter(marker);
        int owner = -1;
        for (size_t c = 0; c < controls.size(); ++c)
            if (tipOf(controls[c].component) == marker)
                owner = owner == -1 ? (int)c : -2; // -2: more than one control
        owners.push_back(owner);
        tips.apply(tips.items[i]);
    }
    return owners;
}
} // namespace

// Every control carries exactly one tip of its own, written in both languages (a missing Spanish text
// falls back to the English one), and shows the English text by default.
TEST_F(TemporaryHome, EveryControlHasOneTipInEachLanguage)
{
    Tips t;
    const auto controls = controlsOf(*t.editor);
    const auto& items = t.tips().items;
    EXPECT_EQ(t.tips().language, 0);
    EXPECT_EQ(t.tips().languageSwitch.language, 0);
    EXPECT_FALSE(settings().getParentDirectory().exists()) << "nothing written before the first click";
    ASSERT_EQ(items.size(), controls.size()) << "one tip for each control";

    const auto owners = controlOfEachItem(t.tips(), controls);
    std::vector<int> tipsPerControl(controls.size(), 0);
    for (size_t i = 0; i < items.size(); ++i)
    {
        SCOPED_TRACE("tip " + std::to_string(i) + ": " + items[i].en.toStdString());
        ASSERT_GE(owners[i], 0) << "reaches exactly one control";
        ++tipsPerControl[(size_t)owners[i]];
        EXPECT_TRUE(items[i].en.trim().isNotEmpty());
        EXPECT_TRUE(items[i].es.trim().isNotEmpty());
        EXPECT_NE(items[i].es, items[i].en) << "a Spanish text of its own";
        EXPECT_EQ(tipOf(controls[(size_t)owners[i]].component), items[i].en);
    }
    for (size_t c = 0; c < controls.size(); ++c)
        EXPECT_EQ(tipsPerControl[c], 1) << controls[c].name;
}

// Tips say what their control is: a knob with a short code for a caption opens its tip with it, a
// knob over a whole-number range names that range, the same knob in each panel has the same tip, and
// controls of different roles never share one. A tip registered on the wrong control fails here.
TEST_F(TemporaryHome, EachTipSpeaksOfItsOwnControl)
{
    Tips t;
    const auto controls = controlsOf(*t.editor);
    const auto owners = controlOfEachItem(t.tips(), controls);
    const auto& items = t.tips().items;
    ASSERT_EQ(owners.size(), items.size());

    std::map<juce::String, juce::String> tipOfRole;
    std::map<juce::String, juce::String> roleOfTip;
    for (size_t i = 0; i < items.size(); ++i)
    {
        ASSERT_GE(owners[i], 0);
        const auto& control = controls[(size_t)owners[i]];
        SCOPED_TRACE(control.name);
        const auto& item = items[i];
        if (control.prefix.isNotEmpty())
        {
            EXPECT_TRUE(item.en.startsWith(control.prefix + " - ")) << item.en;
            EXPECT_TRUE(item.es.startsWith(control.prefix + " - ")) << item.es;
        }
        if (control.range != nullptr)
        {
            const auto& range = control.range->getNormalisableRange();
            const auto lowest = juce::String(juce::roundToInt(range.start));
            const auto highest = juce::String(juce::roundToInt(range.end));
            EXPECT_TRUE(item.en.contains(lowest + " to " + highest)) << item.en;
            EXPECT_TRUE(item.es.contains(lowest + " a " + highest)) << item.es;
        }

        const auto [known, isNewRole] = tipOfRole.emplace(control.role, item.en);
        if (!isNewRole)
        {
            EXPECT_EQ(item.en, known->second) << "the same tip in every panel";
        }
        const auto [owner, isNewTip] = roleOfTip.emplace(item.en, control.role);
        EXPECT_EQ(owner->second, control.role) << "one tip for two different controls";
        juce::ignoreUnused(isNewTip);
    }
}

TEST_F(TemporaryHome, AClickSwitchesEveryTipAndWritesOneLine)
{
    Tips t;
    const auto controls = controlsOf(*t.editor);
    const auto owners = controlOfEachItem(t.tips(), controls);
    const auto showsEverywhere = [&](int language)
    {
        for (size_t i = 0; i < owners.size(); ++i)
        {
            ASSERT_GE(owners[i], 0);
            SCOPED_TRACE(controls[(size_t)owners[i]].name);
            const auto& item = t.tips().items[i];
            EXPECT_EQ(tipOf(controls[(size_t)owners[i]].component), language == 1 ? item.es : item.en);
        }
    };

    t.click();
    EXPECT_EQ(t.tips().language, 1);
    EXPECT_EQ(t.tips().languageSwitch.language, 1);
    EXPECT_EQ(settingsBytes(), juce::MemoryBlock("tooltips=es\r\n", 13));
    showsEverywhere(1);

    t.click();
    EXPECT_EQ(settingsBytes(), juce::MemoryBlock("tooltips=en\r\n", 13));
    showsEverywhere(0);
}

TEST_F(TemporaryHome, ReadingRules)
{
    const std::pair<const char*, int> cases[] = {
        {"tooltips=es", 1},
        {"TOOLTIPS=ES\r\n", 1},
        {"# settings\nvolume=3\nTooltips=Es\n", 1},
        {"tooltips=en\ntooltips=es\n", 1},
        {"tooltips=en\r\n", 0},
        {"tooltips = es", 0},
        {"", 0},
    };
    for (const auto& [text, language] : cases)
    {
        SCOPED_TRACE(text);
        writeSettings(text);
        EXPECT_EQ(KelvoTooltips::readLanguage(), language);
    }
}

TEST_F(TemporaryHome, OddSettingsPathsMeanEnglish)
{
    // A folder where the file should be.
    ASSERT_TRUE(settings().createDirectory());
    EXPECT_EQ(KelvoTooltips::readLanguage(), 0);
    settings().deleteRecursively();

    // A link, even to a file that says Spanish.
    const auto elsewhere = home.getChildFile("elsewhere.txt");
    elsewhere.replaceWithText("tooltips=es");
    settings().getParentDirectory().createDirectory();
    ASSERT_TRUE(elsewhere.createSymbolicLink(settings(), true));
    EXPECT_EQ(KelvoTooltips::readLanguage(), 0);
    settings().deleteFile();

    // A huge file is not read.
    juce::String big = "tooltips=es\n";
    while (big.length() < 100000)
        big << "padding padding padding padding padding padding padding padding\n";
    writeSettings(big);
    EXPECT_EQ(KelvoTooltips::readLanguage(), 0);
}

TEST_F(TemporaryHome, AFailedWriteStillChangesTheOpenEditor)
{
    // A folder with something in it where the file should be: the write fails and loses nothing.
    ASSERT_TRUE(settings().createDirectory());
    ASSERT_TRUE(settings().getChildFile("keep.txt").replaceWithText("keep"));
    Tips t;
    t.click();
    EXPECT_EQ(t.tips().language, 1);
    EXPECT_EQ(t.editor->nextButton.getTooltip(), "Sonido siguiente");
    EXPECT_EQ(settings().getChildFile("keep.txt").loadFileAsString(), "keep");
}

TEST_F(TemporaryHome, TwoEditorsKeepSeparateLanguages)
{
    Tips first;
    Tips second;
    first.click();
    EXPECT_EQ(first.editor->nextButton.getTooltip(), "Sonido siguiente");
    EXPECT_EQ(second.editor->nextButton.getTooltip(), "Next sound");

    Tips third; // a new editor reads the file the click wrote
    EXPECT_EQ(third.tips().language, 1);
    EXPECT_EQ(third.editor->nextButton.getTooltip(), "Sonido siguiente");
}

// Every tip, in each language and at each window size, opens beside the mouse resting on the middle of
// its control without covering it, stays inside the window, and shows its text on the card.
TEST_F(TemporaryHome, EveryTipFitsInsideTheWindowBesideItsControl)
{
    Tips t;
    auto& editor = *t.editor;
    auto& laf = editor.retroLookAndFeel;
    const auto controls = controlsOf(editor);
    for (const int language : {0, 1})
    {
        if (t.tips().language != language)
            t.click();
        for (const auto& [w, h] : {std::pair{1200, 780}, {1100, 740}, {1800, 1150}})
        {
            editor.setSize(w, h);
            for (const auto& control : controls)
            {
                SCOPED_TRACE(control.name + (language == 1 ? " in Spanish at " : " in English at ") + juce::String(w) +
                             " x " + juce::String(h));
                const auto text = tipOf(control.component);
                const auto mouse =
                    editor.getLocalArea(control.component, control.component->getLocalBounds()).getCentre();
                const auto bounds = laf.getTooltipBounds(text, mouse, editor.getLocalBounds());
                EXPECT_TRUE(editor.getLocalBounds().contains(bounds)) << bounds.toString();
                EXPECT_FALSE(bounds.contains(mouse)) << "the tip covers the mouse";

                const auto card = gui_testing::paintInto(
                    bounds.getWidth(), bounds.getHeight(),
                    [&](juce::Graphics& g) { laf.drawTooltip(g, text, bounds.getWidth(), bounds.getHeight()); });
                // Text: bright pixels clear of the card's outline.
                const auto inner = card.getBounds().reduced(4);
                const auto ink = gui_testing::boundsWhere(card.getClippedImage(inner),
                                                          [](juce::Colour c) { return c.getBrightness() > 0.3f; });
                EXPECT_GT(ink.getWidth(), inner.getWidth() / 2) << "the text is drawn";
            }
        }
    }
    // A long tip wraps onto several lines rather than running across the window.
    const auto longTip = laf.getTooltipBounds(tipOf(&editor.feedbackKnob.slider), {100, 100}, {0, 0, 1200, 780});
    EXPECT_GT(longTip.getHeight(), 30);
    EXPECT_LT(longTip.getWidth(), 400);
}
