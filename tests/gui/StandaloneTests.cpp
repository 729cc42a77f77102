// The standalone application: its window with the menu bar and the keyboard strip, the computer
// keyboard, and the settings it keeps where the framework's own standalone kept them.

#include "GuiTestHelpers.h"

#include "editor/KelvonFMEditor.h"
#include "standalone/StandaloneApp.h"

#include <set>
#include <unistd.h>

using standalone::MainWindow;

namespace
{
// Keys held down, for the window's question "is this key down?".
struct FakeKeys
{
    std::set<juce::juce_wchar> down;
    std::function<bool(juce::juce_wchar)> query()
    {
        return [this](juce::juce_wchar key) { return down.count(key) != 0; };
    }
};

struct StandaloneFixture : ::testing::Test
{
    juce::File folder;
    // The window asks these until it is gone, which is after the test's own body: its held-key check
    // may still run while TearDown closes it.
    FakeKeys keys;
    std::unique_ptr<standalone::Application> app;

    void SetUp() override
    {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("zevaraver-standalone-" + juce::Uuid().toString());
        ASSERT_TRUE(folder.createDirectory());
    }

    void TearDown() override
    {
        stop();
        folder.deleteRecursively();
    }

    juce::PropertiesFile::Options settingsOptions() const
    {
        auto options = standalone::Application::defaultSettings();
        options.folderName = folder.getFullPathName();
        return options;
    }

    juce::File settingsFile() const { return settingsOptions().getDefaultFile(); }

    MainWindow& start()
    {
        app = std::make_unique<standalone::Application>(settingsOptions());
        app->initialise({});
        EXPECT_NE(app->mainWindow, nullptr);
        gui_testing::runPostedMessages();
        return *app->mainWindow;
    }

    void stop()
    {
        if (app == nullptr)
            return;
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        gui_testing::runPostedMessages();
        app->mainWindow->pluginHolder->savePluginState(); // what quitting does
        app->shutdown();
        app.reset();
    }

    // The computer keyboard answering from keys, the focus on the editor, so that key events reach the
    // window's content as the window system sends them; the window's peer.
    static juce::ComponentPeer* playWith(MainWindow& window, FakeKeys& fake)
    {
        window.pluginHolder->player.getMidiMessageCollector().reset(44100.0);
        window.content()->isKeyDown = fake.query();
        window.editor()->grabKeyboardFocus();
        return window.getPeer();
    }

    // The MIDI that reached the player's input since the last call, as note numbers (negative = off).
    static std::vector<int> notesSent(MainWindow& window)
    {
        juce::MidiBuffer buffer;
        window.pluginHolder->player.getMidiMessageCollector().removeNextBlockOfMessages(buffer, 4096);
        std::vector<int> notes;
        for (const auto event : buffer)
        {
            const auto m = event.getMessage();
            if (m.isNoteOn())
                notes.push_back(m.getNoteNumber());
            else if (m.isNoteOff())
                notes.push_back(-m.getNoteNumber());
        }
        return notes;
    }
};

} // namespace

TEST_F(StandaloneFixture, OpensWithTheEditorAndTheStripAndSaysWhenThereIsNoAudioDevice)
{
    auto& window = start();
    auto* content = window.content();
    ASSERT_NE(content, nullptr);
    ASSERT_NE(window.editor(), nullptr);
    EXPECT_TRUE(content->isStripVisible());
    EXPECT_EQ(content->getBounds().getWidth(), 1200);
    EXPECT_EQ(window.editor()->getBounds(), juce::Rectangle<int>(0, 0, 1200, 780))
        << "the editor as the plug-ins show it";
    EXPECT_EQ(content->strip.getBounds(), juce::Rectangle<int>(0, 780, 1200, standalone::KeyboardStrip::height));

    const bool noDevice = window.pluginHolder->deviceManager.getCurrentAudioDevice() == nullptr;
    EXPECT_EQ(content->strip.message(), noDevice ? juce::String(MainWindow::noDeviceMessage) : juce::String());
    EXPECT_EQ(juce::String(MainWindow::noDeviceMessage), "No audio device: open Options > Audio/MIDI Settings");

    // Five octaves from C2; the buttons move them an octave at a time.
    auto& strip = content->strip;
    EXPECT_EQ(strip.keyboard.getRangeStart(), 36);
    EXPECT_EQ(strip.keyboard.getRangeEnd(), 96);
    strip.octaveUp.triggerClick();
    gui_testing::runPostedMessages();
    EXPECT_EQ(strip.keyboard.getRangeStart(), 48);
    EXPECT_EQ(strip.keyboard.getRangeEnd(), 108);
    EXPECT_NEAR(strip.keyboard.getRectangleForKey(108).getRight(), strip.keyboard.getWidth(), 1.0)
        << "the top C ends at the right edge";
}

// A S D F ... are the white keys from C, W E T ... the black keys; Z and X move the octave; a key keeps
// the note it started; keys held while the window loses the focus are released.
TEST_F(StandaloneFixture, TheComputerKeyboardPlaysThroughThePlayersMidiInput)
{
    auto& window = start();
    auto* content = window.content();
    auto* peer = playWith(window, keys);
    ASSERT_NE(peer, nullptr);
    const auto press = [&](juce::juce_wchar key)
    {
        keys.down.insert(key);
        peer->handleKeyUpOrDown(true);
        peer->handleKeyPress(juce::KeyPress(static_cast<int>(key), {}, key));
    };
    const auto release = [&](juce::juce_wchar key)
    {
        keys.down.erase(key);
        peer->handleKeyUpOrDown(false);
    };

    const struct
    {
        std::vector<juce::juce_wchar> down;
        std::vector<int> expected;
    } whiteAndBlack[] = {
        {{'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', ';'}, {60, 62, 64, 65, 67, 69, 71, 72, 74, 76}},
        {{'w', 'e', 't', 'y', 'u', 'o', 'p'}, {61, 63, 66, 68, 70, 73, 75}},
    };
    for (const auto& c : whiteAndBlack)
    {
        std::vector<int> ons, offs;
        for (const auto key : c.down)
            press(key);
        ons = notesSent(window);
        EXPECT_EQ(ons, c.expected);
        for (const int note : c.expected)
            EXPECT_TRUE(content->keyState.isNoteOn(1, note)) << "lit on screen: " << note;
        for (const auto key : c.down)
            release(key);
        for (const int note : notesSent(window))
            offs.push_back(-note);
        EXPECT_EQ(offs, c.expected);
    }

    press('a');
    press('x'); // octave up while A is held: A keeps its C4
    keys.down.erase('x');
    press('s');
    release('a');
    EXPECT_EQ(notesSent(window), (std::vector<int>{60, 74, -60}));
    EXPECT_EQ(content->computerKeys.octave(), 5);
    press('z');
    keys.down.erase('z');
    press('z');
    keys.down.erase('z');
    EXPECT_EQ(content->computerKeys.octave(), 3);
    EXPECT_EQ(content->strip.keyboard.getRangeStart(), 36) << "C3 was already shown";

    // Another window takes the focus while S is held.
    juce::DocumentWindow other("other", juce::Colours::black, 0);
    other.setSize(200, 100);
    other.setVisible(true);
    other.toFront(true);
    gui_testing::runMessagesUntil([&] { return !window.isActiveWindow(); }, 3000);
    window.activeWindowStatusChanged(); // what the window system's focus change calls
    EXPECT_EQ(notesSent(window), (std::vector<int>{-74}));
    EXPECT_FALSE(content->keyState.isNoteOn(1, 74));

    // With Ctrl the letters are the editor's shortcuts, not notes, wherever the focus is.
    keys.down.clear();
    window.toFront(true);
    EXPECT_TRUE(peer->handleKeyPress(juce::KeyPress('r', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE(window.processor()->isVgmRecording());
    EXPECT_TRUE(notesSent(window).empty());
}

TEST_F(StandaloneFixture, TheMenuBarHasTheFrameworksItemsAndOurOwnAllWired)
{
    auto& window = start();
    EXPECT_EQ(window.getMenuBarNames(), (juce::StringArray{"File", "View", "Options", "Help"}));

    const auto itemsOf = [&](int menu)
    {
        juce::StringArray texts;
        const auto popup = window.getMenuForIndex(menu, {});
        for (juce::PopupMenu::MenuItemIterator it(popup); it.next();)
            if (!it.getItem().isSeparator)
                texts.add(it.getItem().text);
        return texts;
    };
    EXPECT_EQ(itemsOf(0), (juce::StringArray{"Open sound...", "Save sound as...", "Record VGM", "Quit"}));
    EXPECT_EQ(itemsOf(1), (juce::StringArray{"Keyboard strip"}));
    EXPECT_EQ(itemsOf(2), (juce::StringArray{"Audio/MIDI Settings...", "Save current state...", "Load a saved state...",
                                             "Reset to default state"}));
    EXPECT_EQ(itemsOf(3), (juce::StringArray{"About ZevarAver FM..."}));

    // Sounds: the editor's file chooser.
    for (const int item : {MainWindow::openSound, MainWindow::saveSound})
    {
        window.menuItemSelected(item, 0);
        ASSERT_NE(window.editor()->fileChooser, nullptr) << item;
        window.editor()->fileChooser.reset();
    }
    // States: the framework's choosers.
    for (const int item : {MainWindow::saveState, MainWindow::loadState})
    {
        window.menuItemSelected(item, 0);
        ASSERT_NE(window.pluginHolder->stateFileChooser, nullptr) << item;
        window.pluginHolder->stateFileChooser.reset();
    }

    // Recording: the item says what it will do.
    window.menuItemSelected(MainWindow::recordVgm, 0);
    EXPECT_TRUE(window.processor()->isVgmRecording());
    EXPECT_EQ(itemsOf(0)[2], "Stop recording");
    window.menuItemSelected(MainWindow::recordVgm, 0);
    EXPECT_FALSE(window.processor()->isVgmRecording() && itemsOf(0)[2] == "Record VGM");

    // The strip: hidden and shown, the window shrinking and growing by its height, and remembered.
    const int height = window.getHeight();
    window.menuItemSelected(MainWindow::keyboardStrip, 0);
    EXPECT_FALSE(window.content()->isStripVisible());
    EXPECT_EQ(window.getHeight(), height - standalone::KeyboardStrip::height);
    EXPECT_EQ(window.editor()->getHeight(), 780);
    EXPECT_FALSE(window.pluginHolder->settings->getBoolValue(MainWindow::stripSetting, true));
    window.menuItemSelected(MainWindow::keyboardStrip, 0);
    EXPECT_EQ(window.getHeight(), height);
    EXPECT_TRUE(window.pluginHolder->settings->getBoolValue(MainWindow::stripSetting, false));

    // Reset: a fresh processor as it starts, and a fresh editor on it.
    KelvonFMProcessor fresh;
    window.processor()->setCurrentProgram(20);
    window.processor()->parameterState.getParameter("gain")->setValueNotifyingHost(0.0f);
    window.menuItemSelected(MainWindow::resetState, 0);
    EXPECT_EQ(window.processor()->getCurrentProgram(), 0);
    for (auto* parameter : fresh.getParameters())
        EXPECT_FLOAT_EQ(window.processor()->getParameters()[parameter->getParameterIndex()]->getValue(),
                        parameter->getValue());
    ASSERT_NE(window.editor(), nullptr);
    EXPECT_EQ(&window.editor()->processor, window.processor());

    // About and the device settings open windows of their own.
    const auto topLevelCount = juce::Desktop::getInstance().getNumComponents();
    window.menuItemSelected(MainWindow::about, 0);
    window.menuItemSelected(MainWindow::audioSettings, 0);
    EXPECT_TRUE(gui_testing::runMessagesUntil(
        [&] { return juce::Desktop::getInstance().getNumComponents() >= topLevelCount + 2; }, 3000));
}

// The state saved at quitting comes back at start-up, under the framework's key, through the
// application class; the window keeps its place.
TEST_F(StandaloneFixture, TheSavedStateIsRestoredAtStartUp)
{
    {
        auto& window = start();
        window.processor()->setCurrentProgram(13);
        window.processor()->parameterState.getParameter("op2_tl")->setValueNotifyingHost(32.0f / 127.0f);
        window.setTopLeftPosition(40, 30);
        stop();
    }
    juce::PropertiesFile settings(settingsFile(), settingsOptions());
    EXPECT_TRUE(settings.containsKey("filterState"));
    EXPECT_EQ(settings.getIntValue("windowX"), 40);

    auto& window = start();
    EXPECT_EQ(window.processor()->getCurrentProgram(), 13);
    EXPECT_FLOAT_EQ(window.processor()->parameterState.getParameter("op2_tl")->getValue(), 32.0f / 127.0f);
    EXPECT_EQ(window.getPosition(), juce::Point<int>(40, 30));
}

// The window grows the editor up to the editor's largest size, and no further however large it is made.
TEST_F(StandaloneFixture, TheEditorGrowsWithTheWindowUpToItsLargestSize)
{
    auto& window = start();
    window.setSize(1800 + window.getContentComponentBorder().getLeftAndRight(),
                   1150 + window.getContentComponentBorder().getTopAndBottom() + standalone::KeyboardStrip::height);
    EXPECT_EQ(window.editor()->getBounds(), juce::Rectangle<int>(0, 0, 1800, 1150));
    window.setBoundsConstrained(window.getBounds().withSize(4000, 4000));
    EXPECT_EQ(window.editor()->getBounds(), juce::Rectangle<int>(0, 0, 1800, 1150)) << "the editor's largest";
}

// A damaged settings file must never cost the musician the instrument: whatever it holds, the
// application starts with the defaults where the file cannot be used, and a working window.
TEST_F(StandaloneFixture, ADamagedSettingsFileStartsWithTheDefaultsAndAWorkingWindow)
{
    KelvonFMProcessor fresh;
    juce::MemoryBlock state;
    fresh.setCurrentProgram(13);
    fresh.getStateInformation(state);
    fresh.setCurrentProgram(0);
    const auto base64 = state.toBase64Encoding();
    const auto stateXml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    ASSERT_NE(stateXml, nullptr);

    // A state whose numbers are absurd: the program far out of range, values past every limit.
    auto absurd = stateXml->toString();
    absurd = absurd.replace("program=\"13\"", "program=\"99999999999999999999\"");
    for (const auto* old : {"value=\"0.0\"", "value=\"1.0\"", "value=\"31.0\""})
        absurd = absurd.replace(old, "value=\"1e300\"");
    juce::MemoryBlock absurdState;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(absurd), absurdState);

    // A settings file as the framework writes it: VALUE elements with a name and a val, or an element inside.
    using Entries = std::vector<std::pair<juce::String, juce::String>>;
    const auto settingsWith = [](const Entries& entries, std::unique_ptr<juce::XmlElement> audioSetup = {})
    {
        juce::XmlElement root("PROPERTIES");
        for (const auto& [name, value] : entries)
        {
            auto* e = root.createNewChildElement("VALUE");
            e->setAttribute("name", name);
            e->setAttribute("val", value);
        }
        if (audioSetup != nullptr)
        {
            auto* e = root.createNewChildElement("VALUE");
            e->setAttribute("name", "audioSetup");
            e->addChildElement(audioSetup.release());
        }
        return root.toString();
    };

    const struct
    {
        const char* name;
        std::function<void(const juce::File& settings)> damage;
        bool defaults; // the processor starts from its own defaults
    } cases[] = {
        {"no settings file", [](const juce::File&) {}, true},
        {"a truncated saved state",
         [&](const juce::File& f) {
             f.replaceWithText(settingsWith({{"filterState", base64.substring(0, base64.length() / 2)}}));
         },
         true},
        {"the file itself cut short",
         [&](const juce::File& f) {
             f.replaceWithText(settingsWith({{"filterState", base64}}).substring(0, 120));
         },
         true},
        {"not text at all",
         [](const juce::File& f)
         {
             juce::MemoryBlock junk;
             for (int i = 0; i < 4096; ++i)
                 junk.append(&i, 1);
             f.replaceWithData(junk.getData(), junk.getSize());
         },
         true},
        {"huge values",
         [&](const juce::File& f)
         {
             f.replaceWithText(settingsWith({{"filterState", absurdState.toBase64Encoding()},
                                             {"windowX", "99999999999999"},
                                             {"windowY", "-99999999999"},
                                             {MainWindow::stripSetting, "1e300"}}));
         },
         false},
        {"a huge state of nothing",
         [&](const juce::File& f) {
             f.replaceWithText(settingsWith({{"filterState", juce::String::repeatedString("QUFB", 2000000)}}));
         },
         true},
        {"wrong types",
         [&](const juce::File& f)
         {
             f.replaceWithText(settingsWith({{"filterState", "<PARAMS program=\"3\"/>"},
                                             {"windowX", "left"},
                                             {"windowY", ""},
                                             {"audioSetup", "not a device setup"},
                                             {"shouldMuteInput", "maybe"},
                                             {MainWindow::stripSetting, "banana"}}));
         },
         true},
        {"a device setup for a device that is not there",
         [&](const juce::File& f)
         {
             auto setup = std::make_unique<juce::XmlElement>("DEVICESETUP");
             setup->setAttribute("deviceType", "NoSuchType");
             setup->setAttribute("audioOutputDeviceName", "ghost");
             setup->setAttribute("audioDeviceRate", "-5");
             setup->setAttribute("audioDeviceBufferSize", "999999999");
             f.replaceWithText(settingsWith({{"filterState", base64}}, std::move(setup)));
         },
         false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        settingsFile().deleteFile();
        c.damage(settingsFile());
        auto& window = start();
        ASSERT_NE(window.editor(), nullptr);
        EXPECT_TRUE(window.isShowing());
        const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds(true);
        EXPECT_TRUE(screen.intersects(window.getBounds())) << window.getBounds().toString() << " on the screen";

        auto* processor = window.processor();
        if (c.defaults)
        {
            EXPECT_EQ(processor->getCurrentProgram(), 0);
            for (auto* parameter : fresh.getParameters())
                EXPECT_FLOAT_EQ(processor->getParameters()[parameter->getParameterIndex()]->getValue(),
                                parameter->getValue())
                    << parameter->getName(40);
        }
        for (auto* parameter : processor->getParameters())
        {
            EXPECT_TRUE(std::isfinite(parameter->getValue()));
            EXPECT_GE(parameter->getValue(), 0.0f);
            EXPECT_LE(parameter->getValue(), 1.0f);
        }
        EXPECT_GE(processor->getCurrentProgram(), 0);
        EXPECT_LT(processor->getCurrentProgram(), 46);

        // The window works: a note from the computer keyboard reaches the player.
        window.pluginHolder->player.getMidiMessageCollector().reset(44100.0);
        window.content()->keyState.noteOn(1, 60, 1.0f);
        EXPECT_EQ(notesSent(window), std::vector<int>{60});
        window.content()->keyState.noteOff(1, 60, 0.0f);
        stop();
    }

    // A folder that cannot be written: the application still starts and quits; the old file stays.
    settingsFile().replaceWithText(settingsWith({{"filterState", base64}}));
    ASSERT_TRUE(folder.setReadOnly(true, true));
    {
        auto& window = start();
        EXPECT_EQ(window.processor()->getCurrentProgram(), 13);
        window.processor()->setCurrentProgram(20);
        stop();
    }
    folder.setReadOnly(false, true);
    if (::geteuid() != 0) // the superuser writes through read-only permissions
    {
        juce::PropertiesFile kept(settingsFile(), settingsOptions());
        EXPECT_EQ(kept.getValue("filterState"), base64);
    }
}

// Quitting, by the menu or the window's close button, with a recording not yet saved asks first:
// Cancel keeps everything, "Save recording..." ends it and offers the chooser, and only "Quit without
// saving" lets it go and quits.
TEST_F(StandaloneFixture, QuittingWithAnUnsavedRecordingAsksFirst)
{
    auto& window = start();
    window.pluginHolder->stopPlaying(); // this test plays the audio thread's part itself
    auto* processor = window.processor();
    processor->prepareToPlay(44100.0, 441);
    ASSERT_TRUE(processor->startVgmRecording());
    juce::AudioBuffer<float> buffer(2, 441);
    juce::MidiBuffer midi;
    processor->processBlock(buffer, midi);
    bool quit = false;
    app->quitNow = [&quit] { quit = true; };
    const auto quitAsked = [&quit] { return quit; };
    const auto answer = [&](int button)
    {
        ASSERT_NE(window.recordingQuestion, nullptr);
        window.recordingQuestion->exitModalState(button);
        EXPECT_TRUE(gui_testing::runMessagesUntil([&] { return window.recordingQuestion == nullptr; }));
    };

    app->systemRequestedQuit();
    answer(0);
    EXPECT_TRUE(processor->isVgmRecording());
    EXPECT_FALSE(quitAsked());

    window.closeButtonPressed();
    answer(1);
    EXPECT_TRUE(gui_testing::runMessagesUntil([&] { return window.editor()->recordingChooser != nullptr; }))
        << "the recording ends with no audio running, and its chooser opens";
    EXPECT_FALSE(quitAsked());
    window.editor()->recordingChooser.reset();
    ASSERT_NE(processor->unsavedRecording(), nullptr);

    app->systemRequestedQuit();
    answer(2);
    EXPECT_TRUE(gui_testing::runMessagesUntil(quitAsked));
    EXPECT_EQ(processor->unsavedRecording(), nullptr);
}

// A key-up that goes elsewhere (to an open menu or list, which takes the keys while it is up) still
// ends the note: the window looks at the held keys until they are all up. A shortcut with Ctrl while a
// note is held leaves the note alone.
TEST_F(StandaloneFixture, ANoteEndsWhenItsKeyIsUpWhateverHadTheKeyUp)
{
    auto& window = start();
    auto* content = window.content();
    auto* peer = playWith(window, keys);
    ASSERT_NE(peer, nullptr);

    keys.down.insert('a');
    peer->handleKeyUpOrDown(true);
    peer->handleKeyPress(juce::KeyPress('a', {}, 'a'));
    EXPECT_EQ(notesSent(window), std::vector<int>{60});

    EXPECT_TRUE(peer->handleKeyPress(juce::KeyPress('r', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE(window.processor()->isVgmRecording());
    gui_testing::runMessagesUntil([] { return false; }, 3 * standalone::MainContent::heldKeyCheckMs);
    EXPECT_TRUE(notesSent(window).empty()) << "the shortcut did not end the held note";

    keys.down.erase('a'); // released while a menu had the keys: no event reaches the window
    EXPECT_TRUE(gui_testing::runMessagesUntil([&] { return !content->keyState.isNoteOn(1, 60); }, 1000));
    EXPECT_EQ(notesSent(window), std::vector<int>{-60});
}
