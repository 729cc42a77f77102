/*
 * Turns port writes into the fields that chipRender reads. ym2612_write masks register and value
 * to a byte, then routes by address: below 0x30 to the chip-wide registers (port 0 only), below
 * 0xA0 to one operator, the rest to a channel. Writes that feed a kept increment or level offset
 * mark it stale, and the next rendered sample rebuilds it. ym2612_reset comes first, as it sets
 * those marks and the idle envelopes.
 */
#include "chip/ym2612_internal.h"

#include <cstring>

void ym2612_reset(ym2612_chip& chip)
{
    std::memset(&chip, 0, sizeof(chip));
    for (auto& channel : chip.ch)
    {
        for (auto& op : channel.op)
        {
            // Zero would mean loudest and in attack; 1023 in release is the idle state that
            // tickOperator skips.
            op.env_level = 1023;
            op.env_state = 3;
        }
        channel.left = 1;
        channel.right = 1;
    }
    chip.host_rate = 48000.0;
    chip.dac_data = 128;
    chip.ladder = 1;
    chip.eg_cnt = 1;
    // Zero is a valid vibrato and tremolo value, so without the marks the zeroed increments and
    // offsets would pass as current.
    ym2612_detail::markAllIncrementsStale(chip);
    ym2612_detail::markLevelOffsetsStale(chip);
}

namespace
{
void keyOnOff(ym2612_chip& chip, int value)
{
    // Bits 0-1 pick the channel within a group of three and bit 2 the second group: 0xF5 keys all
    // four operators of ch[4].
    const int channelBits = value & 3;
    if (channelBits == 3)
        return;
    auto& channel = chip.ch[channelBits + ((value & 4) ? 3 : 0)];

    for (int k = 0; k < 4; ++k)
    {
        auto& op = channel.op[k];
        const int b = (value >> (4 + k)) & 1;
        // Only a change of key state acts, so repeating a key-on restarts nothing. The attack
        // starts from the present env_level.
        if (!op.key_on && b)
        {
            op.phase = 0;
            op.env_state = 0;
            op.ssg_inv = (op.ssg & 8) ? ((op.ssg >> 2) & 1) : 0;
        }
        else if (op.key_on && !b)
        {
            // Keep the level that was being heard when the inversion ends.
            if (op.ssg_inv)
                op.env_level = (512 - op.env_level) & 1023;
            op.ssg_inv = 0;
            op.env_state = 3;
        }
        op.key_on = b;
    }
}

void writeGlobal(ym2612_chip& chip, int reg, int value)
{
    switch (reg)
    {
        case 0x22:
            // No stale mark is needed: chipRender compares the current vibrato and tremolo values
            // with those its results were made for.
            chip.lfo_on = (value >> 3) & 1;
            chip.lfo_freq = value & 7;
            if (!chip.lfo_on)
                chip.lfo_cnt = 0;
            break;
        case 0x27:
            chip.ch3_mode = (value >> 6) & 3;
            ym2612_detail::markIncrementsStale(chip, 2);
            break;
        case 0x28:
            keyOnOff(chip, value);
            break;
        case 0x2A:
            chip.dac_data = value;
            break;
        case 0x2B:
            chip.dac_on = (value >> 7) & 1;
            break;
        default:
            break;
    }
}

void writeOperator(ym2612_operator& op, int reg, int value)
{
    switch (reg & 0xF0)
    {
        case 0x30:
            op.dt = (value >> 4) & 7;
            op.mul = value & 15;
            break;
        case 0x40:
            op.tl = value & 127;
            break;
        case 0x50:
            op.ks = (value >> 6) & 3;
            op.ar = value & 31;
            break;
        case 0x60:
            op.am_on = (value >> 7) & 1;
            op.d1r = value & 31;
            break;
        case 0x70:
            op.d2r = value & 31;
            break;
        case 0x80:
            op.sl = (value >> 4) & 15;
            op.rr = value & 15;
            break;
        case 0x90:
            op.ssg = value & 15; // replacing the field also clears the internal hold flag
            break;
        default:
            break;
    }
}

void writeChannel(ym2612_chip& chip, int port, int reg, int value)
{
    const int offset = reg & 3;
    auto& channel = chip.ch[port * 3 + offset];

    switch (reg & 0xFC)
    {
        case 0xA0:
            // The high bits wait in the port's latch until this write, so 0xA4 must precede 0xA0:
            // latch 0x22 then value 0x69 gives fnum 617, block 4.
            channel.fnum = (chip.fnum_latch[port] & 7) * 256 + value;
            channel.block = (chip.fnum_latch[port] >> 3) & 7;
            channel.key_code = ym2612_detail::keyCode(channel.fnum, channel.block);
            ym2612_detail::markIncrementsStale(chip, port * 3 + offset);
            break;
        case 0xA4:
            chip.fnum_latch[port] = value;
            break;
        case 0xA8:
            if (port == 0)
            {
                // CH3_SLOT maps offsets 0, 1, 2 to operators 3, 1, 2; operator 4 keeps the
                // channel's own frequency.
                chip.ch3_fnum[offset] = (chip.ch3_latch & 7) * 256 + value;
                chip.ch3_block[offset] = (chip.ch3_latch >> 3) & 7;
                ym2612_detail::markIncrementsStale(chip, 2);
            }
            break;
        case 0xAC:
            if (port == 0)
                chip.ch3_latch = value;
            break;
        case 0xB0:
            channel.feedback = (value >> 3) & 7;
            channel.algorithm = value & 7;
            break;
        case 0xB4:
            channel.left = (value >> 7) & 1;
            channel.right = (value >> 6) & 1;
            channel.ams = (value >> 4) & 3;
            channel.pms = value & 7;
            // A new pms leaves the vibrato value as it was, so only the mark gets the increments
            // rebuilt.
            ym2612_detail::markIncrementsStale(chip, port * 3 + offset);
            ym2612_detail::markLevelOffsetsStale(chip);
            break;
        default:
            break;
    }
}
} // namespace

void ym2612_write(ym2612_chip& chip, int port, int reg, int value)
{
    if (port != 0 && port != 1)
        return;
    reg &= 0xFF;
    value &= 0xFF;

    if (reg < 0x30)
    {
        if (port == 0)
            writeGlobal(chip, reg, value);
        return;
    }
    if ((reg & 3) == 3)
        return;

    if (reg < 0xA0)
    {
        const int c = port * 3 + (reg & 3);
        writeOperator(chip.ch[c].op[SLOT_OF_REG[(reg >> 2) & 3]], reg, value);
        // Envelope rates, sustain level and SSG bits need no mark, since each render reads them
        // afresh.
        if (reg < 0x40)
            ym2612_detail::markIncrementsStale(chip, c);
        else if (reg < 0x50 || (reg >= 0x60 && reg < 0x70))
            ym2612_detail::markLevelOffsetsStale(chip);
    }
    else
        writeChannel(chip, port, reg, value);
}
