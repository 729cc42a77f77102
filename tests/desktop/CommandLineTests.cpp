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
    std::string command = home.environment(jackServer) + shellQuoted(ZEVARAVER_STANDALONE_PATH) + " " + arguments + " >" +
                          shellQuoted(log) + " 2>&1";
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

// jackd with the dummy driver under a private name, for the length of a test.
struct JackServer
{
    std::string name = uniqueName("zevaraver-test-");
    pid_t pid = -1;

    bool start()
    {
        if (!fs::exists("/usr/bin/jackd"))
            return false;
        pid = ::fork();
        if (pid == 0)
        {
            ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
            ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            ::execlp("jackd", "jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256", nullptr);
            ::_exit(127);
        }
        for (int i = 0; i < 100; ++i)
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
TEST(CommandLine, OnJackItIsAClientWithTwoOutputs)
{
    JackServer server;
    if (!server.start())
        GTEST_SKIP() << "jackd (Debian's jackd2) could not start a dummy server";
    const Home home;
    const pid_t app = ::fork();
    if (app == 0)
    {
        const auto command = "exec " + home.environment(server.name) + shellQuoted(ZEVARAVER_STANDALONE_PATH) + " --jack >" +
                             shellQuoted(home.path / "run.log") + " 2>&1";
        ::execl("/bin/bash", "bash", "-c", command.c_str(), nullptr);
        ::_exit(127);
    }
    std::string ports;
    for (int i = 0; i < 100 && ports.find("ZevarAver FM:out_2") == std::string::npos; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ports = jackPorts(server.name);
    }
    EXPECT_NE(ports.find("ZevarAver FM:out_1"), std::string::npos) << ports;
    EXPECT_NE(ports.find("ZevarAver FM:out_2"), std::string::npos) << ports;
    EXPECT_EQ(::waitpid(app, nullptr, WNOHANG), 0) << "the application ended:\n" << readFile(home.path / "run.log");
    ::kill(app, SIGKILL);
    ::waitpid(app, nullptr, 0);
}
