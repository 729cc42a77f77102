/*
 * Turns the bytes of a VGM file, gzipped or plain, into a checked Log, or into a single error
 * line. After read() has unwrapped any gzip layer, a Parser goes through header, tag and commands
 * in that order, because the later steps rely on the data start and end the header sets. The
 * command pass steps through the data with decode(), which the Cursor also uses at playback, so a
 * log accepted here decodes the same way there. That pass also sums the waits, collects the PCM
 * blocks into one bank and counts what will not be played. A misplaced tag or DAC reads past the
 * bank only add warnings.
 */
#include "vgm.h"
#include "vgm_internal.h"

#include <cstdio>

namespace vgm
{
namespace
{
// Also where the commands start when the header gives no data offset of its own.
constexpr size_t minimumHeader = 0x40;

// No zero padding, so 0x1C prints as "0x1C". The longest result, 0x and sixteen digits, fits the
// buffer with its terminator.
std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Padded to two digits, so command 5 prints as "0x05".
std::string byteHex(uint8_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// One decimal place: 66150 samples at 44100 a second print as "1.5".
std::string seconds(uint64_t samples)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(samples) / samplesPerSecond);
    return text;
}

// Operand bytes of the commands this reader skips; -1 for bytes that are no command.
int operandsOf(uint8_t command, uint32_t version);
} // namespace

namespace detail
{
// The VGM format's published command list. Second chips of 0x51..0x5F use 0xA1..0xAF.
std::string chipOf(uint8_t command)
{
    // Indexed by the low four bits of the command. Entry 0 is null and must never be reached,
    // since a std::string cannot be built from it; the range tests below start above 0x50 and
    // above 0xA0 for that reason.
    static const char* const opnFamily[16] = {nullptr,  "YM2413",  "YM2612", "YM2612", "YM2151", "YM2203",
                                              "YM2608", "YM2608",  "YM2610", "YM2610", "YM3812", "YM3526",
                                              "Y8950",  "YMZ280B", "YMF262", "YMF262"};
    static const char* const b0[16] = {"RF5C68",     "RF5C164",  "PWM",      "GameBoy DMG", "NES APU", "MultiPCM",
                                       "uPD7759",    "OKIM6258", "OKIM6295", "HuC6280",     "K053260", "Pokey",
                                       "WonderSwan", "SAA1099",  "ES5506",   "GA20"};
    static const char* const c0[9] = {"Sega PCM", "RF5C68",     "RF5C164", "MultiPCM", "QSound",
                                      "SCSP",     "WonderSwan", "VSU",     "X1-010"};
    static const char* const d0[7] = {"YMF278B", "YMF271", "K051649", "K054539", "C140", "ES5503", "ES5506"};

    if (command == 0x50 || command == 0x4F)
        return "PSG";
    if (command == 0x30 || command == 0x3F)
        return "second PSG";
    if (command == 0x31 || command == 0xA0)
        return "AY8910";
    if (command > 0x50 && command <= 0x5F)
        return opnFamily[command - 0x50];
    // The same table serves second chips: 0xA1 uses entry 1 and gives "second YM2413".
    if (command > 0xA0 && command <= 0xAF)
        return std::string("second ") + opnFamily[command - 0xA0];
    if (command >= 0xB0 && command <= 0xBF)
        return b0[command - 0xB0];
    // The upper bound must match the table's nine entries; 0xC9 and beyond fall through to the
    // reserved text.
    if (command >= 0xC0 && command <= 0xC8)
        return c0[command - 0xC0];
    if (command >= 0xD0 && command <= 0xD6)
        return d0[command - 0xD0];
    if (command == 0xE1)
        return "C352";
    if (command == 0x64)
        return "wait length override";
    if (command == 0x68)
        return "PCM RAM write";
    if (command >= 0x90 && command <= 0x95)
        return "DAC stream control";
    // Reached by commands whose length is known but whose chip has no name here, such as 0x32, so
    // every skipped command still gets a key to be counted under.
    return "reserved command " + byteHex(command);
}

// The caller must ensure pos < end: the command byte is read before any check, and the count of
// bytes left would wrap otherwise. Fields of other kinds keep their values from the previous call
// when the same Command is reused, so read only those that belong to out.kind.
bool decode(const uint8_t* data, size_t pos, size_t end, uint32_t version, Command& out, std::string& error)
{
    using Kind = Command::Kind;
    const uint8_t command = data[pos];
    // Bytes available after the command byte. Each branch compares its operand count with this
    // before it reads an operand, as the lambda below checks nothing.
    const size_t left = end - pos - 1;
    const auto operand = [&](size_t k) { return data[pos + 1 + k]; };
    const auto cutShort = [&]
    {
        error = "command " + byteHex(command) + " at offset " + hex(pos) + " is cut short by the end of the file";
        return false;
    };
    // Only the fields of the command's kind are set: this runs once for every command played.
    out.code = command;
    // The one-byte commands (0x62, 0x63, 0x66, 0x7n, 0x8n) rely on this and set no size of their
    // own.
    out.size = 1;

    if (command == 0x66)
        out.kind = Kind::end;
    else if (command == 0x52 || command == 0x53)
    {
        if (left < 2)
            return cutShort();
        out.kind = Kind::write;
        out.size = 3;
        out.port = uint8_t(command - 0x52);
        out.reg = operand(0);
        out.value = operand(1);
    }
    else if (command == 0x61)
    {
        if (left < 2)
            return cutShort();
        out.kind = Kind::wait;
        out.size = 3;
        // Low byte first: operands 0x10 0x27 wait 0x2710 = 10000 samples.
        out.samples = operand(0) | uint32_t(operand(1)) << 8;
    }
    else if (command == 0x62 || command == 0x63)
    {
        out.kind = Kind::wait;
        // One frame at 60 Hz (44100 / 60 = 735) or at 50 Hz (44100 / 50 = 882).
        out.samples = command == 0x62 ? 735 : 882;
    }
    else if (command >= 0x70 && command <= 0x7F)
    {
        out.kind = Kind::wait;
        // 0x70 waits 1 sample and 0x7F waits 16.
        out.samples = (command & 0x0Fu) + 1;
    }
    else if (command >= 0x80 && command <= 0x8F)
    {
        out.kind = Kind::dac;
        // Unlike 0x7n nothing is added: 0x80 waits 0 samples and 0x8F waits 15, so several DAC
        // bytes can share one sample.
        out.samples = command & 0x0Fu;
    }
    else if (command == 0xE0)
    {
        if (left < 4)
            return cutShort();
        out.kind = Kind::seek;
        out.size = 5;
        out.offset = get32(data + pos + 1);
    }
    else if (command == 0x67)
    {
        // The marker, the type and four size bytes must be there before any of them is read.
        if (left < 6)
            return cutShort();
        if (operand(0) != 0x66)
        {
            error = "data block at offset " + hex(pos) + " lacks its 0x66 marker";
            return false;
        }
        const uint32_t sizeField = get32(data + pos + 3);
        out.kind = Kind::block;
        out.type = operand(1);
        out.length = sizeField & 0x7FFFFFFF; // bit 31 marks a second chip's block
        // The two differ only when bit 31 was set: a size field of 0x80000010 gives length 0x10
        // and a second chip.
        out.secondChip = sizeField != out.length;
        // Subtracting from left, known to be at least 6 here, cannot wrap. A length beyond the
        // data is refused, so the caller can copy the block without checking again.
        if (out.length > left - 6)
        {
            error = "data block at offset " + hex(pos) + " of " + std::to_string(out.length) +
                    " bytes runs past the end of the file";
            return false;
        }
        out.size = 7 + size_t(out.length);
    }
    else
    {
        const int operands = command == 0xA2 || command == 0xA3 ? 2 : operandsOf(command, version);
        // Must come before the cast to size_t below, which would turn -1 into a huge count and
        // report an unknown command as cut short.
        if (operands < 0)
        {
            error = "unknown command " + byteHex(command) + " at offset " + hex(pos);
            return false;
        }
        if (left < size_t(operands))
            return cutShort();
        // Stream commands stay apart from the skipped ones because the Cursor may play them; whose
        // stream it is depends on earlier setup commands, which a single decode does not see.
        out.kind = command >= 0x90 && command <= 0x95 ? Kind::stream : Kind::skip;
        out.size = 1 + size_t(operands);
    }
    return true;
}
} // namespace detail

namespace
{
// Lengths are given for whole ranges, unnamed commands included, so decode() can step over a
// command it does not understand and stay aligned. Commands with their own branch in decode(),
// such as 0xE0, do not get here.
int operandsOf(uint8_t command, uint32_t version)
{
    if (command >= 0x30 && command <= 0x3F)
        return 1;
    // The length depends on the file's version: one operand up to 1.60, two from 1.61. A wrong
    // choice would misread every command after it.
    if (command >= 0x40 && command <= 0x4E)
        return version <= 0x160 ? 1 : 2;
    if (command == 0x4F || command == 0x50)
        return 1;
    if (command >= 0x51 && command <= 0x5F)
        return 2;
    if (command == 0x64)
        return 3;
    if (command == 0x68)
        return 11;
    if (command == 0x90 || command == 0x91 || command == 0x95)
        return 4;
    if (command == 0x92)
        return 5;
    if (command == 0x93)
        return 10;
    if (command == 0x94)
        return 1;
    if (command >= 0xA0 && command <= 0xBF)
        return 2;
    if (command >= 0xC0 && command <= 0xDF)
        return 3;
    if (command >= 0xE0)
        return 4;
    return -1;
}

// Good for one run(): the finished log is moved out of it. It keeps a pointer to the bytes and a
// reference to the limits, so both must outlive it.
class Parser
{
public:
    Parser(const uint8_t* data, size_t size, const Limits& limits)
        : data_(data)
        , size_(size)
        , limits_(limits)
    {
    }

    // Reads bytes the log may keep: its commands are taken out of them rather than copied.
    Parser(std::vector<uint8_t>&& bytes, const Limits& limits)
        : Parser(bytes.data(), bytes.size(), limits)
    {
        // Nothing is moved yet, as data_ points into this vector; commands() takes the buffer over
        // once it has finished reading through data_.
        owned_ = &bytes;
    }

    // The first step that fails has set error_ and stops the chain.
    ReadResult run()
    {
        if (!header() || !tag() || !commands())
            return {std::nullopt, error_};
        // Judged by the waits actually counted, not by the total the header states, so it has to
        // follow commands().
        if (log_.endSample > limits_.maxSamples)
            return {std::nullopt, "VGM: the log would be " + seconds(log_.endSample) +
                                      " s long, more than the limit of " + seconds(limits_.maxSamples) + " s"};
        return {std::move(log_), {}};
    }

private:
    // Returns false so that a check can report and leave in one statement.
    bool fail(std::string reason)
    {
        error_ = "VGM: " + std::move(reason);
        return false;
    }

    // Header bytes at or beyond the data start count as zero.
    uint32_t field(size_t offset) const { return offset + 4 <= dataStart_ ? detail::get32(data_ + offset) : 0; }
    uint8_t fieldByte(size_t offset) const { return offset < dataStart_ ? data_[offset] : 0; }

    bool header()
    {
        // With fewer than four bytes there is no signature to compare; such input gets the
        // cut-short error below instead.
        if (size_ >= 4 && std::string(reinterpret_cast<const char*>(data_), 4) != "Vgm ")
            return fail("not a VGM file (no \"Vgm \" at the start)");
        // From here on the fixed header fields can be read directly, and the subtraction from
        // size_ below cannot wrap.
        if (size_ < minimumHeader)
            return fail("header cut short: " + std::to_string(size_) + " bytes, a header takes 64");

        const uint32_t eofField = detail::get32(data_ + 0x04);
        if (eofField > size_ - 0x04)
            return fail("EOF offset " + hex(eofField) + " points past the end of the file (" + std::to_string(size_) +
                        " bytes)");
        // The offset counts from its own place at 0x04: a 100-byte file stores 96. Zero means the
        // whole file, and anything after end_ is ignored.
        end_ = eofField == 0 ? size_ : 0x04 + size_t(eofField);
        if (end_ < minimumHeader)
            return fail("EOF offset " + hex(eofField) + " points inside the header");

        log_.version = detail::get32(data_ + 0x08);
        if (log_.version < 0x100)
            return fail("version " + hex(log_.version) + " is older than 1.00");

        const uint32_t dataField = log_.version >= 0x150 ? detail::get32(data_ + 0x34) : 0;
        // Counted from 0x34, so a field of 0x0C gives 0x40. The sum is 64 bits wide so that a huge
        // field fails the range checks instead of wrapping round.
        const uint64_t dataStart = dataField == 0 ? 0x40 : 0x34 + uint64_t(dataField);
        if (dataStart > end_)
            return fail("data offset " + hex(dataField) + " points past the end of the file");
        if (dataStart < minimumHeader)
            return fail("data offset " + hex(dataField) + " points inside the header");
        // Must be set before the first call of field() or fieldByte(), which would return zero for
        // everything while it is still 0.
        dataStart_ = size_t(dataStart);

        // Files up to 1.01 have one clock field for the FM chips, at 0x10.
        const uint32_t clock = field(log_.version <= 0x101 ? 0x10 : 0x2C);
        // The top two bits are flags, not part of the clock: bit 30 marks two chips, and bit 31 a
        // YM3438, honoured from version 1.51 on.
        log_.clock = clock & 0x3FFFFFFF;
        log_.dualChip = (clock & 0x40000000) != 0;
        log_.ym3438 = log_.version >= 0x151 && (clock & 0x80000000) != 0;
        log_.totalSamples = field(0x18);

        if (const uint32_t loopField = field(0x1C); loopField != 0)
        {
            const uint64_t loop = 0x1C + uint64_t(loopField);
            // Only the range can be checked here. Whether the offset falls on the start of a
            // command shows once commands() has walked that far.
            if (loop < dataStart_ || loop >= end_)
                return fail("loop offset " + hex(loopField) + " points outside the commands");
            log_.hasLoop = true;
            loopPosition_ = size_t(loop);
            log_.loopSamples = field(0x20);
        }
        // Signed, so a byte of 0xFF means -1.
        if (log_.version >= 0x160)
            log_.loopBase = int8_t(fieldByte(0x7E));
        if (log_.version >= 0x151)
            log_.loopModifier = fieldByte(0x7F);
        return true;
    }

    // The tag is not needed to play the log: when it is not where the header says, the log plays
    // without it and a warning says so.
    bool tag()
    {
        const uint32_t gd3Field = field(0x14);
        if (gd3Field == 0)
            return true;
        // Returns true, so tag() succeeds with an empty tag and run() goes on to the commands.
        const auto without = [&](const std::string& what)
        {
            log_.warnings.push_back("VGM: " + what + "; played without the tag");
            return true;
        };
        const uint64_t start = 0x14 + uint64_t(gd3Field);
        // Twelve bytes of tag header (signature, version, length) must fit before any is read;
        // this also keeps the subtraction in the length check below from wrapping.
        if (start < dataStart_ || start + 12 > end_)
            return without("GD3 offset " + hex(gd3Field) + " points outside the file");
        const auto at = size_t(start);
        if (std::string(reinterpret_cast<const char*>(data_ + at), 4) != "Gd3 ")
            return without("no \"Gd3 \" tag at the GD3 offset " + hex(gd3Field));
        const uint32_t length = detail::get32(data_ + at + 8);
        if (length > end_ - at - 12)
            return without("the GD3 tag of " + std::to_string(length) + " bytes runs past the end of the file");

        size_t pos = at + 12;
        const size_t stop = pos + length;
        std::string strings[detail::gd3StringCount];
        // The strings have no index: each call moves pos past the one it read, so all must be read
        // in order to reach the last.
        for (auto& text : strings)
            text = detail::readUtf16(data_, pos, stop);
        log_.tag.title = strings[detail::gd3Title];
        log_.tag.date = strings[detail::gd3Date];
        const std::string& notes = strings[detail::gd3Notes];
        const std::string prefix = detail::soundPrefix;
        // Takes the rest of the first line: "Sound: Piano" followed by a newline and more text
        // gives "Piano". Without a line break the count is huge, and substr stops at the end of
        // the notes.
        if (notes.compare(0, prefix.size(), prefix) == 0)
            log_.tag.program = notes.substr(prefix.size(), notes.find_first_of("\r\n") - prefix.size());
        return true;
    }

    // Counts the commands of DAC streams that are not the first YM2612's (Cursor plays the others): a
    // stream is the YM2612's when set up for chip type 0x02 on port 0 or 1, reading data bank type 0x00.
    void countStream(const uint8_t* operands, uint8_t code)
    {
        // unset must stay 0, the value streamChip_ is initialised with.
        enum : uint8_t
        {
            unset,
            ym2612,
            other
        };
        const uint8_t id = operands[0];
        // Cursor::command() applies the same rule when it plays; change both together, or the
        // counts will not match what is heard. A 0x91 naming another bank type disowns the stream
        // until a new 0x90 sets it up.
        if (code == 0x90)
            streamChip_[id] = operands[1] == 0x02 && operands[2] <= 1 ? ym2612 : other;
        else if (code == 0x91 && operands[1] != 0x00)
            streamChip_[id] = other;
        bool counted = streamChip_[id] != ym2612;
        // Here 0xFF addresses every stream, so the command counts as skipped only if none of them
        // is the YM2612's.
        if (code == 0x94 && id == 0xFF)
        {
            counted = true;
            for (const uint8_t chip : streamChip_)
                counted = counted && chip != ym2612;
        }
        if (counted)
            ++log_.skipped[detail::chipOf(code)];
    }

    // Checks every command once and gathers what the Cursor needs; no write is stored.
    bool commands()
    {
        using Kind = detail::Command::Kind;
        size_t dacPosition = 0;
        uint64_t dacPastBank = 0;
        size_t firstPastBank = 0, bankThen = 0;
        bool loopFound = false;
        size_t pos = dataStart_;
        detail::Command command;
        std::string reason;
        for (;;)
        {
            // Keeps decode()'s precondition that pos lies before the end.
            if (pos >= end_)
                return fail("the commands reach the end of the file without the end command 0x66");
            // True at the first command boundary at or after the loop offset. Landing beyond it
            // means no command starts there. The test precedes decoding, so a loop that points at
            // the end command itself is still found.
            if (log_.hasLoop && !loopFound && pos >= loopPosition_)
            {
                if (pos > loopPosition_)
                    return fail("loop offset " + hex(loopPosition_ - 0x1C) + " points inside a command");
                loopFound = true;
                log_.loopStartSample = log_.endSample;
            }
            if (!detail::decode(data_, pos, end_, log_.version, command, reason))
                return fail(reason);
            // Leaves pos on the 0x66, which the copy below includes, so the Cursor meets it as its
            // end.
            if (command.kind == Kind::end)
                break;
            switch (command.kind)
            {
                case Kind::wait:
                    log_.endSample += command.samples;
                    break;
                case Kind::dac:
                    // The count goes up only for reads past the bank; the first one also records
                    // where it happened and how much had been loaded then, for the warning. Blocks
                    // that come later in the data do not help a read that precedes them.
                    if (dacPosition >= log_.bank.size() && dacPastBank++ == 0)
                    {
                        firstPastBank = pos;
                        bankThen = log_.bank.size();
                    }
                    ++dacPosition;
                    log_.endSample += command.samples;
                    break;
                case Kind::seek:
                    // Seeking exactly to the end is allowed, since a block loaded afterwards may
                    // supply the bytes.
                    if (command.offset > log_.bank.size())
                        return fail("command 0xE0 at offset " + hex(pos) + " seeks to byte " +
                                    std::to_string(command.offset) + " of " + std::to_string(log_.bank.size()) +
                                    " bytes of PCM data");
                    dacPosition = command.offset;
                    break;
                case Kind::block:
                    if (command.type == 0x00 && !command.secondChip)
                    {
                        // Recorded before the insert, while the bank's size is still this block's
                        // start. The command offset is relative to the data start, as the Cursor's
                        // position is, and offsets rise from block to block, which its binary
                        // search needs.
                        log_.blocks.push_back({pos - dataStart_, log_.bank.size(), command.length});
                        log_.bank.insert(log_.bank.end(), data_ + pos + 7, data_ + pos + 7 + command.length);
                    }
                    else
                        ++log_.skipped["data block type " + byteHex(command.type) +
                                       (command.secondChip ? " (second chip)" : "")];
                    break;
                case Kind::stream:
                    countStream(data_ + pos + 1, command.code);
                    break;
                case Kind::skip:
                    // Named here rather than by chipOf() so that both ports share one count.
                    ++log_.skipped[command.code == 0xA2 || command.code == 0xA3 ? std::string("second YM2612")
                                                                                : detail::chipOf(command.code)];
                    break;
                // Writes need no bookkeeping, as the Cursor decodes them again from the kept
                // bytes; end has already left the loop.
                case Kind::write:
                case Kind::end:
                    break;
            }
            pos += command.size;
        }
        if (log_.hasLoop && !loopFound)
            return fail("loop offset points after the end command 0x66");
        if (dacPastBank > 0)
            log_.warnings.push_back(
                "VGM: " + std::to_string(dacPastBank) + " DAC byte" + (dacPastBank == 1 ? "" : "s") +
                " (the first by command " + byteHex(data_[firstPastBank]) + " at offset " + hex(firstPastBank) +
                ") read past the " + std::to_string(bankThen) + " bytes of PCM data; played as silence");
        // Reuses the inflated buffer instead of holding a second copy: first cut after the end
        // command, then drop the header. The erase shifts the bytes, so data_ must not be read
        // after this; the warning above, which reads it, has to come first.
        if (owned_ != nullptr)
        {
            log_.commands = std::move(*owned_);
            log_.commands.resize(pos + 1);
            log_.commands.erase(log_.commands.begin(), log_.commands.begin() + std::ptrdiff_t(dataStart_));
        }
        else
            log_.commands.assign(data_ + dataStart_, data_ + pos + 1);
        // Rebased to the start of log_.commands, where the Cursor jumps back to it.
        log_.loopCommand = log_.hasLoop ? loopPosition_ - dataStart_ : 0;
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    const Limits& limits_;
    size_t end_ = 0, dataStart_ = 0, loopPosition_ = 0;
    // One entry for each possible stream id, so an operand byte can index it unchecked.
    uint8_t streamChip_[256] = {};
    std::vector<uint8_t>* owned_ = nullptr;
    Log log_;
    std::string error_;
};
} // namespace

// Null data is treated as an empty file and ends in the header-cut-short error.
ReadResult read(const uint8_t* data, size_t size, const Limits& limits)
{
    if (data == nullptr)
        size = 0;
    if (size >= 2 && data[0] == 0x1F && data[1] == 0x8B)
    {
        // Must live until run() returns, because the Parser reads from it and then moves its
        // buffer into the log.
        std::vector<uint8_t> inflated;
        if (auto error = detail::inflateGzip(data, size, limits.maxBytes, inflated); !error.empty())
            return {std::nullopt, error};
        return Parser(std::move(inflated), limits).run();
    }
    // For gzip input the limit applies to the inflated bytes, inside inflateGzip(); here it
    // applies to the file itself.
    if (size > limits.maxBytes)
        return {std::nullopt, "VGM: the file is " + std::to_string(size) + " bytes, more than the limit of " +
                                  std::to_string(limits.maxBytes) + " bytes"};
    return Parser(data, size, limits).run();
}
} // namespace vgm
