#pragma once

// Shared by the libFuzzer harnesses: a check that libFuzzer records as a finding, and the seed corpus
// each harness writes from the project's own writers and test builders ("--write-seeds DIR").

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// libFuzzer's entry points, which every harness defines.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzzing
{
using Bytes = std::vector<uint8_t>;

// abort() is a deadly signal to libFuzzer: it saves the input and the run fails.
[[noreturn]] inline void fail(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}

// "--write-seeds DIR" writes the seeds as DIR/seed-N and exits before libFuzzer reads its own flags;
// the seeds are only built when asked for.
template <typename MakeSeeds> void writeSeedsIfAsked(int argc, char** argv, MakeSeeds makeSeeds)
{
    if (argc != 3 || std::strcmp(argv[1], "--write-seeds") != 0)
        return;
    const std::filesystem::path dir(argv[2]);
    std::filesystem::create_directories(dir);
    const std::vector<Bytes> seeds = makeSeeds();
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        std::ofstream out(dir / ("seed-" + std::to_string(i)), std::ios::binary);
        out.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
        if (!out)
        {
            std::fprintf(stderr, "could not write seeds into %s\n", argv[2]);
            std::exit(1);
        }
    }
    std::printf("%zu seeds written into %s\n", seeds.size(), argv[2]);
    std::exit(0);
}

inline bool isOneLine(const std::string& message)
{
    return !message.empty() && message.find('\n') == std::string::npos && message.find('\r') == std::string::npos;
}
} // namespace fuzzing

#define FUZZ_CHECK(condition) ((condition) ? void() : fuzzing::fail(#condition, __FILE__, __LINE__))
