#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// A really full file system: a small tmpfs mounted for the test and filled to the last byte, with one
// file of old contents on it. Mounting needs root; without it the test is skipped with a message.
class FullDisk
{
public:
    static constexpr const char* oldContents = "the user's file, as it was before";

    explicit FullDisk(std::string oldFileName = "old.bin")
        : oldName(std::move(oldFileName))
    {
        char pattern[] = "/tmp/zevaraver-full-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        root = pattern;
        if (geteuid() != 0 || mount("tmpfs", root.c_str(), "tmpfs", 0, "size=64k,nr_inodes=64") != 0)
        {
            reason = "needs root to mount a small tmpfs (" + std::string(strerror(errno)) + ")";
            rmdir(root.c_str());
            root.clear();
            return;
        }
        mounted = true;
        std::ofstream(oldFile(), std::ios::binary) << oldContents;
        // Fill what is left, byte by byte at the end, so not one more byte fits.
        FILE* filler = std::fopen(path("filler").c_str(), "wb");
        std::vector<char> block(4096, 'x');
        std::setvbuf(filler, nullptr, _IONBF, 0);
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size())
        {
        }
        while (std::fwrite(block.data(), 1, 1, filler) == 1)
        {
        }
        std::fclose(filler);
    }

    ~FullDisk()
    {
        if (mounted)
            umount2(root.c_str(), MNT_DETACH);
        if (!root.empty())
            rmdir(root.c_str());
    }

    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool ready() const { return mounted; }
    const std::string& whyNot() const { return reason; }
    std::string path(const std::string& name) const { return root + "/" + name; }
    std::string oldFile() const { return path(oldName); }

    static std::string contentsOf(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The names in the folder: a failed write leaves no temporary file behind.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        if (DIR* dir = opendir(root.c_str()))
        {
            while (auto* entry = readdir(dir))
                if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                    found.emplace_back(entry->d_name);
            closedir(dir);
        }
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    std::string oldName, root, reason;
    bool mounted = false;
};

#define SKIP_UNLESS_FULL_DISK(disk)                                                                                    \
    if (!(disk).ready())                                                                                               \
    GTEST_SKIP() << "a full file system " << (disk).whyNot()
