#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_osc/juce_osc.h>

#include <juce_audio_plugin_client/detail/juce_CreatePluginFilter.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "standalone/JackDevice.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>

class KelvonFMProcessor;

namespace standalone
{
// The standalone as a client of a Non Session Manager session, when NSM_URL names the manager. The
// session decides where the sound lives (<path>.state, the block "Save current state..." writes),
// when it is saved, and when the application ends (SIGTERM, without questions). The client tells
// the manager whenever the sound stops matching that file.
class SessionClient : private juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>,
                      private juce::AudioProcessorListener,
                      private juce::Timer
{
public:
    static constexpr const char* urlVariable = "NSM_URL";
    // Read when the audio device opens JACK: the session's client ID names the JACK client.
    static constexpr const char* jackClientVariable = JackDeviceType::clientNameVariable;
    // Only what the client does: it reports whether the sound is saved.
    static constexpr const char* capabilities = ":dirty:";
    static constexpr int apiMajor = 1, apiMinor = 2;
    static constexpr const char* stateSuffix = ".state";

    // A client that has announced itself to the manager NSM_URL names, or null without NSM_URL (or
    // with one that cannot be used, which stderr then explains in a line).
    static std::unique_ptr<SessionClient> fromEnvironment(juce::StandalonePluginHolder& holder,
                                                          const juce::String& applicationName);

    SessionClient(juce::StandalonePluginHolder& holder, const juce::String& applicationName,
                  const juce::String& serverAddress, int serverPort, bool serverIsLocal);
    ~SessionClient() override;

    // Whether the socket is bound and the announce went out.
    bool isConnected() const { return connected; }
    // The manager accepted the announce.
    bool isManaged() const { return managed; }
    // The session opened this client: the sound lives in stateFile().
    bool isOpen() const { return stateFile != juce::File(); }
    const juce::File& sessionStateFile() const { return stateFile; }
    const juce::String& displayName() const { return shownName; }
    const juce::String& clientId() const { return id; }

    // After the manager accepted the announce, and after each open: the window follows.
    std::function<void()> onSessionChanged;
    // SIGTERM arrived: the application ends now, asking nothing and saving nothing.
    std::function<void()> onTerminate;

private:
    void oscMessageReceived(const juce::OSCMessage& message) override;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override;
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override;
    void timerCallback() override;

    void announce(const juce::String& applicationName);
    void open(const juce::String& path, const juce::String& name, const juce::String& clientId);
    void save();
    void reply(const juce::String& path);
    void error(const juce::String& path, const juce::String& message);
    void send(const juce::OSCMessage& message);
    void useJackClientName(const juce::String& name);

    KelvonFMProcessor* processor() const;
    void followProcessor();
    // The sound as it is now is the session file's: changes are looked for against it from here on.
    void markClean(juce::MemoryBlock savedState);
    void checkForChanges();

    // What may change the sound without telling the processor's listeners, looked at on each tick.
    struct Fingerprint
    {
        uint32_t kitVersion = 0;
        bool drumPart = false, channel3Special = false;
        int32_t program = 0;
        bool operator!=(const Fingerprint& other) const;
    };
    Fingerprint fingerprint() const;

    static void terminateRequested(int);
    static std::atomic<bool> terminating;

    juce::StandalonePluginHolder& holder;
    const juce::String serverAddress;
    const int serverPort;

    // One socket both ways: the manager answers to the port its messages came from.
    juce::DatagramSocket socket{false};
    juce::OSCReceiver receiver{"Session manager"};
    juce::OSCSender sender;
    bool connected = false;

    struct sigaction previousTermAction = {};
    bool termActionInstalled = false;

    bool managed = false;
    juce::File stateFile;
    juce::String shownName, id;

    juce::AudioProcessor* listenedTo = nullptr;
    std::atomic<bool> soundTouched{false}; // set from any thread the processor tells its listeners on
    juce::MemoryBlock cleanState;          // the session file's sound, as the processor writes it
    Fingerprint seenFingerprint;           // as the last tick found it
    bool dirty = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SessionClient)
};
} // namespace standalone
