/*
 * Writes bytes to an exclusively created temporary beside the target, and renames it over the
 * target only after the flush and the close have succeeded. The order is constructor, write and
 * seek, finish, commit; commit runs finish itself when it is still due. The first error text
 * doubles as the failed state, so later steps refuse to go on, and the destructor unlinks a
 * temporary that was not committed.
 */
#include "files/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace files
{
namespace
{
std::string describe(int code)
{
    return code == 0 ? std::string("unknown error") : std::string(std::strerror(code));
}

std::string randomSuffix()
{
    // sizeof counts the terminating zero too, hence the minus one below: the index runs from 0 to
    // 35.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string suffix;
    for (int i = 0; i < 8; ++i)
        suffix += letters[device() % (sizeof(letters) - 1)];
    return suffix;
}
} // namespace

Replacement::Replacement(std::string target_)
    : targetPath(std::move(target_))
{
    // O_EXCL with a fresh name each try: never another program's file, and the umask gives the
    // permissions a new file would have.
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
    {
        temporary = targetPath + ".partial-" + randomSuffix();
        descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already taken is worth another try; a missing directory would fail the same
        // way under each name.
        if (descriptor < 0 && errno != EEXIST)
            break;
    }
    if (descriptor < 0)
    {
        const int code = errno;
        // An empty name tells the destructor that there is nothing to unlink.
        temporary.clear();
        fail("write", code);
        return;
    }

    // Replacing a file keeps its permissions.
    struct stat existing = {};
    if (::stat(targetPath.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        (void)::fchmod(descriptor, existing.st_mode & 07777);
}

Replacement::~Replacement()
{
    if (descriptor >= 0)
        ::close(descriptor);
    if (!committed && !temporary.empty())
        ::unlink(temporary.c_str());
}

// Keeps the first reason, so the EBADF of a later call cannot hide the real cause. The result is
// false so that callers can return it directly.
bool Replacement::fail(const char* what, int code)
{
    if (problem.empty())
        problem = std::string("cannot ") + what + " '" + targetPath + "': " + describe(code);
    return false;
}

bool Replacement::write(const void* data, size_t size)
{
    if (failed() || descriptor < 0)
        return fail("write", EBADF);
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        // The system may take fewer bytes than asked: after 4096 of 10000 the loop goes on with
        // the other 5904.
        const ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return fail("write", errno);
        }
        // Taken as a full disk, since trying again without progress could loop forever.
        if (written == 0)
            return fail("write", ENOSPC);
        bytes += written;
        size -= static_cast<size_t>(written);
        offset += static_cast<uint64_t>(written);
    }
    return true;
}

bool Replacement::seek(uint64_t position)
{
    if (failed() || descriptor < 0)
        return fail("write", EBADF);
    if (::lseek(descriptor, static_cast<off_t>(position), SEEK_SET) < 0)
        return fail("write", errno);
    offset = position;
    return true;
}

bool Replacement::finish()
{
    if (failed())
        return false;
    if (descriptor < 0)
        return true; // already finished
    // A full disk often shows only here: the file system may accept writes into its cache.
    if (::fsync(descriptor) != 0)
    {
        const int code = errno;
        ::close(descriptor);
        // Cleared so that the destructor does not close the number again, when it may already
        // belong to another file.
        descriptor = -1;
        return fail("write", code);
    }
    const int closed = ::close(descriptor);
    descriptor = -1;
    if (closed != 0)
        return fail("write", errno);
    return true;
}

bool Replacement::commit()
{
    if (committed)
        return true;
    if (!finish())
        return false;
    // Both names lie in one directory, so this is a single step within one file system. If it
    // fails, committed stays false and the destructor removes the temporary.
    if (::rename(temporary.c_str(), targetPath.c_str()) != 0)
        return fail("replace", errno);
    committed = true;
    return true;
}

std::string replace(const std::string& target, const void* data, size_t size)
{
    Replacement file(target);
    if (file.write(data, size))
        file.commit();
    return file.error();
}

std::string replace(const std::string& target, const std::vector<uint8_t>& bytes)
{
    return replace(target, bytes.data(), bytes.size());
}

std::string commitAll(const std::vector<Replacement*>& outputs)
{
    for (auto* output : outputs)
        if (!output->finish())
            return output->error();
    // The files are closed by now, so the finish inside commit returns at once and only the rename
    // is left.
    for (auto* output : outputs)
        if (!output->commit())
            return output->error();
    return {};
}
} // namespace files
