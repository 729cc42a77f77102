/*
 * Runs the instrument as an application of its own, with a window when there is a display and as a
 * bare MIDI player when there is none. Start-up reads the command line, builds the plugin holder
 * with JACK added to its device types, applies the options and then joins a session if one is
 * named. The window puts the plugin's editor above a keyboard strip, and notes from the strip take
 * the player's MIDI input to the processor. The holder owns processor, audio devices and player,
 * so content and session, which refer to it, must go before it does. Quitting goes through one
 * request that may ask about a recording, save the state and close dialogs before the application
 * ends.
 */
#include "standalone/StandaloneApp.h"

#include "editor/KelvonFMEditor.h"
#include "files/files.h"
#include "processor/KelvonFMProcessor.h"
#include "processor/StateBlock.h"
#include "standalone/JackDevice.h"
#include "style/KelvoColours.h"

#include <cstdio>

namespace standalone
{
// The content takes its size from the editor and adds the strip below it, so the window can be
// fitted around it afterwards.
MainContent::MainContent(juce::StandalonePluginHolder& h)
    : holder(h)
{
    // The key query is held as a member and passed to each computerKeys.update call, so both
    // callers look at the same keyboard state.
    isKeyDown = ComputerKeyboard::isKeyDownNow;
    computerKeys.onOctaveChanged = [this] { strip.followComputerKeys(); };
    keyState.addListener(this);

    // The processor remembers the editor it hands out here, which is why the destructor has to
    // report its end with editorBeingDeleted.
    editor.reset(holder.processor->createEditorIfNeeded());
    if (editor != nullptr)
        addAndMakeVisible(*editor);
    addAndMakeVisible(strip);
    setWantsKeyboardFocus(true);

    // Without an editor the content falls back to 1200 x 780 plus the strip's height.
    const auto editorSize = editor != nullptr ? editor->getBounds() : juce::Rectangle<int>(1200, 780);
    setSize(editorSize.getWidth(), editorSize.getHeight() + stripHeight());
}

// The held-key timer stops first so that it can't run during teardown. Keys are released while the
// keyState listener is still attached, so a note-off that passes through keyState still gets to
// the player. The processor is told about the editor before the editor is deleted, because JUCE
// expects its active editor pointer to be cleared by then.
MainContent::~MainContent()
{
    heldKeyCheck.stopTimer();
    computerKeys.releaseAll();
    keyState.removeListener(this);
    if (editor != nullptr)
    {
        holder.processor->editorBeingDeleted(editor.get());
        editor = nullptr;
    }
}

void MainContent::setStripVisible(bool shouldBeVisible)
{
    if (shouldBeVisible == strip.isVisible())
        return;
    strip.setVisible(shouldBeVisible);
    // Channel 0 means all sixteen channels to MidiKeyboardState. The note-offs come back through
    // handleNoteOff and so reach the player.
    if (!shouldBeVisible)
        keyState.allNotesOff(0); // notes held on the strip end with it
    // The editor keeps its height and the content grows or shrinks by the strip, instead of the
    // editor being squeezed to make room.
    const int editorHeight = editor != nullptr ? editor->getHeight() : getHeight() - stripHeight();
    setSize(getWidth(), editorHeight + stripHeight());
}

void MainContent::resized()
{
    // The strip cuts its fixed height off the bottom first and the editor gets what is left, so a
    // resize by the user goes to the editor alone.
    auto area = getLocalBounds();
    if (strip.isVisible())
        strip.setBounds(area.removeFromBottom(KeyboardStrip::height));
    if (editor != nullptr)
        editor->setBounds(area);
}

bool MainContent::keyPressed(const juce::KeyPress& key)
{
    // Octave keys are tried before note keys. Note keys are taken only without a modifier, so that
    // a combination such as Ctrl+S falls through with false and can serve as a shortcut.
    if (computerKeys.octaveKeyPressed(key))
        return true;
    // Note keys start their notes through keyStateChanged; the press itself is only consumed here.
    if (!key.getModifiers().isAnyModifierKeyDown() && computerKeys.noteFor(key.getTextCharacter()) >= 0)
    {
        followHeldKeys();
        return true;
    }
    return false;
}

bool MainContent::keyStateChanged(bool)
{
    // The result has to be taken from this first update: followHeldKeys updates again and drops
    // what that call returns.
    const bool any = computerKeys.update(isKeyDown);
    followHeldKeys();
    return any;
}

void MainContent::followHeldKeys()
{
    // The timer runs just while a computer key is held. It is not started again when it is already
    // running, since startTimer would begin the interval anew on each key event and could put the
    // check off for as long as keys keep changing.
    computerKeys.update(isKeyDown);
    if (!computerKeys.anyHeld())
        heldKeyCheck.stopTimer();
    else if (!heldKeyCheck.isTimerRunning())
        heldKeyCheck.startTimer(heldKeyCheckMs);
}

// The strip's notes take the hardware keyboard's way in: the player's MIDI input.
void MainContent::send(const juce::MidiMessage& message)
{
    // The player's MIDI collector places messages within an audio block by their time in seconds
    // on the high-resolution millisecond clock, so 5250 ms becomes 5.25. The null source says that
    // no MIDI input device sent the message.
    auto timed = message;
    timed.setTimeStamp(juce::Time::getMillisecondCounterHiRes() * 0.001);
    holder.player.handleIncomingMidiMessage(nullptr, timed);
}

void MainContent::handleNoteOn(juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    send(juce::MidiMessage::noteOn(channel, note, velocity));
}

void MainContent::handleNoteOff(juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    send(juce::MidiMessage::noteOff(channel, note, velocity));
}

//==============================================================================
MainWindow::MainWindow(const juce::String& title, std::unique_ptr<juce::StandalonePluginHolder> holder)
    : juce::DocumentWindow(title, KelvoColours::background,
                           juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
    , pluginHolder(std::move(holder))
{
    setUsingNativeTitleBar(true);
    // The window is its own menu model, so the destructor takes the menu bar away before the
    // window is gone.
    setMenuBar(this);

    noDeviceAtStart = pluginHolder->deviceManager.getCurrentAudioDevice() == nullptr;
    // The content must exist before the strip and message calls below, because both use
    // mainContent without a null check. The same holds for the change listener, whose callback
    // updates the message.
    updateContent();
    auto* settings = pluginHolder->settings.get();
    // Without a device the strip carries the message that says what to do, so it shows regardless.
    setStripVisible(noDeviceAtStart || settings == nullptr || settings->getBoolValue(stripSetting, true));
    pluginHolder->deviceManager.addChangeListener(this);
    updateDeviceMessage();
    setResizable(true, false);

    // Where the window was last, kept on the screen; centred the first time.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    if (const auto* display = displays.getPrimaryDisplay())
    {
        // This centred position is the default; it stays unless both saved coordinates are found.
        auto bounds = getBounds().withCentre(display->userArea.getCentre());
        if (settings != nullptr && settings->containsKey("windowX") && settings->containsKey("windowY"))
        {
            const int x = settings->getIntValue("windowX"), y = settings->getIntValue("windowY");
            // The limits come from the display that the saved rectangle falls on, so a window left
            // on a second screen returns there. If that screen is gone, another display's area is
            // used.
            const auto limits = displays.getDisplayForRect(bounds.withPosition(x, y))->userArea;
            // The upper limit is the last position at which the whole window still fits. On an
            // area from 0 to 1920 a window 1200 wide may start at 0 to 720, so a saved x of 1500
            // becomes 720. For a window wider than the area, jmax raises the upper limit to the
            // lower one, which keeps the range valid for jlimit and pins the left edge.
            bounds.setPosition(
                juce::jlimit(limits.getX(), juce::jmax(limits.getX(), limits.getRight() - bounds.getWidth()), x),
                juce::jlimit(limits.getY(), juce::jmax(limits.getY(), limits.getBottom() - bounds.getHeight()), y));
        }
        setBounds(bounds);
    }
}

// The order matters. The position is stored while the holder still gives access to the settings,
// and the listener goes before the content its callback uses. Playback stops before editor and
// processor are taken apart, and the content goes before the holder because its destructor calls
// the holder's processor.
MainWindow::~MainWindow()
{
    if (auto* settings = pluginHolder->settings.get())
    {
        settings->setValue("windowX", getX());
        settings->setValue("windowY", getY());
    }
    pluginHolder->deviceManager.removeChangeListener(this);
    pluginHolder->stopPlaying();
    clearContentComponent();
    // The window owned the content and has just deleted it; clearing the pointer lets later focus
    // and key callbacks see that there is none.
    mainContent = nullptr;
    setMenuBar(nullptr);
    pluginHolder = nullptr;
}

// Null when the holder has no processor or one of another type, so callers check it before use.
KelvonFMProcessor* MainWindow::processor() const
{
    return dynamic_cast<KelvonFMProcessor*>(pluginHolder->processor.get());
}

KelvonFMEditor* MainWindow::editor() const
{
    return mainContent != nullptr ? dynamic_cast<KelvonFMEditor*>(mainContent->editor.get()) : nullptr;
}

void MainWindow::updateContent()
{
    mainContent = new MainContent(*pluginHolder);
    // The window takes ownership and, through the second argument, sizes itself to the content.
    // mainContent is kept just for access and must not be deleted separately.
    setContentOwned(mainContent, true);
}

void MainWindow::fitToContent()
{
    // The editor's own limits, plus the menu bar and the strip.
    const auto border = getContentComponentBorder();
    // The strip's height is added to the limits but not to the size, since the content's height
    // already includes it. With a border of 24 in height and a strip of 100, the minimum is 740 +
    // 24 + 100 = 864, and an editor 780 high gives a content of 880 and a window of 904.
    const int extraWidth = border.getLeftAndRight();
    const int extraHeight = border.getTopAndBottom() + mainContent->stripHeight();
    setResizeLimits(1100 + extraWidth, 740 + extraHeight, 1800 + extraWidth, 1150 + extraHeight);
    setSize(mainContent->getWidth() + extraWidth, mainContent->getHeight() + border.getTopAndBottom());
}

void MainWindow::setStripVisible(bool shouldBeVisible)
{
    // The content changes its height first, because fitToContent measures it.
    mainContent->setStripVisible(shouldBeVisible);
    fitToContent();
}

void MainWindow::updateDeviceMessage()
{
    // The device type is looked at even when no device is open: a JACK choice that failed gets the
    // JACK message, another type the general one. An open device clears the text.
    const auto& devices = pluginHolder->deviceManager;
    const bool noDevice = devices.getCurrentAudioDevice() == nullptr;
    const bool jack = devices.getCurrentAudioDeviceType() == "JACK";
    mainContent->strip.setMessage(noDevice ? (jack ? noJackServerMessage : noDeviceMessage) : "");
}

void MainWindow::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // Device changes come in on the message thread, so the strip can be updated directly.
    updateDeviceMessage();
}

// Builds processor and content anew while window and devices stay. Playback stops before the
// processor is deleted, and the content goes first because its editor belongs to that processor.
// Removing the stored state keeps the old sound from being restored at a later start.
void MainWindow::resetToDefaultState()
{
    // Read now, because the content that knows it is deleted below. The new content has a strip of
    // its own, which then needs both its visibility and its message set again.
    const bool stripShown = mainContent->isStripVisible();
    pluginHolder->stopPlaying();
    clearContentComponent();
    mainContent = nullptr;
    pluginHolder->deletePlugin();
    if (auto* settings = pluginHolder->settings.get())
        settings->removeValue("filterState");
    pluginHolder->createPlugin();
    updateContent();
    setStripVisible(stripShown);
    updateDeviceMessage();
    pluginHolder->startPlaying();
}

void MainWindow::closeButtonPressed()
{
    // The same way out as the menu's Quit, so an unsaved recording is asked about here too.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void MainWindow::askToSaveState()
{
    auto& chooser = pluginHolder->stateFileChooser;
    // The chooser is stored in the holder because it must stay alive until its asynchronous
    // callback has run. Assigning a new one drops a chooser left from before.
    chooser = std::make_unique<juce::FileChooser>("Save current state", pluginHolder->getLastFile(), juce::String());
    chooser->launchAsync(
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
            juce::FileBrowserComponent::warnAboutOverwriting,
        [safeThis = juce::Component::SafePointer<MainWindow>(this)](const juce::FileChooser& c)
        {
            // The window may have been closed while the chooser was open, and a cancelled chooser
            // returns an empty File; nothing is written in either case.
            if (safeThis == nullptr || c.getResult() == juce::File())
                return;
            safeThis->pluginHolder->setLastFile(c);
            juce::MemoryBlock data;
            safeThis->pluginHolder->processor->getStateInformation(data);
            // The result is an error text that is empty on success. The chosen file has already
            // been remembered by then, so the next chooser starts from it even if the write
            // failed.
            const auto error =
                files::replace(c.getResult().getFullPathName().toStdString(), data.getData(), data.getSize());
            if (!error.empty())
                juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                                 .withIconType(juce::MessageBoxIconType::WarningIcon)
                                                 .withTitle("ZevarAver FM")
                                                 .withMessage("The state was not saved: " + juce::String(error))
                                                 .withButton("OK")
                                                 .withAssociatedComponent(safeThis.getComponent()),
                                             nullptr);
        });
}

// True both while a recording runs and when a finished one is still held, since quitting would
// lose either.
bool MainWindow::hasUnsavedRecording() const
{
    auto* p = processor();
    return p != nullptr && (p->isVgmRecording() || p->unsavedRecording() != nullptr);
}

// Calls onQuit for the discard answer alone. Cancel does nothing, and saving starts the saving
// step without quitting. The box is shown asynchronously, so this returns before there is an
// answer.
void MainWindow::askAboutRecordingBeforeQuit(std::function<void()> onQuit)
{
    if (recordingQuestion != nullptr)
        return; // already asking
    enum Answer
    {
        // Zero is also what a modal component returns when it is dismissed without a button, for
        // example by cancelAllModalComponents, so such an end counts as Cancel.
        cancel,
        save,
        discard
    };
    auto* box = new juce::AlertWindow("ZevarAver FM", "The VGM recording has not been saved. Save it before quitting?",
                                      juce::MessageBoxIconType::QuestionIcon, this);
    box->addButton("Save recording...", save, juce::KeyPress(juce::KeyPress::returnKey));
    box->addButton("Quit without saving", discard);
    box->addButton("Cancel", cancel, juce::KeyPress(juce::KeyPress::escapeKey));
    recordingQuestion = box;
    // The last argument makes the modal manager delete the box when it closes, so nothing here
    // frees it.
    box->enterModalState(
        true,
        juce::ModalCallbackFunction::create(
            [safeThis = juce::Component::SafePointer<MainWindow>(this), onQuit = std::move(onQuit)](int answer)
            {
                if (safeThis == nullptr)
                    return;
                auto* p = safeThis->processor();
                if (answer == discard)
                {
                    // A running recording is stopped first, then the finished one that the
                    // processor still holds is forgotten by its number. Even without a processor
                    // the quit goes ahead.
                    if (p != nullptr)
                    {
                        p->stopVgmRecording();
                        if (auto* finished = p->unsavedRecording())
                            p->forgetRecording(finished->number);
                    }
                    onQuit();
                }
                else if (answer == save && p != nullptr)
                {
                    // A running recording ends now and its chooser opens as it always does; a finished
                    // one gets its chooser back. Quitting waits for the user to ask again.
                    if (p->isVgmRecording())
                        p->stopVgmRecording();
                    else if (auto* e = safeThis->editor())
                        e->chooseFileToSaveRecording();
                }
            }),
        true);
}

void MainWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();
    // Keys released while another window has the focus never reach us: let their notes go now.
    if (!isActiveWindow() && mainContent != nullptr)
        mainContent->computerKeys.releaseAll();
}

// With the focus on the window itself (nothing inside it focused yet) keys still play, and the
// editor's shortcuts still work.
bool MainWindow::keyPressed(const juce::KeyPress& key)
{
    // Playing keys come before the editor's shortcuts, so a key that both would take plays a note.
    if (mainContent == nullptr)
        return false;
    return mainContent->keyPressed(key) || (mainContent->editor != nullptr && mainContent->editor->keyPressed(key));
}

bool MainWindow::keyStateChanged(bool isKeyDown)
{
    return mainContent != nullptr && mainContent->keyStateChanged(isKeyDown);
}

juce::StringArray MainWindow::getMenuBarNames()
{
    // The position in this list is the index getMenuForIndex receives; a menu moved here must move
    // in that switch too.
    return {"File", "View", "Options", "Help"};
}

juce::PopupMenu MainWindow::getMenuForIndex(int index, const juce::String&)
{
    // The shortcut is only text shown beside the item. The key itself is handled by keyPressed, so
    // changing one means changing the other.
    const auto item = [](int id, const juce::String& text, const juce::String& shortcut = {})
    {
        juce::PopupMenu::Item i(text);
        i.setID(id);
        i.shortcutKeyDescription = shortcut;
        return i;
    };

    juce::PopupMenu menu;
    switch (index)
    {
        case 0:
        {
            // The menu is built on request, so this reads the state of the moment: the same item
            // starts a recording or stops the running one.
            const bool recording = processor() != nullptr && processor()->isVgmRecording();
            menu.addItem(item(openSound, "Open sound...", "Ctrl+O"));
            menu.addItem(item(saveSound, "Save sound as...", "Ctrl+S"));
            menu.addSeparator();
            menu.addItem(item(recordVgm, recording ? "Stop recording" : "Record VGM", "Ctrl+R"));
            menu.addSeparator();
            menu.addItem(item(quit, "Quit"));
            break;
        }
        case 1:
            menu.addItem(item(keyboardStrip, "Keyboard strip").setTicked(mainContent->isStripVisible()));
            break;
        case 2:
            // The framework's own menu, as its window has it.
            menu.addItem(item(audioSettings, "Audio/MIDI Settings..."));
            // In a session the file that holds the sound is the manager's business, so the items
            // that save, load or reset the state are left out and just the audio settings remain.
            if (sessionKeepsState)
                break;
            menu.addSeparator();
            menu.addItem(item(saveState, "Save current state..."));
            menu.addItem(item(loadState, "Load a saved state..."));
            menu.addSeparator();
            menu.addItem(item(resetState, "Reset to default state"));
            break;
        case 3:
            menu.addItem(item(about, "About ZevarAver FM..."));
            break;
        default:
            break;
    }
    return menu;
}

void MainWindow::menuItemSelected(int itemId, int)
{
    switch (itemId)
    {
        case openSound:
            // The editor may be null, and then the item does nothing. The sound and recording
            // items below follow the same rule.
            if (auto* e = editor())
                e->chooseSoundToOpen();
            break;
        case saveSound:
            if (auto* e = editor())
                e->chooseFileToSaveSound();
            break;
        case recordVgm:
            if (auto* e = editor())
                e->toggleVgmRecording();
            break;
        case quit:
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
            break;
        case keyboardStrip:
            setStripVisible(!mainContent->isStripVisible());
            // The choice is stored only here, when the user makes it. A strip shown at start
            // because no device was open therefore doesn't overwrite the saved preference.
            if (auto* settings = pluginHolder->settings.get())
                settings->setValue(stripSetting, mainContent->isStripVisible());
            break;
        case audioSettings:
            pluginHolder->showAudioSettingsDialog();
            break;
        case saveState:
            askToSaveState();
            break;
        case loadState:
            pluginHolder->askUserToLoadState();
            break;
        case resetState:
            resetToDefaultState();
            break;
        case about:
            showAbout();
            break;
        default:
            break;
    }
}

void MainWindow::showAbout()
{
    const juce::String text =
        juce::String("Version ") + JucePlugin_VersionString +
        "\n\nAn exact software reproduction of the Yamaha YM2612, the four-operator FM chip of the Sega Mega "
        "Drive: six voices on the chip's six channels, computed sample by sample.\n\n"
        "Fonts, under the SIL Open Font License 1.1:\n"
        "Chakra Petch, copyright 2018 The Chakra Petch Project Authors\n"
        "VT323, copyright 2011 The VT323 Project Authors\n"
        "The 5 x 7 pixel font is the instrument's own.";
    juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                     .withIconType(juce::MessageBoxIconType::InfoIcon)
                                     .withTitle("About ZevarAver FM")
                                     .withMessage(text)
                                     .withButton("OK")
                                     .withAssociatedComponent(this),
                                 nullptr);
}

//==============================================================================
Application::Application()
    : Application(defaultSettings())
{
}

// The storage parameters must be set before getUserSettings is first called, since the settings
// file is found through them. Passing other options lets a caller keep the settings elsewhere.
Application::Application(const juce::PropertiesFile::Options& settings)
{
    appProperties.setStorageParameters(settings);
}

juce::PropertiesFile::Options Application::defaultSettings()
{
    juce::PropertiesFile::Options options;
    options.applicationName = juce::CharPointer_UTF8(JucePlugin_Name);
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    // On Linux the settings file lies directly in this folder, named after the application with
    // the suffix above. The osx sub-folder matters on macOS alone.
    options.folderName = "~/.config";
    return options;
}

const juce::String Application::getApplicationName()
{
    return juce::CharPointer_UTF8(JucePlugin_Name);
}

const juce::String Application::getApplicationVersion()
{
    return JucePlugin_VersionString;
}

std::unique_ptr<juce::StandalonePluginHolder> Application::createPluginHolder()
{
    // The first false leaves the settings with appProperties, which shutdown still uses after the
    // holder is gone. The last one keeps the holder from opening MIDI devices by itself.
    auto holder = std::make_unique<juce::StandalonePluginHolder>(
        appProperties.getUserSettings(), false, juce::String{}, nullptr,
        juce::Array<juce::StandalonePluginHolder::PluginInOuts>{}, false);
    // The holder opens the saved device as it is made, before another type can be added: JACK comes
    // now, and a saved choice of it is opened again.
    holder->deviceManager.addAudioDeviceType(std::make_unique<JackDeviceType>());
    // Reloads only when a saved setup exists and names JACK. For the other types the holder has
    // already opened what it could, and a second load would just open the device again.
    if (const auto* settings = appProperties.getUserSettings())
        if (const auto saved = settings->getXmlValue("audioSetup");
            saved != nullptr && saved->getStringAttribute("deviceType") == JackDeviceType::typeName)
            holder->reloadAudioDeviceState(false, {}, nullptr);
    return holder;
}

const char* const RunOptions::usage =
    "usage: zevaraver-fm [--jack | --alsa] [--midi-in NAME] [--state FILE]\n"
    "\n"
    "  --jack           play through JACK for this run (a server must be running)\n"
    "  --alsa           play through ALSA for this run\n"
    "  --midi-in NAME   switch on the MIDI inputs whose names contain NAME, for this run\n"
    "  --state FILE     start from a saved state (.state) instead of the last session's\n"
    "  --help           this text\n"
    "\n"
    "What these choose is not kept: the next start without them is as the settings were.\n";

// Reads from left to right and stops at the first error, so later arguments are not looked at.
// "--jack --midi-in Keys" gives the audio type JACK and the MIDI name Keys.
RunOptions RunOptions::parse(const juce::StringArray& arguments)
{
    RunOptions options;
    for (int i = 0; i < arguments.size() && options.error.isEmpty(); ++i)
    {
        const auto& arg = arguments[i];
        // Takes the following argument by moving i onto it, so the loop doesn't read it again as
        // an option: with "--midi-in" at 0 and "Keys" at 1, i becomes 1 and the loop goes on at 2.
        // The next argument is taken as it stands, even if it begins with a dash. At the end of
        // the list the error is set instead.
        const auto value = [&]() -> juce::String
        {
            if (i + 1 < arguments.size())
                return arguments[++i];
            options.error = arg + " needs a value";
            return {};
        };
        if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--jack" || arg == "--alsa")
        {
            const juce::String type = arg == "--jack" ? "JACK" : "ALSA";
            // Naming the same type twice is accepted; only a different second type is an error.
            if (options.audioType.isNotEmpty() && options.audioType != type)
                options.error = "--jack and --alsa exclude each other";
            options.audioType = type;
        }
        else if (arg == "--midi-in")
            options.midiInput = value();
        else if (arg == "--state")
        {
            const auto path = value();
            // A relative path is resolved against the working directory, while an absolute one
            // stays as it is. An empty value leaves the state unset, which counts as no choice.
            if (path.isNotEmpty())
                options.state = juce::File::getCurrentWorkingDirectory().getChildFile(path);
        }
        else if (arg.startsWith("-"))
            options.error = "unknown option " + arg + " (--help lists them)";
        // Anything else (a file a desktop hands over) is left alone.
    }
    return options;
}

// Each choice that fails is reported on stderr and the start goes on, so a missing MIDI input or
// state file doesn't keep the application from running.
void Application::applyRunOptions(juce::StandalonePluginHolder& holder)
{
    auto& devices = holder.deviceManager;
    if (runOptions.audioType.isNotEmpty())
    {
        // The second argument makes this count as a chosen device, so it can end up in the saved
        // setup. That is why initialise keeps the earlier setup for shutdown to put back.
        devices.setCurrentAudioDeviceType(runOptions.audioType, true);
        if (devices.getCurrentAudioDevice() == nullptr)
            std::fprintf(stderr, "%s\n",
                         runOptions.audioType == "JACK" ? noJackServerMessage
                                                        : "ALSA: no audio device could be opened");
    }
    if (runOptions.midiInput.isNotEmpty())
    {
        bool found = false;
        juce::StringArray names;
        // Each input whose name contains the text is switched on, whatever the case: "keys" takes
        // both "Keys 1" and "Keys 2". The names are collected along the way for the message when
        // none fits.
        for (const auto& input : juce::MidiInput::getAvailableDevices())
        {
            names.add(input.name);
            if (input.name.containsIgnoreCase(runOptions.midiInput))
            {
                devices.setMidiInputDeviceEnabled(input.identifier, true);
                found = true;
            }
        }
        if (!found)
            std::fprintf(stderr, "no MIDI input named '%s'; the inputs are: %s\n", runOptions.midiInput.toRawUTF8(),
                         names.isEmpty() ? "none" : names.joinIntoString(", ").toRawUTF8());
    }
    if (runOptions.state != juce::File())
    {
        juce::MemoryBlock data;
        // The data is read and parsed before the processor sees it, so a file that can't be read
        // or isn't a state leaves the present sound alone.
        if (!runOptions.state.existsAsFile() || !runOptions.state.loadFileAsData(data))
            std::fprintf(stderr, "cannot read the state '%s'\n", runOptions.state.getFullPathName().toRawUTF8());
        else if (stateblock::parse(data.getData(), static_cast<int>(data.getSize()), "PARAMS") == nullptr)
            std::fprintf(stderr, "'%s' is not a saved ZevarAver FM state\n",
                         runOptions.state.getFullPathName().toRawUTF8());
        else
            holder.processor->setStateInformation(data.getData(), static_cast<int>(data.getSize()));
    }
}

void Application::initialise(const juce::String&)
{
    runOptions = RunOptions::parse(getCommandLineParameterArray());
    if (runOptions.help || runOptions.error.isNotEmpty())
    {
        if (runOptions.error.isNotEmpty())
            std::fprintf(stderr, "zevaraver-fm: %s\n", runOptions.error.toRawUTF8());
        else
            std::fputs(RunOptions::usage, stdout);
        // Asking for help ends with exit code 0, a wrong command line with 2. quitNow only ends
        // the message loop, so the return is needed to keep the rest of the start from running.
        setApplicationReturnValue(runOptions.help ? 0 : 2);
        quitNow();
        return;
    }
    // These must be read before a holder is made and the options applied, because both may change
    // what the settings contain.
    if (runOptions.changesSettings())
        if (auto* settings = appProperties.getUserSettings())
        {
            keptAudioSetup = settings->getValue("audioSetup");
            keptPluginState = settings->getValue("filterState");
        }

    // A session is joined once the holder exists, whichever way it is made below.
    const juce::ScopeGuard joinOnceStarted{[this] { joinSession(); }};
    // Without a display no window can be made, so a holder alone keeps audio and MIDI running.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        windowlessHolder = createPluginHolder(); // plays MIDI without a window
        applyRunOptions(*windowlessHolder);
        return;
    }
    auto holder = createPluginHolder();
    // The options come before the window because its constructor looks at the current device to
    // choose the strip and its message, and because the editor is then created on a processor that
    // already has the loaded state.
    applyRunOptions(*holder);
    mainWindow = std::make_unique<MainWindow>(getApplicationName(), std::move(holder));
    mainWindow->setVisible(true);
}

// The session goes first because it refers to a holder. The kept settings are put back only after
// the holders are gone, or their own saving would overwrite them, and the file is written last.
void Application::shutdown()
{
    session = nullptr;
    windowlessHolder = nullptr;
    mainWindow = nullptr;
    // The holders saved what this run played with; the command line's choices were for this run only.
    if (runOptions.changesSettings())
        if (auto* settings = appProperties.getUserSettings())
        {
            // An empty text means that the key was absent at the start, so it is removed rather
            // than stored empty.
            const auto putBack = [settings](const char* key, const juce::String& value)
            {
                if (value.isEmpty())
                    settings->removeValue(key);
                else
                    settings->setValue(key, value);
            };
            // Just the keys that this run's options touched are put back. After a run with --jack
            // alone, the audio setup returns to the old one while the sound saved in that run is
            // kept.
            if (runOptions.audioType.isNotEmpty() || runOptions.midiInput.isNotEmpty())
                putBack("audioSetup", keptAudioSetup);
            if (runOptions.state != juce::File())
                putBack("filterState", keptPluginState);
        }
    appProperties.saveIfNeeded();
}

// May run several times for one quit: once to ask about a recording, again after the answer, and
// again after open dialogs have been closed. recordingLetGo keeps the question from coming back on
// those later passes.
void Application::systemRequestedQuit()
{
    if (mainWindow != nullptr && !recordingLetGo && mainWindow->hasUnsavedRecording())
    {
        mainWindow->askAboutRecordingBeforeQuit(
            [this]
            {
                recordingLetGo = true;
                systemRequestedQuit();
            });
        return;
    }
    // In a session the sound is the session's, saved when the manager asks, not the user's settings'.
    if (windowlessHolder != nullptr && session == nullptr)
        windowlessHolder->savePluginState();
    if (mainWindow != nullptr && session == nullptr)
        mainWindow->pluginHolder->savePluginState();

    // Dialogs close first; the quit comes back once they have.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        juce::Timer::callAfterDelay(100,
                                    []
                                    {
                                        // The dialogs close asynchronously, so the whole request
                                        // is made again after 100 ms until none is left. The
                                        // application is looked up anew because it may have ended
                                        // in the meantime.
                                        if (auto* app = juce::JUCEApplicationBase::getInstance())
                                            app->systemRequestedQuit();
                                    });
    else
        quitNow();
}

//==============================================================================
// Session membership, when a session manager started the application.
void MainWindow::showSession(const juce::String& displayName)
{
    // Set here and never cleared, so the menu leaves out the state items from then on.
    sessionKeepsState = true;
    const juce::String name = juce::CharPointer_UTF8(JucePlugin_Name);
    // The session's name is added only when it says something new: "Bass" gives the application's
    // name followed by " - Bass", while an empty or equal name leaves the plain title.
    setName(displayName.isEmpty() || displayName == name ? name : name + " - " + displayName);
}

// Uses the window's holder if there is a window, otherwise the windowless one. Without a holder,
// or with a session already joined, it does nothing.
void Application::joinSession()
{
    auto* holder = mainWindow != nullptr ? mainWindow->pluginHolder.get() : windowlessHolder.get();
    if (holder == nullptr || session != nullptr)
        return;
    session = SessionClient::fromEnvironment(*holder, getApplicationName());
    if (session == nullptr)
        return;
    // The callbacks are set after the announce has gone out. The manager's answer is delivered
    // through the message loop, so it can't be handled before this method has returned.
    session->onSessionChanged = [this] { showSession(); };
    // The manager ends its clients with SIGTERM: no question about a recording, nothing saved.
    session->onTerminate = [this]
    {
        // The flag must be set before the request so that the recording question is skipped. The
        // session still exists at that point, so the request doesn't save the plugin state either.
        recordingLetGo = true;
        systemRequestedQuit();
    };
}

void Application::showSession()
{
    // A windowless run has no title to change, and a manager that hasn't accepted the announce
    // leaves the title and the menu as they are.
    if (mainWindow != nullptr && session != nullptr && session->isManaged())
        mainWindow->showSession(session->displayName());
}
} // namespace standalone

// The framework's standalone entry point creates the application through this.
juce::JUCEApplicationBase* juce_CreateApplication();
// The framework takes ownership of the returned object and deletes it when the application ends.
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new standalone::Application();
}
