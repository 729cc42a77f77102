// Decodes a log's commands as they are played, DAC streams included. The reader has checked every
// command, so a decode here cannot fail; if it ever did, the log would simply end there.

#include "vgm.h"
#include "vgm_internal.h"

#include <algorithm>

namespace vgm
{
namespace
{
constexpr uint32_t keepPosition = 0xFFFFFFFF;
} // namespace

Cursor::Cursor(const Log& log_, bool loop)
    : log(log_)
    , looping(loop && log_.hasLoop && log_.loopStartSample < log_.endSample)
{
}

uint8_t Cursor::bankByte(int64_t offset) const
{
    // Past what the data blocks read so far hold: the DAC's centre, silence.
    return offset >= 0 && uint64_t(offset) < bankLoaded ? log.bank[size_t(offset)] : 0x80;
}

void Cursor::startStream(Stream& s, int64_t from, uint64_t writes, bool loop, bool backwards)
{
    s.position = s.startPosition = from;
    s.left = s.runLength = writes;
    s.loop = loop;
    s.backwards = backwards;
    s.next = now;
    s.remainder = 0;
    if (!s.playing && s.frequency > 0 && writes > 0)
        active[activeCount++] = uint8_t(&s - streams);
    s.playing = s.frequency > 0 && writes > 0;
}

// The writes that fall in the 44100th `next` are played at once: the last of them reaches the chip.
void Cursor::emitStream(Stream& s, Event& event)
{
    const uint64_t due = (s.frequency - s.remainder + samplesPerSecond - 1) / samplesPerSecond;
    const int64_t step = s.backwards ? -int64_t(s.stepSize) : int64_t(s.stepSize);
    uint64_t n = due;
    if (n > s.left && s.loop)
    {
        // The run ends inside this 44100th; whole runs after it leave the stream where it started.
        n -= s.left;
        s.position = s.startPosition;
        s.left = s.runLength;
        n = (n - 1) % s.runLength + 1;
    }
    n = std::min(n, s.left);
    s.position += step * int64_t(n - 1);
    event = {s.next, s.port, s.reg, bankByte(s.position + s.stepBase)};
    s.position += step;
    s.left -= n;

    s.remainder += due * samplesPerSecond;
    s.next += s.remainder / s.frequency;
    s.remainder %= s.frequency;

    if (s.left == 0)
    {
        if (s.loop)
        {
            s.position = s.startPosition;
            s.left = s.runLength;
        }
        else
            s.playing = false;
    }
}

// Runs one command; a write it makes waits in `pending`.
void Cursor::command()
{
    using Kind = detail::Command::Kind;
    detail::Command c;
    std::string unused;
    const uint8_t* bytes = log.commands.data();
    if (position >= log.commands.size() ||
        !detail::decode(bytes, position, log.commands.size(), log.version, c, unused))
    {
        ended = true;
        return;
    }
    const uint8_t* operands = bytes + position + 1;
    const size_t at = position;
    position += c.size;
    switch (c.kind)
    {
        case Kind::end:
            // A pass through the loop that wrote nothing, with no stream playing, would write nothing
            // for ever: the log ends there instead.
            if (looping && (writesThisPass > 0 || activeCount > 0))
            {
                position = log.loopCommand;
                writesThisPass = 0;
            }
            else
            {
                position = at;
                ended = true;
            }
            break;
        case Kind::write:
            pending = {now, c.port, c.reg, c.value};
            pendingWrite = true;
            break;
        case Kind::wait:
            now += c.samples;
            break;
        case Kind::dac:
            pending = {now, 0, 0x2A, bankByte(int64_t(dacPosition++))};
            pendingWrite = true;
            now += c.samples;
            break;
        case Kind::seek:
            dacPosition = c.offset;
            break;
        case Kind::block:
        {
            // Loaded once, however often a loop passes it.
            const auto block = std::lower_bound(log.blocks.begin(), log.blocks.end(), at,
                                                [](const Log::Block& b, size_t offset) { return b.command < offset; });
            if (block != log.blocks.end() && block->command == at)
            {
                blocksLoaded = std::max(blocksLoaded, size_t(block - log.blocks.begin()) + 1);
                bankLoaded = std::max(bankLoaded, block->start + block->size);
            }
            break;
        }
        case Kind::stream:
        {
            Stream& s = streams[operands[0]];
            const bool ours = ym2612Stream[operands[0]];
            switch (c.code)
            {
                case 0x90: // chip type, port, register
                    ym2612Stream[operands[0]] = operands[1] == 0x02 && operands[2] <= 1;
                    s.port = operands[2];
                    s.reg = operands[3];
                    if (!ym2612Stream[operands[0]])
                        s.playing = false;
                    break;
                case 0x91: // data bank type, step size, step base
                    if (operands[1] != 0x00)
                    {
                        ym2612Stream[operands[0]] = false;
                        s.playing = false;
                    }
                    s.stepSize = std::max<uint32_t>(operands[2], 1);
                    s.stepBase = operands[3];
                    break;
                case 0x92: // frequency: the next write stays where it was due
                {
                    s.frequency = detail::get32(operands + 1);
                    s.remainder = 0;
                    if (s.frequency == 0)
                        s.playing = false;
                    break;
                }
                case 0x93: // offset, length mode, length
                {
                    if (!ours)
                        break;
                    const uint32_t offset = detail::get32(operands + 1);
                    const uint8_t mode = operands[5];
                    const uint32_t length = detail::get32(operands + 6);
                    const int64_t from = offset == keepPosition ? s.position : int64_t(offset);
                    const bool backwards = (mode & 0x10) != 0;
                    if ((mode & 3) == 0) // only moves the stream, which plays on if it plays
                    {
                        s.position = s.startPosition = from;
                        break;
                    }
                    uint64_t writes = 0;
                    switch (mode & 3)
                    {
                        case 1:
                            writes = length;
                            break;
                        case 2: // milliseconds at the frequency set now
                            writes =
                                uint64_t(length / 1000) * s.frequency + uint64_t(length % 1000) * s.frequency / 1000;
                            break;
                        default: // to the end of the bank (its start when backwards)
                            if (backwards)
                                writes = from >= 0 ? uint64_t(from) / s.stepSize + 1 : 0;
                            else
                                writes = uint64_t(from) < bankLoaded
                                             ? (bankLoaded - uint64_t(from) + s.stepSize - 1) / s.stepSize
                                             : 0;
                            break;
                    }
                    startStream(s, from, writes, (mode & 0x80) != 0, backwards);
                    break;
                }
                case 0x94: // stop one, or every stream (0xFF)
                    if (operands[0] == 0xFF)
                        for (auto& each : streams)
                            each.playing = false;
                    else
                        s.playing = false;
                    break;
                case 0x95: // block number, flags: the whole block, as it was loaded
                {
                    const size_t number = size_t(operands[1]) | size_t(operands[2]) << 8;
                    if (!ours || number >= blocksLoaded)
                        break;
                    const auto& block = log.blocks[number];
                    const uint64_t writes = (block.size + s.stepSize - 1) / s.stepSize;
                    const bool backwards = (operands[3] & 0x10) != 0;
                    const int64_t first =
                        int64_t(block.start) + (backwards && writes > 0 ? int64_t((writes - 1) * s.stepSize) : 0);
                    startStream(s, first, writes, (operands[3] & 0x01) != 0, backwards);
                    break;
                }
                default:
                    break;
            }
            // Streams that stopped leave the list of those that play.
            activeCount = size_t(
                std::remove_if(active, active + activeCount, [this](uint8_t id) { return !streams[id].playing; }) -
                active);
            break;
        }
        case Kind::skip:
            break;
    }
}

bool Cursor::next(Event& event)
{
    for (;;)
    {
        // A stream write due by now goes before the command at now: a stream started by the command
        // just run writes its first byte before the next command.
        Stream* first = nullptr;
        for (size_t i = 0; i < activeCount; ++i)
        {
            Stream& s = streams[active[i]];
            if (s.next <= now && (first == nullptr || s.next < first->next))
                first = &s;
        }
        if (first != nullptr)
        {
            ++writesThisPass;
            emitStream(*first, event);
            if (!first->playing)
                activeCount = size_t(
                    std::remove_if(active, active + activeCount, [this](uint8_t id) { return !streams[id].playing; }) -
                    active);
            return true;
        }
        if (ended)
            return false;
        command();
        if (pendingWrite)
        {
            pendingWrite = false;
            ++writesThisPass;
            event = pending;
            return true;
        }
    }
}

std::vector<Event> eventsOf(const Log& log)
{
    std::vector<Event> events;
    Cursor cursor(log);
    for (Event e{}; cursor.next(e);)
        events.push_back(e);
    return events;
}
} // namespace vgm
