/*
 * Exercises replacing files on a real file system, either from one buffer with files::replace,
 * piece by piece through files::Replacement, or several at once with files::commitAll. New bytes
 * gather in a temporary file beside the target and take the target's name only on commit, so the
 * tests look at the target's contents and at what is left in its folder. Failures come from a
 * missing folder and from the disk that FullDisk provides. Folders made by freshFolder are emptied
 * by hand first, because rmdir refuses one that still holds a file.
 */
#include "FullDisk.h"
#include "files/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/stat.h>

namespace
{
std::string freshFolder()
{
    // mkdtemp overwrites the X characters in place, so this must be a writable array; the returned
    // pointer leads into it, and the conversion to std::string copies the path before the array
    // goes.
    char pattern[] = "/tmp/zevaraver-files-XXXXXX";
    return mkdtemp(pattern);
}

std::string read(const std::string& path)
{
    return FullDisk::contentsOf(path);
}
} // namespace

TEST(Files, AWholeFileReplacesTheOldOneAndKeepsItsPermissions)
{
    const auto folder = freshFolder();
    const auto target = folder + "/sound.tfi";
    // The unnamed stream closes at the end of this statement, so "old" is in the file before its
    // mode changes.
    std::ofstream(target) << "old";
    chmod(target.c_str(), 0640);

    EXPECT_EQ(files::replace(target, std::vector<uint8_t>{'n', 'e', 'w'}), "");
    EXPECT_EQ(read(target), "new");
    struct stat info = {};
    stat(target.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    std::remove(target.c_str());
    EXPECT_EQ(files::replace(folder + "/new.tfi", "x", 1), "") << "a file that did not exist";
    EXPECT_EQ(read(folder + "/new.tfi"), "x");
    std::remove((folder + "/new.tfi").c_str());
    rmdir(folder.c_str());
}

TEST(Files, SeekingBackRewritesAHeader)
{
    const auto folder = freshFolder();
    const auto target = folder + "/out.wav";
    {
        files::Replacement file(target);
        ASSERT_TRUE(file.write("....body", 8));
        ASSERT_TRUE(file.seek(0));
        ASSERT_TRUE(file.write("HEAD", 4));
        // The position follows the seek, 0 + 4, although 8 bytes were written; the commit must
        // still keep the "body" beyond it.
        EXPECT_EQ(file.position(), 4u);
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(read(target), "HEADbody");
    std::remove(target.c_str());
    rmdir(folder.c_str());
}

TEST(Files, AnUncommittedFileLeavesNothingBehind)
{
    const auto folder = freshFolder();
    std::string temporary;
    {
        files::Replacement file(folder + "/out.vgm");
        file.write("abc", 3);
        // Copied while the object lives, because leaving the scope without a commit is what
        // removes the file.
        temporary = file.temporaryPath();
        EXPECT_EQ(temporary.rfind(folder + "/out.vgm.partial-", 0), 0u) << "beside its target";
    }
    EXPECT_NE(access(temporary.c_str(), F_OK), 0);
    EXPECT_NE(access((folder + "/out.vgm").c_str(), F_OK), 0);
    EXPECT_EQ(rmdir(folder.c_str()), 0) << "the folder is empty again";
}

TEST(Files, AFolderThatCannotBeWrittenIsOneLine)
{
    const auto error = files::replace("/nonexistent-folder/x.tfi", "x", 1);
    EXPECT_EQ(error, "cannot write '/nonexistent-folder/x.tfi': No such file or directory");
}

TEST(Files, AFullDiskKeepsTheOldFileAndSaysSoInOneLine)
{
    FullDisk disk;
    SKIP_UNLESS_FULL_DISK(disk);
    const std::vector<uint8_t> larger(20000, 0x55);
    const auto before = disk.names();

    const auto error = files::replace(disk.oldFile(), larger);
    EXPECT_EQ(error, "cannot write '" + disk.oldFile() + "': No space left on device");
    EXPECT_EQ(read(disk.oldFile()), FullDisk::oldContents);
    EXPECT_EQ(disk.names(), before) << "no temporary file is left";

    // A small write may be taken into the cache and fail only at the flush; it fails all the same.
    EXPECT_NE(files::replace(disk.oldFile(), "y", 1), "");
    EXPECT_EQ(read(disk.oldFile()), FullDisk::oldContents);
}

TEST(Files, SeveralOutputsReplaceNothingWhenOneFails)
{
    FullDisk disk;
    SKIP_UNLESS_FULL_DISK(disk);
    const auto folder = freshFolder();
    const auto elsewhere = folder + "/song.vgm";
    std::ofstream(elsewhere) << "old log";

    {
        // Both objects end before the contents are checked, so clean-up by their destructors is
        // covered too. The results of write are ignored on purpose: commitAll has to report the
        // earlier failure.
        files::Replacement log(elsewhere);
        files::Replacement wav(disk.oldFile());
        log.write("new log", 7);
        const std::vector<uint8_t> larger(20000, 0x55);
        wav.write(larger.data(), larger.size());

        EXPECT_NE(files::commitAll({&log, &wav}), "");
    }
    EXPECT_EQ(read(elsewhere), "old log") << "the output that could be written is not moved in alone";
    EXPECT_EQ(read(disk.oldFile()), FullDisk::oldContents);

    std::remove(elsewhere.c_str());
    rmdir(folder.c_str());
}
