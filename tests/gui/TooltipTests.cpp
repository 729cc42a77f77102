#include "GuiTestHelpers.h"

#include "editor/KelvonFMEditor.h"

#include <cstdlib>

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
} // namespace

TEST_F(TemporaryHome, SixtyThreeTipsInRegistrationOrderInEnglishByDefault)
{
    Tips t;
    auto& items = t.tips().items;
    ASSERT_EQ(items.size(), 63u);
    EXPECT_EQ(t.tips().language, 0);
    EXPECT_EQ(t.tips().languageSwitch.language, 0);
    EXPECT_FALSE(settings().getParentDirectory().exists()) << "nothing written before the first click";

    auto& e = *t.editor;
    EXPECT_EQ(e.tooltips.languageSwitch.getTooltip(), "Language of these hover tips: English / Spanish");
    EXPECT_EQ(e.ops[0].knobs[0].slider.getTooltip(), items[1].en);
    EXPECT_TRUE(items[1].en.startsWith("AR - attack rate"));
    EXPECT_TRUE(items[9].en.startsWith("DT - detune"));
    EXPECT_TRUE(items[10].en.startsWith("Envelope of this operator"));
    EXPECT_TRUE(items[11].en.startsWith("AM: this operator"));
    EXPECT_TRUE(items[12].en.startsWith("SSG-EG: repeating"));
    EXPECT_TRUE(items[13].en.startsWith("AR - attack rate")) << "operator 2 starts again";
    EXPECT_TRUE(items[49].en.startsWith("Factory sounds"));
    EXPECT_EQ(items[50].en, "Previous sound");
    EXPECT_EQ(items[51].en, "Next sound");
    EXPECT_EQ(items[53].en, "Output level, -24 to +18 dB.");
    EXPECT_TRUE(items[61].en.startsWith("The bytes this sound writes"));
    EXPECT_EQ(e.registerView->getTooltip(), items[61].en);
    EXPECT_EQ(e.ops[3].ssgBox.getTooltip(), items[48].en);
    EXPECT_TRUE(items[62].en.startsWith("Browse the factory sounds"));
    EXPECT_EQ(e.shelfButton.getTooltip(), items[62].en);
}

TEST_F(TemporaryHome, AClickSwitchesEveryTipAndWritesOneLine)
{
    Tips t;
    t.click();
    EXPECT_EQ(t.tips().language, 1);
    EXPECT_EQ(t.tips().languageSwitch.language, 1);
    EXPECT_EQ(settingsBytes(), juce::MemoryBlock("tooltips=es\r\n", 13));
    for (const auto& item : t.tips().items)
        EXPECT_FALSE(item.es.isEmpty());
    EXPECT_EQ(t.editor->prevButton.getTooltip(), "Sonido anterior");
    EXPECT_EQ(t.editor->ops[2].knobs[7].slider.getTooltip(),
              juce::String::fromUTF8("MUL - multiplicador de frecuencia, 0 a 15 (0 = la mitad). En los que modulan: 1 "
                                     "cálido, 2 hueco, impares como 7 u 11 dan campanas y metal."));
    EXPECT_EQ(t.editor->tooltips.languageSwitch.getTooltip(),
              juce::String::fromUTF8("Idioma de estos textos de ayuda: inglés / español"));

    t.click();
    EXPECT_EQ(settingsBytes(), juce::MemoryBlock("tooltips=en\r\n", 13));
    EXPECT_EQ(t.editor->prevButton.getTooltip(), "Previous sound");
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

// A hover tip as the tip window shows it, in each language, for a person to look at.
TEST_F(TemporaryHome, WritesTipPicturesInBothLanguages)
{
    Tips t;
    auto& laf = t.editor->retroLookAndFeel;
    const auto render = [&](const juce::String& name)
    {
        const auto text = t.editor->feedbackKnob.slider.getTooltip();
        const auto bounds = laf.getTooltipBounds(text, {100, 100}, {0, 0, 1200, 780});
        EXPECT_GT(bounds.getHeight(), 30) << "a long tip wraps onto several lines";
        const auto image = gui_testing::paintInto(bounds.getWidth(), bounds.getHeight(),
                                                  [&](juce::Graphics& g)
                                                  { laf.drawTooltip(g, text, bounds.getWidth(), bounds.getHeight()); });
        gui_testing::writeSnapshot(image, name);
    };
    render("tooltip-en.png");
    t.click();
    render("tooltip-es.png");
}
