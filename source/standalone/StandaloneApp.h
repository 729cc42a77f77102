#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

// The framework's standalone pieces: the holder that owns the processor, the audio and MIDI
// devices and the settings file. The window and the application around it are this project's own.
#include <juce_audio_plugin_client/detail/juce_CreatePluginFilter.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "standalone/KeyboardStrip.h"
#include "standalone/SessionManager.h"

class KelvonFMEditor;
class KelvonFMProcessor;

namespace standalone
{
// What the window holds: the editor as the plug-ins show it, and under it the keyboard strip. It also
// plays the computer keyboard, wherever the focus is inside the window.
class MainContent : public juce::Component, private juce::MidiKeyboardState::Listener
{
public:
    explicit MainContent(juce::StandalonePluginHolder& holder);
    ~MainContent() override;

    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;

    void setStripVisible(bool shouldBeVisible);
    bool isStripVisible() const { return strip.isVisible(); }
    int stripHeight() const { return isStripVisible() ? KeyboardStrip::height : 0; }

    // Asks the keys the computer keyboard plays whether they are down; tests give their own answer.
    std::function<bool(juce::juce_wchar)> isKeyDown;
    // While a note of the computer keyboard sounds, its key is looked at this often: a key-up that went
    // to an open menu or list never reaches this window, and the note must still end.
    static constexpr int heldKeyCheckMs = 30;

    juce::MidiKeyboardState keyState;
    ComputerKeyboard computerKeys{keyState};
    KeyboardStrip strip{keyState, computerKeys};
    std::unique_ptr<juce::AudioProcessorEditor> editor;

private:
    void handleNoteOn(juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff(juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void send(const juce::MidiMessage& message);
    void followHeldKeys();

    juce::StandalonePluginHolder& holder;
    juce::TimedCallback heldKeyCheck{[this] { followHeldKeys(); }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainContent)
};

// The application's window: a menu bar over the content. It keeps the settings of the framework's
// window (position, the saved state restored at start-up) under the same keys.
class MainWindow : public juce::DocumentWindow, public juce::MenuBarModel, private juce::ChangeListener
{
public:
    enum MenuItem
    {
        openSound = 1,
        saveSound,
        recordVgm,
        quit,
        keyboardStrip,
        audioSettings,
        saveState,
        loadState,
        resetState,
        about
    };

    static constexpr const char* stripSetting = "keyboardStrip";
    static constexpr const char* noDeviceMessage = "No audio device: open Options > Audio/MIDI Settings";

    MainWindow(const juce::String& title, std::unique_ptr<juce::StandalonePluginHolder> holder);
    ~MainWindow() override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int index, const juce::String& name) override;
    void menuItemSelected(int itemId, int topLevelMenuIndex) override;

    void closeButtonPressed() override;
    void activeWindowStatusChanged() override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;

    // Deletes and re-creates the processor with its default state, as the framework's window does.
    void resetToDefaultState();
    // The framework's chooser for the state, written whole or not at all.
    void askToSaveState();
    // A recording still running, or finished and not saved, would be lost by quitting.
    bool hasUnsavedRecording() const;
    // Asks whether to save it; onQuit runs if the user lets it go.
    void askAboutRecordingBeforeQuit(std::function<void()> onQuit);
    juce::Component::SafePointer<juce::Component> recordingQuestion; // the box while it is up
    void setStripVisible(bool shouldBeVisible);
    void showAbout();

    // In a session the session manager keeps the state: the menu offers no state files, and the
    // title shows the session's name for this client.
    void showSession(const juce::String& displayName);
    bool stateKeptBySession() const { return sessionKeepsState; }

    KelvonFMProcessor* processor() const;
    KelvonFMEditor* editor() const;
    MainContent* content() const { return mainContent; }

    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void updateContent();
    void fitToContent();
    void updateDeviceMessage();

    MainContent* mainContent = nullptr; // owned by the window as its content
    bool noDeviceAtStart = false;
    bool sessionKeepsState = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainWindow)
};

// What the command line asks for this run alone: nothing of it is kept in the settings.
struct RunOptions
{
    juce::String audioType; // "JACK" or "ALSA", empty for the saved choice
    juce::String midiInput; // a MIDI input whose name contains this is switched on
    juce::File state;       // restored over the saved state
    bool help = false;
    juce::String error; // one line, for a command line that cannot be followed

    static RunOptions parse(const juce::StringArray& arguments);
    bool changesSettings() const { return audioType.isNotEmpty() || midiInput.isNotEmpty() || state != juce::File(); }
    static const char* const usage;
};

// The message shown while JACK is chosen and no server answers.
inline constexpr const char* noJackServerMessage =
    "JACK: no server is running. Start one (jackd, QjackCtl), or choose ALSA in Options > Audio/MIDI Settings";

// The standalone application: the framework's settings file and plug-in holder, this project's window.
class Application : public juce::JUCEApplication
{
public:
    Application();
    // Settings kept elsewhere than the user's own file (tests).
    explicit Application(const juce::PropertiesFile::Options& settings);

    // Where the framework's standalone keeps its settings: ~/.config/ZevarAver FM.settings.
    static juce::PropertiesFile::Options defaultSettings();

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    juce::ApplicationProperties appProperties;
    std::unique_ptr<MainWindow> mainWindow;
    // Membership of a session, when NSM_URL names its manager: joined once the holder exists.
    std::unique_ptr<SessionClient> session;
    // Ends the message loop once everything is saved; a test puts its own here, since a quit posted
    // in a test program would stop every later message of that program.
    std::function<void()> quitNow = [] { juce::JUCEApplicationBase::quit(); };

private:
    std::unique_ptr<juce::StandalonePluginHolder> createPluginHolder();
    // The command line's choices into a holder; problems are told on stderr, one line each.
    void applyRunOptions(juce::StandalonePluginHolder& holder);
    void joinSession();
    void showSession();

    RunOptions runOptions;
    // The settings the command line's choices would overwrite, put back at the end of the run.
    juce::String keptAudioSetup, keptPluginState;

    std::unique_ptr<juce::StandalonePluginHolder> windowlessHolder; // when there is no display
    bool recordingLetGo = false; // the user chose to quit without saving the recording
};
} // namespace standalone
