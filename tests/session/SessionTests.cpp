// The standalone in a Non Session Manager session: this program plays the session manager on the
// loopback address, starts the built application with NSM_URL pointing at itself, and talks to it
// as a manager does. The window's own side (menus, title) is checked in this process.

#include "GuiTestHelpers.h"
#include "ProcessorState.h"

#include "editor/KelvonFMEditor.h"
#include "processor/KelvonFMProcessor.h"
#include "standalone/StandaloneApp.h"
#include "style/retro/BootScreen.h"

#include <juce_osc/juce_osc.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
// One OSC message as it arrived, with the address and port it came from.
struct Received
{
    juce::String address;
    juce::Array<juce::var> arguments; // int32 as int, string as String
    juce::String typeTags;
    juce::String fromHost;
    int fromPort = 0;

    juce::String text(int i) const { return i < arguments.size() ? arguments[i].toString() : juce::String(); }
};

// Read by the OSC 1.0 rules written out here, so the messages are not read back by the code that
// wrote them.
std::optional<Received> decode(const char* data, int size)
{
    Received message;
    int position = 0;
    const auto readString = [&](juce::String& out)
    {
        int end = position;
        while (end < size && data[end] != 0)
            ++end;
        if (end >= size)
            return false;
        out = juce::String::fromUTF8(data + position, end - position);
        position = (end + 4) & ~3; // the terminating zero, then up to a multiple of four
        return position <= size;
    };
    juce::String tags;
    if (!readString(message.address) || !readString(tags) || !tags.startsWith(","))
        return std::nullopt;
    message.typeTags = tags.substring(1);
    for (const auto tag : message.typeTags)
    {
        if (tag == 'i' && position + 4 <= size)
        {
            message.arguments.add(static_cast<int>(juce::ByteOrder::bigEndianInt(data + position)));
            position += 4;
        }
        else if (tag == 's')
        {
            juce::String s;
            if (!readString(s))
                return std::nullopt;
            message.arguments.add(s);
        }
        else
            return std::nullopt; // the client sends nothing else
    }
    return message;
}

// The manager's socket: it reads what arrives with the sender's address and answers there.
class SessionServer
{
public:
    SessionServer()
    {
        EXPECT_TRUE(socket.bindToPort(0, "127.0.0.1"));
        sender.connectToSocket(socket, "127.0.0.1", port());
    }

    int port() const { return socket.getBoundPort(); }
    juce::String url() const { return "osc.udp://127.0.0.1:" + juce::String(port()) + "/"; }

    std::optional<Received> next(int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            const int left = static_cast<int>(deadline - juce::Time::getMillisecondCounter());
            if (socket.waitUntilReady(true, juce::jmax(1, left)) <= 0)
                continue;
            char buffer[65536];
            juce::String host;
            int from = 0;
            const int bytes = socket.read(buffer, sizeof(buffer), false, host, from);
            if (bytes <= 0)
                continue;
            auto message = decode(buffer, bytes);
            EXPECT_TRUE(message.has_value()) << "not an OSC message, " << bytes << " bytes";
            if (!message.has_value())
                continue;
            message->fromHost = host;
            message->fromPort = from;
            client = {host, from};
            return message;
        }
        return std::nullopt;
    }

    // Sent to the address and port the client's last message came from.
    void send(const juce::OSCMessage& message)
    {
        ASSERT_TRUE(client.port > 0) << "no client has spoken yet";
        ASSERT_TRUE(sender.sendToIPAddress(client.host, client.port, message));
    }

private:
    struct Address
    {
        juce::String host;
        int port = 0;
    } client;
    juce::DatagramSocket socket{false};
    juce::OSCSender sender;
};

juce::MemoryBlock fileBytes(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return block;
}

// A processor holding the state a file holds.
std::unique_ptr<KelvonFMProcessor> processorFrom(const juce::File& file)
{
    auto processor = std::make_unique<KelvonFMProcessor>();
    const auto block = fileBytes(file);
    EXPECT_TRUE(processor->restoreState(block.getData(), static_cast<int>(block.getSize()))) << file.getFullPathName();
    return processor;
}

// The built application in its own process, with an environment of the test's making: HOME and the
// configuration folder in a temporary folder, so the user's settings are never read or written.
class StandaloneProcess
{
public:
    StandaloneProcess(const juce::File& home, const juce::String& nsmUrl, bool withDisplay = true,
                      const std::vector<std::string>& moreVariables = {}, const std::vector<std::string>& options = {})
    {
        // Started by the name an installed copy has: the announce gives argv[0]'s file name.
        const auto bin = home.getChildFile("bin");
        bin.createDirectory();
        const auto link = bin.getChildFile(executableName);
        EXPECT_TRUE(juce::File(ZEVARAVER_STANDALONE_PATH).createSymbolicLink(link, true));
        stderrFile = home.getChildFile("stderr.txt");

        std::vector<std::string> variables;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry(*e);
            const auto name = entry.substr(0, entry.find('='));
            if (name != "NSM_URL" && name != "HOME" && name != "XDG_CONFIG_HOME" && name != "ZEVARAVER_JACK_CLIENT" &&
                (withDisplay || name != "DISPLAY"))
                variables.push_back(entry);
        }
        variables.push_back("HOME=" + home.getFullPathName().toStdString());
        variables.push_back("XDG_CONFIG_HOME=" + home.getChildFile(".config").getFullPathName().toStdString());
        if (nsmUrl.isNotEmpty())
            variables.push_back("NSM_URL=" + nsmUrl.toStdString());
        variables.insert(variables.end(), moreVariables.begin(), moreVariables.end());
        std::vector<char*> envp;
        for (auto& v : variables)
            envp.push_back(v.data());
        envp.push_back(nullptr);

        std::string path = link.getFullPathName().toStdString();
        std::vector<std::string> arguments{path};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, stderrFile.getFullPathName().toRawUTF8(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    ~StandaloneProcess()
    {
        if (pid > 0 && !status.has_value())
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // The wait status once the process has ended, or nothing while it still runs after the time.
    std::optional<int> exitWithin(int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
        while (!status.has_value())
        {
            int s = 0;
            if (waitpid(pid, &s, WNOHANG) == pid)
                status = s;
            else if (juce::Time::getMillisecondCounter() > deadline)
                break;
            else
                juce::Thread::sleep(20);
        }
        return status;
    }

    // The lines the application itself wrote to stderr (libraries may write their own).
    juce::StringArray ownErrorLines() const
    {
        juce::StringArray lines;
        for (const auto& line : juce::StringArray::fromLines(stderrFile.loadFileAsString()))
            if (line.startsWith("ZevarAver FM: "))
                lines.add(line);
        return lines;
    }

    static constexpr const char* executableName = "zevaraver-fm";
    pid_t pid = -1;

private:
    juce::File stderrFile;
    std::optional<int> status;
};

bool hasXdotool()
{
    return std::system("command -v xdotool >/dev/null 2>&1") == 0;
}

juce::String run(const juce::String& command)
{
    juce::ChildProcess child;
    if (!child.start(command))
        return {};
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish(5000);
    return output;
}

// The ports of a JACK server, one a line (jack_lsp).
juce::String jackPorts(const juce::String& server)
{
    return run("env JACK_DEFAULT_SERVER=" + server + " jack_lsp");
}

// jackd with the dummy driver under a name of its own, for the length of a test.
struct JackServer
{
    juce::String name = "zevaraver-session-" + juce::Uuid().toString().substring(0, 8);
    pid_t pid = -1;

    bool start()
    {
        if (!juce::File("/usr/bin/jackd").existsAsFile() || !juce::File("/usr/bin/jack_lsp").existsAsFile())
            return false;
        std::vector<std::string> variables;
        for (char** e = environ; *e != nullptr; ++e)
            variables.emplace_back(*e);
        variables.push_back("JACK_DEFAULT_SERVER=" + name.toStdString());
        variables.push_back("JACK_NO_AUDIO_RESERVATION=1");
        std::vector<char*> envp;
        for (auto& v : variables)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::vector<std::string> arguments{
            "/usr/bin/jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"};
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const bool spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; spawned && i < 100; ++i)
        {
            if (jackPorts(name).contains("system:"))
                return true;
            juce::Thread::sleep(50);
        }
        return false;
    }

    ~JackServer()
    {
        if (pid > 0)
        {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// A component of a type whose test passes, depth first.
template <typename Type> Type* findChild(juce::Component& parent, const std::function<bool(Type&)>& test)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<Type*>(child); typed != nullptr && test(*typed))
            return typed;
        if (auto* found = findChild<Type>(*child, test))
            return found;
    }
    return nullptr;
}

struct SessionFixture : ::testing::Test
{
    juce::File folder;

    void SetUp() override
    {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("zevaraver-session-" + juce::Uuid().toString());
        ASSERT_TRUE(folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::PropertiesFile::Options settingsOptions() const
    {
        auto options = standalone::Application::defaultSettings();
        options.folderName = folder.getChildFile("settings").getFullPathName();
        return options;
    }

    // Where the next-program button sits in the application's window, measured on the same window
    // made in this process.
    juce::Point<int> nextProgramButtonInWindow()
    {
        standalone::Application app(settingsOptions());
        app.initialise({});
        gui_testing::runPostedMessages();
        auto& window = *app.mainWindow;
        auto* next =
            findChild<juce::TextButton>(*window.editor(), [](juce::TextButton& b) { return b.getButtonText() == ">"; });
        EXPECT_NE(next, nullptr);
        const auto where =
            next == nullptr ? juce::Point<int>() : next->getScreenBounds().getCentre() - window.getScreenPosition();
        app.shutdown();
        return where;
    }

    // Greets the client as a manager does: the announce checked, then accepted.
    static void acceptAnnounce(SessionServer& server, pid_t pid,
                               const juce::String& executable = StandaloneProcess::executableName)
    {
        const auto announce = server.next(20000);
        ASSERT_TRUE(announce.has_value()) << "no announce";
        EXPECT_EQ(announce->address, "/nsm/server/announce");
        EXPECT_EQ(announce->typeTags, "sssiii");
        EXPECT_EQ(announce->text(0), "ZevarAver FM");
        EXPECT_EQ(announce->text(1), ":dirty:");
        EXPECT_EQ(announce->text(2), executable);
        EXPECT_EQ(static_cast<int>(announce->arguments[3]), 1);
        EXPECT_EQ(static_cast<int>(announce->arguments[4]), 2);
        EXPECT_EQ(static_cast<int>(announce->arguments[5]), pid);
        EXPECT_EQ(announce->fromHost, "127.0.0.1");
        server.send(juce::OSCMessage("/reply", juce::String("/nsm/server/announce"), juce::String("Welcome"),
                                     juce::String("Test session manager"), juce::String(":server-control:")));
    }

    // The next messages, in order, are these (each with its arguments as text).
    static void expectMessages(SessionServer& server, const std::vector<juce::StringArray>& expected)
    {
        for (const auto& want : expected)
        {
            const auto got = server.next(10000);
            ASSERT_TRUE(got.has_value()) << "nothing came instead of " << want.joinIntoString(" ");
            juce::StringArray words{got->address};
            for (int i = 0; i < got->arguments.size(); ++i)
                words.add(got->text(i));
            EXPECT_EQ(words, want);
        }
    }

    static void expectNothing(SessionServer& server, int forMs)
    {
        const auto got = server.next(forMs);
        EXPECT_FALSE(got.has_value()) << "unexpected " << (got ? got->address : juce::String());
    }
};
} // namespace

// A whole session's life: announce, open of a saved sound, save, open of a new client, save, a change
// of sound by a click in the window, save, and SIGTERM.
TEST_F(SessionFixture, TheApplicationTakesPartInASessionFromAnnounceToSigterm)
{
    const auto nextButton = nextProgramButtonInWindow();
    const auto started = juce::Time::getMillisecondCounter();
    SessionServer server;
    StandaloneProcess app(folder.getChildFile("home"), server.url());
    acceptAnnounce(server, app.pid);

    // A client with a saved sound: loaded, and saved back as the same sound. The sound is the
    // session file's, so the client is clean.
    const auto sessionFolder = folder.getChildFile("session");
    ASSERT_TRUE(sessionFolder.createDirectory());
    const auto savedPath = sessionFolder.getChildFile("ZevarAver FM.nABC");
    const juce::File savedFile(savedPath.getFullPathName() + ".state");
    std::vector<float> written;
    {
        KelvonFMProcessor source;
        source.setCurrentProgram(5);
        const auto block = testing_support::stateOf(source);
        ASSERT_TRUE(savedFile.replaceWithData(block.getData(), block.getSize()));
        written = testing_support::valuesOf(source);
    }
    server.send(juce::OSCMessage("/nsm/client/open", savedPath.getFullPathName(), juce::String("Bass"),
                                 juce::String("ZevarAver_FM.nABC")));
    expectMessages(server, {{"/reply", "/nsm/client/open", "OK"}, {"/nsm/client/is_clean"}});
    expectNothing(server, 1000);
    server.send(juce::OSCMessage("/nsm/client/save"));
    expectMessages(server, {{"/reply", "/nsm/client/save", "OK"}, {"/nsm/client/is_clean"}});
    {
        const auto saved = processorFrom(savedFile);
        EXPECT_EQ(testing_support::valuesOf(*saved), written);
        EXPECT_EQ(saved->getCurrentProgram(), 5);
    }
    const auto firstClientBytes = fileBytes(savedFile);

    // A new client (the manager switching to another one): no file yet, so the instrument's first
    // sound, not the one playing; opening writes nothing, saving writes that sound.
    const auto newPath = sessionFolder.getChildFile("ZevarAver FM.nXYZ");
    const juce::File newFile(newPath.getFullPathName() + ".state");
    server.send(juce::OSCMessage("/nsm/client/open", newPath.getFullPathName(), juce::String("ZevarAver FM"),
                                 juce::String("ZevarAver_FM.nXYZ")));
    expectMessages(server, {{"/reply", "/nsm/client/open", "OK"}, {"/nsm/client/is_clean"}});
    EXPECT_FALSE(newFile.exists());
    server.send(juce::OSCMessage("/nsm/client/save"));
    expectMessages(server, {{"/reply", "/nsm/client/save", "OK"}, {"/nsm/client/is_clean"}});
    ASSERT_TRUE(newFile.existsAsFile());
    {
        KelvonFMProcessor fresh;
        const auto saved = processorFrom(newFile);
        EXPECT_EQ(testing_support::valuesOf(*saved), testing_support::valuesOf(fresh));
        EXPECT_EQ(saved->getCurrentProgram(), 0);
    }

    // The player clicks the next program, twice: the manager hears once that the sound changed.
    if (!hasXdotool())
        ADD_FAILURE() << "xdotool is missing (scripts/setup.sh installs it): no click was made";
    else
    {
        // The greeting screen takes the first two seconds and a click of its own.
        const auto sinceStart = static_cast<int>(juce::Time::getMillisecondCounter() - started);
        juce::Thread::sleep(juce::jmax(0, 3000 - sinceStart));
        const auto windows = run("xdotool search --onlyvisible --pid " + juce::String(app.pid)).trim();
        ASSERT_TRUE(windows.isNotEmpty()) << "no window of the application";
        run("xdotool mousemove --window " + windows.upToFirstOccurrenceOf("\n", false, false) + " " +
            juce::String(nextButton.x) + " " + juce::String(nextButton.y) + " click 1");
        expectMessages(server, {{"/nsm/client/is_dirty"}});
        run("xdotool click 1");
        expectNothing(server, 1000);
        server.send(juce::OSCMessage("/nsm/client/save"));
        expectMessages(server, {{"/reply", "/nsm/client/save", "OK"}, {"/nsm/client/is_clean"}});
        EXPECT_EQ(processorFrom(newFile)->getCurrentProgram(), 2);

        // A VGM recording started with Ctrl+R, which quitting would otherwise ask about.
        run("xdotool key ctrl+r");
        juce::Thread::sleep(500);
    }

    // SIGTERM: gone at once, successfully, nothing asked (not even about the recording) and nothing saved.
    const auto lastSaved = fileBytes(newFile);
    ASSERT_EQ(kill(app.pid, SIGTERM), 0);
    const auto status = app.exitWithin(5000);
    ASSERT_TRUE(status.has_value()) << "still running 5 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    EXPECT_EQ(fileBytes(newFile), lastSaved);
    EXPECT_EQ(fileBytes(savedFile), firstClientBytes) << "the first client's file is no longer ours";
    EXPECT_EQ(app.ownErrorLines(), juce::StringArray());
}

// A state file that is not one is refused with the manager's general error, and never saved over.
TEST_F(SessionFixture, ADamagedStateFileIsRefusedAndLeftAsItWas)
{
    SessionServer server;
    StandaloneProcess app(folder.getChildFile("home"), server.url());
    acceptAnnounce(server, app.pid);

    const auto path = folder.getChildFile("ZevarAver FM.nDMG");
    const juce::File file(path.getFullPathName() + ".state");
    const char damaged[] = "VC2!\x40\x00\x00\x00<?xml version=\"1.0\"?><PARAMS><PARAM id=";
    ASSERT_TRUE(file.replaceWithData(damaged, sizeof(damaged)));
    server.send(juce::OSCMessage("/nsm/client/open", path.getFullPathName(), juce::String("ZevarAver FM"),
                                 juce::String("ZevarAver_FM.nDMG")));
    const auto answer = server.next(10000);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->address, "/error");
    EXPECT_EQ(answer->typeTags, "sis");
    EXPECT_EQ(answer->text(0), "/nsm/client/open");
    EXPECT_EQ(static_cast<int>(answer->arguments[1]), -1);
    EXPECT_TRUE(answer->text(2).contains(file.getFullPathName())) << answer->text(2);

    server.send(juce::OSCMessage("/nsm/client/save"));
    const auto saveAnswer = server.next(10000);
    ASSERT_TRUE(saveAnswer.has_value());
    EXPECT_EQ(saveAnswer->address, "/error");
    EXPECT_EQ(saveAnswer->text(0), "/nsm/client/save");
    EXPECT_EQ(fileBytes(file), juce::MemoryBlock(damaged, sizeof(damaged)));

    kill(app.pid, SIGTERM);
    const auto status = app.exitWithin(5000);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// A manager that refuses the announce gets one line on stderr; the application plays on.
TEST_F(SessionFixture, ARefusedAnnounceIsOneLineOnStderr)
{
    SessionServer server;
    StandaloneProcess app(folder.getChildFile("home"), server.url());
    ASSERT_TRUE(server.next(20000).has_value());
    server.send(juce::OSCMessage("/error", juce::String("/nsm/server/announce"), juce::int32{-2},
                                 juce::String("Incompatible API version")));
    juce::Thread::sleep(1000);
    EXPECT_FALSE(app.exitWithin(0).has_value());
    const auto errors = app.ownErrorLines();
    ASSERT_EQ(errors.size(), 1) << errors.joinIntoString("\n");
    EXPECT_TRUE(errors[0].contains("/nsm/server/announce") && errors[0].contains("Incompatible API version"))
        << errors[0];
    kill(app.pid, SIGTERM);
    EXPECT_TRUE(app.exitWithin(5000).has_value());
}

// Without a display the application plays windowless, and is a session client all the same.
TEST_F(SessionFixture, WithoutADisplayTheClientOpensSavesAndQuits)
{
    SessionServer server;
    StandaloneProcess app(folder.getChildFile("home"), server.url(), false);
    acceptAnnounce(server, app.pid);

    const auto path = folder.getChildFile("ZevarAver FM.nWIN");
    const juce::File file(path.getFullPathName() + ".state");
    {
        KelvonFMProcessor source;
        source.setCurrentProgram(9);
        const auto block = testing_support::stateOf(source);
        ASSERT_TRUE(file.replaceWithData(block.getData(), block.getSize()));
    }
    server.send(juce::OSCMessage("/nsm/client/open", path.getFullPathName(), juce::String("ZevarAver FM"),
                                 juce::String("ZevarAver_FM.nWIN")));
    expectMessages(server, {{"/reply", "/nsm/client/open", "OK"}, {"/nsm/client/is_clean"}});
    ASSERT_TRUE(file.deleteFile());
    server.send(juce::OSCMessage("/nsm/client/save"));
    expectMessages(server, {{"/reply", "/nsm/client/save", "OK"}, {"/nsm/client/is_clean"}});
    EXPECT_EQ(processorFrom(file)->getCurrentProgram(), 9);

    kill(app.pid, SIGTERM);
    const auto status = app.exitWithin(5000);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// The session's client ID names the JACK client: the device opens again under it.
TEST_F(SessionFixture, TheJackClientTakesTheClientIdTheSessionGives)
{
    JackServer jack;
    if (!jack.start())
        GTEST_SKIP() << "jackd (Debian's jackd2) could not start a dummy server";
    // JACK as the user chose it in the device settings.
    const auto settings = folder.getChildFile("home/.config/ZevarAver FM.settings");
    ASSERT_TRUE(settings.getParentDirectory().createDirectory());
    ASSERT_TRUE(settings.replaceWithText(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"audioSetup\">\n"
        "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"ZevarAver FM\" audioInputDeviceName=\"\"/>\n"
        "  </VALUE>\n</PROPERTIES>\n"));
    SessionServer server;
    StandaloneProcess app(folder.getChildFile("home"), server.url(), false,
                          {"JACK_DEFAULT_SERVER=" + jack.name.toStdString(), "JACK_NO_AUDIO_RESERVATION=1"});
    acceptAnnounce(server, app.pid);
    const auto portsWithin = [&](const juce::String& port, bool present)
    {
        juce::String ports;
        for (int i = 0; i < 100; ++i)
        {
            ports = jackPorts(jack.name);
            if (ports.contains(port) == present)
                break;
            juce::Thread::sleep(100);
        }
        return ports;
    };
    EXPECT_TRUE(portsWithin("ZevarAver FM:out_1", true).contains("ZevarAver FM:out_1"));

    server.send(juce::OSCMessage("/nsm/client/open", folder.getChildFile("ZevarAver FM.nJCK").getFullPathName(),
                                 juce::String("ZevarAver FM"), juce::String("ZevarAver_FM.nJCK")));
    expectMessages(server, {{"/reply", "/nsm/client/open", "OK"}, {"/nsm/client/is_clean"}});
    const auto ports = portsWithin("ZevarAver_FM.nJCK:out_2", true);
    EXPECT_TRUE(ports.contains("ZevarAver_FM.nJCK:out_1") && ports.contains("ZevarAver_FM.nJCK:out_2")) << ports;
    EXPECT_FALSE(ports.contains("ZevarAver FM:")) << ports;

    kill(app.pid, SIGTERM);
    const auto status = app.exitWithin(5000);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    // The session's name was for the session: the user's device settings do not keep it.
    EXPECT_TRUE(settings.loadFileAsString().contains("deviceType=\"JACK\""));
    EXPECT_FALSE(settings.loadFileAsString().contains("nJCK")) << settings.loadFileAsString();
}

// Without NSM_URL nothing of this: no announce, and SIGTERM ends the process as it always did.
TEST_F(SessionFixture, WithoutASessionManagerNothingChanges)
{
    SessionServer server;
    StandaloneProcess app(folder.getChildFile("home"), {});
    EXPECT_FALSE(server.next(3000).has_value());
    kill(app.pid, SIGTERM);
    const auto status = app.exitWithin(5000);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "wait status " << *status;
}

// The window of a managed application: no state files offered, the session's name in the title, and
// the JACK client named by the session (in this process, with the real client and a real socket).
TEST_F(SessionFixture, TheManagedWindowOffersNoStateFilesAndShowsTheSessionName)
{
    SessionServer server;
    ASSERT_EQ(setenv("NSM_URL", server.url().toRawUTF8(), 1), 0);
    standalone::Application app(settingsOptions());
    app.quitNow = [] {};
    app.initialise({});
    unsetenv("NSM_URL");
    ASSERT_NE(app.session, nullptr);
    auto& window = *app.mainWindow;

    const auto stateItems = [&]
    {
        juce::StringArray texts;
        for (int menu = 0; menu < window.getMenuBarNames().size(); ++menu)
        {
            const auto popup = window.getMenuForIndex(menu, {});
            for (juce::PopupMenu::MenuItemIterator it(popup); it.next();)
                if (it.getItem().text.contains("state"))
                    texts.add(it.getItem().text);
        }
        return texts;
    };
    // Until the manager has answered, the application is still the user's own.
    EXPECT_EQ(stateItems().size(), 3);

    acceptAnnounce(server, getpid(), juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFileName());
    ASSERT_TRUE(gui_testing::runMessagesUntil([&] { return window.stateKeptBySession(); }));
    EXPECT_EQ(stateItems(), juce::StringArray());
    EXPECT_EQ(window.getName(), "ZevarAver FM");

    server.send(juce::OSCMessage("/nsm/client/open", folder.getChildFile("ZevarAver FM.nQRS").getFullPathName(),
                                 juce::String("Lead"), juce::String("ZevarAver_FM.nQRS")));
    ASSERT_TRUE(gui_testing::runMessagesUntil([&] { return app.session->isOpen(); }));
    EXPECT_EQ(window.getName(), "ZevarAver FM - Lead");
    EXPECT_EQ(juce::SystemStats::getEnvironmentVariable("ZEVARAVER_JACK_CLIENT", {}), "ZevarAver_FM.nQRS");
    EXPECT_EQ(app.session->sessionStateFile(), folder.getChildFile("ZevarAver FM.nQRS.state"));

    // Quitting in a session leaves the user's settings without the session's sound.
    app.systemRequestedQuit();
    app.shutdown();
    unsetenv("ZEVARAVER_JACK_CLIENT");
    juce::PropertiesFile settings(settingsOptions().getDefaultFile(), settingsOptions());
    EXPECT_FALSE(settings.containsKey("filterState"));
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Started as the framework's applications are, so its X11 code sets itself up as it does there.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI juce;
    retro::BootScreen::alreadyShown = true;
    return RUN_ALL_TESTS();
}
