#include "../midifile/SmfBuilder.h"
#include "wav/wav.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The standalone application as a studio script starts it: its command line, and JACK as the audio
// device, with a JACK server of the test's own (Debian's jackd2, the dummy driver, a private name).

namespace
{
namespace fs = std::filesystem;

std::string uniqueName(const char* prefix)
{
    std::random_device random;
    return std::string(prefix) + std::to_string(random()) + "-" + std::to_string(::getpid());
}

std::string shellQuoted(const std::string& text)
{
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A home of the test's own, so the user's settings are never read or written; no display, so the
// application runs without a window.
struct Home
{
    fs::path path = fs::temp_directory_path() / uniqueName("zevaraver-desktop-");
    Home() { fs::create_directories(path); }
    ~Home() { fs::remove_all(path); }

    std::string environment(const std::string& jackServer) const
    {
        return "env -u DISPLAY HOME=" + shellQuoted(path) + " XDG_CONFIG_HOME=" + shellQuoted(path / ".config") +
               " JACK_DEFAULT_SERVER=" + jackServer + " JACK_NO_AUDIO_RESERVATION=1 ";
    }
};

struct Run
{
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

// Runs the standalone to its end, or stops it with SIGKILL after `seconds`.
Run standalone(const std::string& arguments, const Home& home, const std::string& jackServer = "none", int seconds = 0)
{
    const auto log = home.path / "run.log";
    std::string command = home.environment(jackServer) + shellQuoted(ZEVARAVER_STANDALONE_PATH) + " " + arguments +
                          " >" + shellQuoted(log) + " 2>&1";
    if (seconds > 0)
        command = "timeout -s KILL " + std::to_string(seconds) + " " + command;
    Run run;
    const int status = std::system(("bash -c " + shellQuoted(command)).c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = readFile(log);
    return run;
}

std::string jackPorts(const std::string& server)
{
    std::string ports;
    if (FILE* lsp = ::popen(("JACK_DEFAULT_SERVER=" + server + " jack_lsp 2>/dev/null").c_str(), "r"))
    {
        char line[512];
        while (std::fgets(line, sizeof line, lsp) != nullptr)
            ports += line;
        ::pclose(lsp);
    }
    return ports;
}

pid_t startProcess(const std::string& command)
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::execl("/bin/bash", "bash", "-c", ("exec " + command).c_str(), nullptr);
        ::_exit(127);
    }
    return pid;
}

// SIGTERM first, so a JACK client can close itself: a server left with killed clients may not
// clean up its shared memory when it stops, and JACK allows only a few servers' worth of it.
void stopProcess(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i)
    {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

std::vector<float> readMono(const fs::path& path)
{
    const auto text = readFile(path);
    const auto read = wav::read(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 60.0);
    EXPECT_TRUE(read.ok) << read.error;
    return read.audio.mono;
}

// Where a note starts after at least `quiet` samples of silence (a note sounding from the first
// sample is not one: its start is not heard), and has 4000 samples to be heard in.
std::vector<size_t> onsets(const std::vector<float>& samples, float threshold = 0.01f, size_t quiet = 2000)
{
    std::vector<size_t> found;
    size_t silent = quiet == 1 ? 1 : 0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        if (std::abs(samples[i]) > threshold)
        {
            if (silent >= quiet && i + 4000 <= samples.size())
                found.push_back(i);
            silent = 0;
        }
        else
            ++silent;
    }
    return found;
}

// How alike two stretches of sound are at their best alignment within a few samples: 1 for the same
// wave, near 0 for unrelated ones (another pitch).
double likeness(const std::vector<float>& a, size_t fromA, const std::vector<float>& b, size_t fromB, size_t length)
{
    double best = 0.0;
    for (int lag = -8; lag <= 8; ++lag)
    {
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (size_t i = 0; i < length; ++i)
        {
            const auto j = static_cast<std::ptrdiff_t>(fromB + i) + lag;
            if (fromA + i >= a.size() || j < 0 || static_cast<size_t>(j) >= b.size())
                break;
            ab += static_cast<double>(a[fromA + i]) * b[(size_t)j];
            aa += static_cast<double>(a[fromA + i]) * a[fromA + i];
            bb += static_cast<double>(b[(size_t)j]) * b[(size_t)j];
        }
        if (aa > 0.0 && bb > 0.0)
            best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

// jackd with the dummy driver under a private name, for the length of a test.
struct JackServer
{
    static constexpr int period = 1024; // frames a cycle; long, so a busy machine drops fewer cycles
    std::string name = uniqueName("zevaraver-test-");
    pid_t pid = -1;

    bool start()
    {
        pid = ::fork();
        if (pid == 0)
        {
            ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
            ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            ::execlp("jackd", "jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p",
                     std::to_string(period).c_str(), nullptr);
            ::_exit(127);
        }
        for (int i = 0; i < 400; ++i) // a busy machine can take seconds
        {
            if (jackPorts(name).find("system:") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    ~JackServer()
    {
        if (pid > 0)
        {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};
// The ports of the server once `port` is among them, waiting up to ten seconds.
std::string waitForPort(const JackServer& server, const std::string& port)
{
    std::string ports = jackPorts(server.name);
    for (int i = 0; i < 100 && ports.find(port) == std::string::npos; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ports = jackPorts(server.name);
    }
    return ports;
}

// A test that needs a dummy JACK server of its own.
struct OnJack : testing::Test
{
    JackServer server;

    void SetUp() override
    {
        if (!fs::exists("/usr/bin/jackd"))
            GTEST_SKIP() << "no jackd (Debian's jackd2)";
        ASSERT_TRUE(server.start()) << "jackd could not start a dummy server";
    }
};
} // namespace

TEST(CommandLine, HelpListsTheOptionsAndABadOneSaysWhy)
{
    const Home home;
    const auto help = standalone("--help", home);
    EXPECT_EQ(help.exitCode, 0) << help.output;
    for (const char* option : {"--jack", "--alsa", "--midi-in NAME", "--state FILE", "--help"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option << "\n" << help.output;

    for (const char* bad : {"--bogus", "--state", "--jack --alsa"})
    {
        const auto run = standalone(bad, home);
        EXPECT_EQ(run.exitCode, 2) << bad << "\n" << run.output;
        EXPECT_EQ(run.output.rfind("zevaraver-fm: ", 0), 0u) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    }
}

// JACK chosen where no server answers: the message, and the application keeps running (the test
// stops it after two seconds; a crash would end it sooner).
TEST(CommandLine, JackWithoutAServerSaysSoAndRunsOn)
{
    const Home home;
    const auto run = standalone("--jack", home, uniqueName("zevaraver-no-server-"), 2);
    EXPECT_EQ(run.exitCode, 128 + SIGKILL) << "it should still have been running:\n" << run.output;
    EXPECT_NE(run.output.find("JACK: no server is running"), std::string::npos) << run.output;
}

// On a running server the standalone is a client named after itself, with out_1 and out_2.
TEST_F(OnJack, TheApplicationIsAClientWithTwoOutputs)
{
    const Home home;
    const pid_t app = startProcess(home.environment(server.name) + shellQuoted(ZEVARAVER_STANDALONE_PATH) +
                                   " --jack >" + shellQuoted(home.path / "run.log") + " 2>&1");
    const auto ports = waitForPort(server, "ZevarAver FM:out_2");
    EXPECT_NE(ports.find("ZevarAver FM:out_1"), std::string::npos) << ports;
    EXPECT_NE(ports.find("ZevarAver FM:out_2"), std::string::npos) << ports;
    EXPECT_EQ(::waitpid(app, nullptr, WNOHANG), 0) << "the application ended:\n" << readFile(home.path / "run.log");
    stopProcess(app);
}

// Notes sent to the standalone's JACK MIDI input by Debian's jack_midiseq, recorded from its outputs
// by jack_rec: they sound at the pitch zevaraver-render gives the same note, and each starts where
// its MIDI event is, to a few samples (the chip's envelope clock), not a block of 256 later or
// earlier as a MIDI input read once a block would have it.
TEST_F(OnJack, NotesFromJackMidiPlayAtTheirFramesAndPitch)
{
    const Home home;
    const auto jackEnvironment = "env JACK_DEFAULT_SERVER=" + server.name + " ";
    const pid_t app = startProcess(home.environment(server.name) + shellQuoted(ZEVARAVER_STANDALONE_PATH) +
                                   " --jack >" + shellQuoted(home.path / "app.log") + " 2>&1");
    ASSERT_NE(waitForPort(server, "ZevarAver FM:midi_in").find("ZevarAver FM:midi_in"), std::string::npos)
        << readFile(home.path / "app.log");

    // A second, looped: A4 at 0 and A5 at 24000 samples, each 12000 long.
    const pid_t sequencer = startProcess(jackEnvironment + "jack_midiseq zevaraver-seq 48000 0 69 12000 24000 81 12000 "
                                                           ">/dev/null 2>&1");
    waitForPort(server, "zevaraver-seq:out");
    ASSERT_EQ(std::system((jackEnvironment + "jack_connect zevaraver-seq:out 'ZevarAver FM:midi_in'").c_str()), 0);
    const auto recording = home.path / "recording.wav";
    ASSERT_EQ(std::system((jackEnvironment + "timeout 20 jack_rec -f " + shellQuoted(recording) +
                           " -d 3 'ZevarAver FM:out_1' 'ZevarAver FM:out_2' >/dev/null 2>&1")
                              .c_str()),
              0);
    stopProcess(sequencer);
    EXPECT_EQ(::waitpid(app, nullptr, WNOHANG), 0) << "the application ended:\n" << readFile(home.path / "app.log");
    stopProcess(app);

    const auto heard = readMono(recording);
    const auto starts = onsets(heard);
    ASSERT_GE(starts.size(), 4u) << "notes heard in 3 s";
    // A busy machine may drop whole cycles from the recording; within its cycle each note starts
    // where its event is: 24000 frames after the other, less whole cycles, to a few samples.
    for (size_t i = 1; i < starts.size(); ++i)
    {
        const auto apart = static_cast<long>(starts[i] - starts[i - 1]);
        const long offCycle = ((apart - 24000) % JackServer::period + JackServer::period) % JackServer::period;
        EXPECT_LE(std::min(offCycle, JackServer::period - offCycle), 6) << "note " << i << ": " << apart << " apart";
        EXPECT_LE(std::abs(apart - 24000), 4 * JackServer::period) << "note " << i;
    }

    // zevaraver-render of A4 and A5, as the sequence plays them.
    smf::Track track;
    track.event(0, {0x90, 69, 100})
        .event(240, {0x80, 69, 0})
        .event(240, {0x90, 81, 100})
        .event(240, {0x80, 81, 0})
        .end();
    const auto midi = home.path / "notes.mid";
    {
        const auto bytes = smf::file(0, 480, {track}); // 120 bpm: 240 ticks are 0.25 s, 12000 samples
        std::ofstream(midi, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const auto rendered = home.path / "rendered.wav";
    ASSERT_EQ(std::system((shellQuoted(ZEVARAVER_RENDER_PATH) + " --rate 48000 " + shellQuoted(midi) + " " +
                           shellQuoted(rendered) + " >/dev/null 2>&1")
                              .c_str()),
              0);
    const auto expected = readMono(rendered);
    const auto expectedStarts = onsets(expected, 0.01f, 1);
    ASSERT_FALSE(expectedStarts.empty());
    // Each heard note is the rendered A4 or A5 (they alternate; the first heard may be either).
    int a4 = 0, a5 = 0;
    for (size_t i = 0; i < starts.size(); ++i)
    {
        const double asA4 = likeness(heard, starts[i], expected, expectedStarts[0], 4000);
        const double asA5 = likeness(heard, starts[i], expected, expectedStarts[0] + 24000, 4000);
        EXPECT_GT(std::max(asA4, asA5), 0.9) << "note " << i << ": like A4 " << asA4 << ", like A5 " << asA5;
        (asA4 > asA5 ? a4 : a5) += 1;
    }
    EXPECT_GE(a4, 1);
    EXPECT_GE(a5, 1);
}

// JACK chosen in the settings dialog is kept with the other device settings: a settings file that
// says so opens JACK at the next start, with no option given.
TEST_F(OnJack, ASavedChoiceOfJackIsOpenedAtStart)
{
    const Home home;
    fs::create_directories(home.path / ".config");
    std::ofstream(home.path / ".config" / "ZevarAver FM.settings")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"audioSetup\">\n"
           "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"ZevarAver FM\" audioInputDeviceName=\"\"/>\n"
           "  </VALUE>\n</PROPERTIES>\n";
    const pid_t app = startProcess(home.environment(server.name) + shellQuoted(ZEVARAVER_STANDALONE_PATH) + " >" +
                                   shellQuoted(home.path / "app.log") + " 2>&1");
    const auto ports = waitForPort(server, "ZevarAver FM:midi_in");
    EXPECT_NE(ports.find("ZevarAver FM:out_1"), std::string::npos) << ports << readFile(home.path / "app.log");
    EXPECT_NE(ports.find("ZevarAver FM:midi_in"), std::string::npos) << ports;
    stopProcess(app);
}
