#pragma once

// Shared by the format readers and writers; not part of the library's interface.

#include "patches/patches.h"

#include <array>
#include <string>

namespace patches::detail
{
// Thrown by a reader with its one-line reason; read() turns it into ReadResult::error.
struct Failure
{
    std::string message;
};

[[noreturn]] void fail(std::string message);

// value itself when it lies in min..max, else a Failure "<what> is <value>, more than <max>".
int checked(int value, int min, int max, const std::string& what);
inline int checked(int value, int max, const std::string& what)
{
    return checked(value, 0, max, what);
}

int clampTo(int value, int min, int max);

// Block k of a register-order file holds register offset 4k: S1, S3, S2, S4. This table is the one
// place that order lives; it is its own inverse.
constexpr std::array<size_t, 4> logicalOfBlock{0, 2, 1, 3};

// "operator 2 " for block 1: messages number the blocks as the file stores them.
std::string operatorLabel(size_t block);

// Centred detune (0..6 meaning -3..+3) to the chip's sign-magnitude code and back. Chip 4 ("-0")
// has no centred form of its own, so it is written as 3 and reads back as chip 0.
int chipDetune(int centred);
int centredDetune(int chip);

// An SSG-EG nibble whose enable bit (3) is clear is off, whatever its shape bits: 0.
inline int ssgFromNibble(int nibble)
{
    return (nibble & 8) != 0 ? nibble : 0;
}
// What a writer stores: the patch's value when it is a valid register value, else off.
inline int ssgToStore(int ssg)
{
    return ssg >= 8 && ssg <= 15 ? ssg : 0;
}

Patch readTfi(const uint8_t* data, size_t size);
Patch readVgi(const uint8_t* data, size_t size);
Patch readDmp(const uint8_t* data, size_t size);
Patch readY12(const uint8_t* data, size_t size);
Patch readOpni(const uint8_t* data, size_t size, std::vector<std::string>& warnings);
std::vector<Patch> readOpm(const uint8_t* data, size_t size);

std::vector<uint8_t> writeTfi(const Patch&);
std::vector<uint8_t> writeVgi(const Patch&);
std::vector<uint8_t> writeDmp(const Patch&);
std::vector<uint8_t> writeY12(const Patch&);
std::vector<uint8_t> writeOpni(const Patch&);
std::vector<uint8_t> writeOpm(const Patch&);
} // namespace patches::detail
