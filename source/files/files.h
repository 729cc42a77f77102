#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writing a file so that a failure never costs the user the file that was there: the bytes go to a
// temporary file beside the target, every write, the flush to disk and the close are checked, and
// only then is the temporary renamed over the target. Errors are one line naming the file.
namespace files
{
class Replacement
{
public:
    // Creates the temporary file beside `target`; error() says why when that fails.
    explicit Replacement(std::string target);
    // Removes the temporary file unless it was committed.
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Each returns false once anything has failed; the first failure is kept in error().
    bool write(const void* data, size_t size);
    bool seek(uint64_t position);
    uint64_t position() const { return offset; }
    // Flushes to disk and closes: the bytes are safe, the target not yet replaced.
    bool finish();
    // Finishes if needed, then renames over the target.
    bool commit();

    bool failed() const { return !problem.empty(); }
    const std::string& error() const { return problem; }
    const std::string& target() const { return targetPath; }
    const std::string& temporaryPath() const { return temporary; }

private:
    bool fail(const char* what, int code);

    std::string targetPath, temporary, problem;
    int descriptor = -1;
    uint64_t offset = 0;
    bool committed = false;
};

// The whole file at once. Empty on success, else the one-line reason; the old file is then intact.
std::string replace(const std::string& target, const void* data, size_t size);
std::string replace(const std::string& target, const std::vector<uint8_t>& bytes);

// Several outputs of one piece of work: every one is finished before any target is replaced, so a
// failure leaves all the old files as they were. Empty on success, else the first reason.
std::string commitAll(const std::vector<Replacement*>& outputs);
} // namespace files
