/*
 * Connects the standalone to a session manager that speaks the /nsm/ OSC messages over UDP.
 * fromEnvironment() yields a client only when the manager's address is given, valid and reachable
 * through a socket; the constructor then announces the application. From there the manager drives
 * it: an open message loads a state file and fixes where saves go, and a save message writes the
 * current sound there. A timer does the rest, picking up the flag raised by SIGTERM and comparing
 * the sound with the last clean state so the manager hears of unsaved changes. Signal handler and
 * processor callbacks only raise atomic flags, and the work happens on the timer.
 */
#include "standalone/SessionManager.h"

#include "files/files.h"
#include "processor/KelvonFMProcessor.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <netdb.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace standalone
{
namespace
{
constexpr const char* announcePath = "/nsm/server/announce";
constexpr const char* openPath = "/nsm/client/open";
constexpr const char* savePath = "/nsm/client/save";
constexpr int generalError = -1;
// Also the longest usual wait before a SIGTERM or a change of sound is noticed.
constexpr int tickMs = 100;

// A missing argument or one of another type reads as empty, so a malformed message can be compared
// and logged like any other.
juce::String textArgument(const juce::OSCMessage& message, int index)
{
    return index < message.size() && message[index].isString() ? message[index].getString() : juce::String();
}

// The manager's host as a dotted IPv4 address: the socket is IPv4, and a name that also resolves
// to IPv6 must not be sent to over IPv6.
juce::String ipv4Address(const juce::String& host)
{
    // With the family fixed to AF_INET each result is a sockaddr_in, which the cast below relies
    // on. A failed lookup returns an empty string.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.toRawUTF8(), nullptr, &hints, &found) != 0 || found == nullptr)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool ok = inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) != nullptr;
    // The address points into this list, so it is freed only after the text has been made.
    freeaddrinfo(found);
    return ok ? juce::String(text) : juce::String();
}

// The name the manager starts the application by again: argv[0] without its folder.
juce::String executableName()
{
    if (program_invocation_short_name != nullptr && *program_invocation_short_name != 0)
        return juce::String::fromUTF8(program_invocation_short_name);
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFileName();
}

void complain(const juce::String& line)
{
    std::cerr << "ZevarAver FM: " << line << std::endl;
}
} // namespace

// Raised from the signal handler, where only a lock-free atomic may be touched.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> SessionClient::terminating{false};

std::unique_ptr<SessionClient> SessionClient::fromEnvironment(juce::StandalonePluginHolder& holder,
                                                              const juce::String& applicationName)
{
    // No variable means no session manager: a plain start, so nothing is printed.
    const auto url = juce::SystemStats::getEnvironmentVariable(urlVariable, {});
    if (url.isEmpty())
        return nullptr;

    // osc.udp://host:port/
    const auto hostAndPort = url.fromFirstOccurrenceOf("://", false, false).upToFirstOccurrenceOf("/", false, false);
    // Split at the last colon: studio:14120 gives the host studio and the port 14120.
    const auto host = hostAndPort.upToLastOccurrenceOf(":", false, false);
    const auto portText = hostAndPort.fromLastOccurrenceOf(":", false, false);
    // getIntValue() stops at the first character that is no digit, so 14x would pass as 14; the
    // digits-only test below turns it away. An empty port reads as 0 and fails the range test.
    const int port = portText.getIntValue();
    if (!url.startsWith("osc.udp://") || host.isEmpty() || !portText.containsOnly("0123456789") || port <= 0 ||
        port > 65535)
    {
        complain(juce::String(urlVariable) + " is not an osc.udp://host:port/ address: " + url);
        return nullptr;
    }
    const auto address = ipv4Address(host);
    if (address.isEmpty())
    {
        complain("the session manager's host " + host + " has no IPv4 address");
        return nullptr;
    }
    auto client = std::make_unique<SessionClient>(holder, applicationName, address, port, address.startsWith("127."));
    // A constructor cannot return failure, so a client without a working socket is dropped here,
    // and its destructor puts the earlier SIGTERM action back.
    return client->isConnected() ? std::move(client) : nullptr;
}

SessionClient::SessionClient(juce::StandalonePluginHolder& h, const juce::String& applicationName,
                             const juce::String& address, int port, bool serverIsLocal)
    : holder(h)
    , serverAddress(address)
    , serverPort(port)
{
    // The manager ends its clients with SIGTERM: the handler only raises a flag the timer looks at.
    terminating.store(false);
    // The flag is cleared before the handler goes in, so a SIGTERM arriving from now on is not
    // lost. SA_RESTART lets interrupted system calls resume where they can, and the previous
    // action is kept for the destructor.
    struct sigaction action = {};
    action.sa_handler = terminateRequested;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    termActionInstalled = sigaction(SIGTERM, &action, &previousTermAction) == 0;

    // A manager on this machine is reached on the loopback address, which nothing else can reach.
    if (!socket.bindToPort(0, serverIsLocal ? "127.0.0.1" : ""))
    {
        complain("no UDP port for the session manager");
        return;
    }
    receiver.addListener(this);
    // Both directions share one socket, so the manager's answers to the announcement's sender port
    // arrive at this receiver.
    if (!receiver.connectToSocket(socket) || !sender.connectToSocket(socket, serverAddress, serverPort))
    {
        complain("cannot talk to the session manager at " + serverAddress + ":" + juce::String(serverPort));
        return;
    }
    connected = true;

    followProcessor();
    startTimer(tickMs);
    // Announced last, when the receiver is already listening, so the reply cannot come too early.
    announce(applicationName);
}

SessionClient::~SessionClient()
{
    stopTimer();
    // The holder may have replaced the processor since the last tick. The stored pointer is used
    // only if it is still the holder's, as otherwise it may point to a deleted object.
    if (listenedTo != nullptr && listenedTo == holder.processor.get())
        listenedTo->removeListener(this);
    receiver.removeListener(this);
    receiver.disconnect();
    sender.disconnect();
    if (termActionInstalled)
        sigaction(SIGTERM, &previousTermAction, nullptr);
}

void SessionClient::terminateRequested(int)
{
    terminating.store(true);
}

void SessionClient::send(const juce::OSCMessage& message)
{
    // Success means only that the datagram left; UDP does not tell whether it arrived.
    if (!sender.send(message))
        complain("a message to the session manager was not sent: " + message.getAddressPattern().toString());
}

void SessionClient::announce(const juce::String& applicationName)
{
    send(juce::OSCMessage(announcePath, applicationName, juce::String(capabilities), executableName(),
                          juce::int32{apiMajor}, juce::int32{apiMinor}, static_cast<juce::int32>(getpid())));
}

void SessionClient::reply(const juce::String& path)
{
    send(juce::OSCMessage("/reply", path, juce::String("OK")));
}

void SessionClient::error(const juce::String& path, const juce::String& message)
{
    send(juce::OSCMessage("/error", path, juce::int32{generalError}, message));
}

void SessionClient::oscMessageReceived(const juce::OSCMessage& message)
{
    const auto address = message.getAddressPattern().toString();
    // A reply names the message it answers in its first argument; replies to anything but the
    // announcement are ignored. Only this one marks the client as managed.
    if (address == "/reply" && textArgument(message, 0) == announcePath)
    {
        managed = true;
        if (onSessionChanged)
            onSessionChanged();
    }
    else if (address == "/error")
    {
        const auto code = message.size() > 1 && message[1].isInt32() ? message[1].getInt32() : 0;
        complain("the session manager answered " + textArgument(message, 0) + " with error " + juce::String(code) +
                 ": " + textArgument(message, 2));
    }
    else if (address == openPath)
    {
        if (message.size() < 3 || !message[0].isString() || !message[1].isString() || !message[2].isString())
            error(openPath, "expected a path, a display name and a client ID");
        else
            open(message[0].getString(), message[1].getString(), message[2].getString());
    }
    else if (address == savePath)
        save();
}

void SessionClient::open(const juce::String& path, const juce::String& name, const juce::String& clientId)
{
    // Whatever was open before is left behind, even if this open fails: nothing is saved over a file
    // the session did not give.
    stateFile = juce::File();
    auto* p = processor();
    if (p == nullptr || path.isEmpty())
    {
        error(openPath, p == nullptr ? "no instrument to open the session in" : "no path given");
        return;
    }
    // An absolute path is taken as it stands; a relative one would start at the working directory.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(path + stateSuffix);
    juce::MemoryBlock block;
    if (file.existsAsFile())
    {
        // A file that is not a whole state is left as it is.
        if (!file.loadFileAsData(block))
        {
            error(openPath, "cannot read " + file.getFullPathName());
            return;
        }
        // The running processor is restored in place, so the holder and the listeners keep the
        // same object.
        if (!p->restoreState(block.getData(), static_cast<int>(block.getSize())))
        {
            error(openPath, file.getFullPathName() + " is damaged or not a ZevarAver FM state");
            return;
        }
    }
    else
    {
        // A new member of the session starts from the instrument as it first opens.
        KelvonFMProcessor fresh;
        // The default state is copied into the running processor. No file is written until the
        // manager asks for a save.
        fresh.getStateInformation(block);
        p->restoreState(block.getData(), static_cast<int>(block.getSize()));
    }

    // Reached only once the sound is in place, so a failed open leaves stateFile empty.
    stateFile = file;
    shownName = name;
    id = clientId;
    useJackClientName(clientId);

    juce::MemoryBlock now;
    // Read back from the processor instead of reusing the loaded block: checkForChanges() compares
    // bytes, and a file may hold the same sound written differently.
    p->getStateInformation(now);
    markClean(std::move(now));
    reply(openPath);
    send(juce::OSCMessage("/nsm/client/is_clean"));
    if (onSessionChanged)
        onSessionChanged();
}

void SessionClient::save()
{
    auto* p = processor();
    if (!isOpen() || p == nullptr)
    {
        error(savePath, "the session has not opened this client yet");
        return;
    }
    juce::MemoryBlock block;
    p->getStateInformation(block);
    // An empty result means success. On failure markClean() is not reached, so the unsaved changes
    // still count as unsaved.
    const auto problem = files::replace(stateFile.getFullPathName().toStdString(), block.getData(), block.getSize());
    if (!problem.empty())
    {
        error(savePath, juce::String(problem));
        return;
    }
    // These are the very bytes just written, so later comparisons are against the file's content.
    markClean(std::move(block));
    reply(savePath);
    send(juce::OSCMessage("/nsm/client/is_clean"));
}

void SessionClient::useJackClientName(const juce::String& name)
{
    // Opening the same client again must not interrupt the audio for a name already in use.
    if (juce::SystemStats::getEnvironmentVariable(jackClientVariable, {}) == name)
        return;
    setenv(jackClientVariable, name.toRawUTF8(), 1);
    // JACK takes a client's name when the client opens, so a device already open opens again.
    auto& devices = holder.deviceManager;
    if (devices.getCurrentAudioDevice() != nullptr && devices.getCurrentAudioDeviceType() == "JACK")
    {
        // Closed first, because restartLastAudioDevice() does nothing while a device is open.
        devices.closeAudioDevice();
        devices.restartLastAudioDevice();
    }
}

// Looked up at each use, since the holder can swap the processor. Null when there is none or it is
// of another type, so callers check.
KelvonFMProcessor* SessionClient::processor() const
{
    return dynamic_cast<KelvonFMProcessor*>(holder.processor.get());
}

// The holder makes a new processor when the state is reset: the client listens to the one it has.
void SessionClient::followProcessor()
{
    auto* current = holder.processor.get();
    if (current == listenedTo)
        return;
    listenedTo = current;
    if (current != nullptr)
        current->addListener(this);
    // A new processor may sound different without any callback, so the next check has to compare.
    soundTouched.store(true);
}

void SessionClient::audioProcessorParameterChanged(juce::AudioProcessor*, int, float)
{
    // Parameter changes can arrive on the audio thread, so this only raises a flag; building and
    // comparing whole states waits for the timer.
    soundTouched.store(true, std::memory_order_relaxed);
}

void SessionClient::audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&)
{
    soundTouched.store(true, std::memory_order_relaxed);
}

// Polled at each check, so a change in these values is noticed even when no listener call
// announces it. Without a processor the defaults stand.
SessionClient::Fingerprint SessionClient::fingerprint() const
{
    Fingerprint f;
    if (const auto* p = processor())
    {
        f.kitVersion = p->kitVersion();
        f.drumPart = p->drumPartNow();
        f.channel3Special = p->channel3SpecialNow();
        f.program = p->currentProgramNumber();
    }
    return f;
}

// A field added to Fingerprint must be compared here and filled in fingerprint(), or its changes
// go unnoticed.
bool SessionClient::Fingerprint::operator!=(const Fingerprint& other) const
{
    return kitVersion != other.kitVersion || drumPart != other.drumPart || channel3Special != other.channel3Special ||
           program != other.program;
}

// Restoring a state can itself raise soundTouched, so the flag and the fingerprint are reset along
// with the reference state. Clearing dirty lets the next change be reported again.
void SessionClient::markClean(juce::MemoryBlock savedState)
{
    cleanState = std::move(savedState);
    seenFingerprint = fingerprint();
    soundTouched.store(false);
    dirty = false;
}

// A change is told once, and only when the sound written now would differ from the file: a knob
// turned and turned back, or the listeners told of values that did not move, leave it clean.
void SessionClient::checkForChanges()
{
    followProcessor();
    // Once dirty, the client stays so until markClean(), and no more states are built for
    // comparison.
    if (!isOpen() || dirty)
        return;
    const auto now = fingerprint();
    // The flag is taken down before the state is read, so a change arriving during the read raises
    // it again for the next tick. It stands first in the condition so that it is cleared whatever
    // the fingerprint says.
    const bool touched = soundTouched.exchange(false) || now != seenFingerprint;
    seenFingerprint = now;
    if (!touched)
        return;
    auto* p = processor();
    if (p == nullptr)
        return;
    juce::MemoryBlock current;
    p->getStateInformation(current);
    if (current == cleanState)
        return;
    dirty = true;
    send(juce::OSCMessage("/nsm/client/is_dirty"));
}

void SessionClient::timerCallback()
{
    // Taking the flag and stopping the timer make onTerminate run once per signal, here in
    // ordinary code instead of inside the handler.
    if (terminating.exchange(false))
    {
        stopTimer();
        if (onTerminate)
            onTerminate();
        return;
    }
    checkForChanges();
}
} // namespace standalone
