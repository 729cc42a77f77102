/*
 * Routes each patch read or write to the code for its format and holds the helpers those readers
 * and writers share. A read runs one format reader, which reports bad input by throwing through
 * fail or checked; the throw is caught in read and becomes the error text. Writing has no such
 * path, since clampTo forces values into range instead. The detune tables convert between the file
 * and chip codes.
 */
#include "patches/patches_internal.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace patches
{
namespace detail
{
void fail(std::string message)
{
    throw Failure{std::move(message)};
}

int checked(int value, int min, int max, const std::string& what)
{
    // Since fail does not return, reaching the final return proves that min <= value <= max.
    if (value > max)
        fail(what + " is " + std::to_string(value) + ", more than " + std::to_string(max));
    if (value < min)
        fail(what + " is " + std::to_string(value) + ", less than " + std::to_string(min));
    return value;
}

int clampTo(int value, int min, int max)
{
    return std::min(std::max(value, min), max);
}

std::string operatorLabel(size_t block)
{
    return "operator " + std::to_string(block + 1) + " ";
}

int chipDetune(int centred)
{
    // Indexed by the centred value: 1 means -2 and gives 6, the sign bit 4 plus magnitude 2.
    static constexpr int chip[7] = {7, 6, 5, 0, 1, 2, 3};
    return chip[clampTo(centred, 0, 6)];
}

int centredDetune(int chip)
{
    static constexpr int centred[8] = {3, 4, 5, 6, 3, 2, 1, 0};
    // Clamping comes before the lookup, so an out-of-range dt in a caller's patch cannot index
    // past the table: 9 is taken as 7 and gives 0.
    return centred[clampTo(chip, 0, 7)];
}
} // namespace detail

// The initialisers are positional, so reordering the members of Fields would silently shift these
// flags.
Fields fieldsOf(Format format)
{
    //                 name   ams    pms    lfo    am     ssg
    switch (format)
    {
        case Format::tfi:
            return {false, false, false, false, false, true};
        case Format::vgi:
            return {false, true, true, false, true, true};
        case Format::dmp:
            return {false, true, true, false, true, true};
        case Format::y12:
            return {false, false, false, false, true, true};
        case Format::opm:
            return {true, true, true, false, true, false};
        case Format::opni:
            return {true, true, true, false, true, true};
    }
    return {false, false, false, false, false, false};
}

const char* extensionOf(Format format)
{
    switch (format)
    {
        case Format::tfi:
            return "tfi";
        case Format::vgi:
            return "vgi";
        case Format::dmp:
            return "dmp";
        case Format::y12:
            return "y12";
        case Format::opm:
            return "opm";
        case Format::opni:
            return "opni";
    }
    return "";
}

std::optional<Format> formatFromExtension(std::string ext)
{
    // Only one leading dot is dropped, so "..tfi" matches nothing.
    if (!ext.empty() && ext.front() == '.')
        ext.erase(0, 1);
    // std::tolower is undefined for negative values other than EOF, which a plain char can hold,
    // hence the cast to unsigned char.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    // A new format must be added to this list as well as to the switches, or its extension is
    // never recognised.
    for (const auto format : {Format::tfi, Format::vgi, Format::dmp, Format::y12, Format::opm, Format::opni})
        if (ext == extensionOf(format))
            return format;
    return std::nullopt;
}

ReadResult read(Format format, const uint8_t* data, size_t size)
{
    // A null pointer counts as an empty file, whatever size was passed.
    if (data == nullptr)
        size = 0;
    ReadResult result;
    try
    {
        switch (format)
        {
            case Format::tfi:
                result.voices.push_back(detail::readTfi(data, size));
                break;
            case Format::vgi:
                result.voices.push_back(detail::readVgi(data, size));
                break;
            case Format::dmp:
                result.voices.push_back(detail::readDmp(data, size));
                break;
            case Format::y12:
                result.voices.push_back(detail::readY12(data, size));
                break;
            case Format::opm:
                result.voices = detail::readOpm(data, size);
                break;
            case Format::opni:
                result.voices.push_back(detail::readOpni(data, size, result.warnings));
                break;
        }
    }
    catch (const detail::Failure& failure)
    {
        // A reader may have added warnings before it threw, so both lists are emptied and a failed
        // read carries only its error. Other exceptions, such as std::bad_alloc, pass through to
        // the caller.
        result.voices.clear();
        result.warnings.clear();
        result.error = failure.message;
    }
    return result;
}

std::vector<uint8_t> write(Format format, const Patch& patch)
{
    switch (format)
    {
        case Format::tfi:
            return detail::writeTfi(patch);
        case Format::vgi:
            return detail::writeVgi(patch);
        case Format::dmp:
            return detail::writeDmp(patch);
        case Format::y12:
            return detail::writeY12(patch);
        case Format::opm:
            return detail::writeOpm(patch);
        case Format::opni:
            return detail::writeOpni(patch);
    }
    // Reached only by a value outside the enumerators.
    return {};
}
} // namespace patches
