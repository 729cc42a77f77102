/*
 * Turns the current parameter values into chip register writes. syncRegisters packs the values
 * into register bytes and sends the same sound to all six channels. writeIfChanged compares each
 * byte with the last one written to that register, so a repeated sync with unchanged values writes
 * nothing.
 */
#include "processor/KelvonFMProcessor.h"

namespace
{
// Offset of operators 1..4 inside a register block: the chip puts operator 2 at +8, operator 3 at +4.
constexpr int regOffset[4] = {0, 8, 4, 12};

bool isSet(float plain)
{
    return plain > 0.5f;
}

int whole(float plain)
{
    return static_cast<int>(plain);
}
} // namespace

void KelvonFMProcessor::writeIfChanged(int port, int reg, int v)
{
    // Each port has 256 entries, so register 0x30 on port 1 is entry 304.
    auto& last = lastWritten[(size_t)(port * 256 + reg)];
    if (last == v)
        return;
    last = v;
    writeChip(port, reg, v);
    if (port == 0)
        regMirror[(size_t)reg].store(static_cast<uint8_t>(v & 0xFF), std::memory_order_relaxed);
}

void KelvonFMProcessor::syncRegisters(bool force)
{
    using namespace params;

    // No register byte equals -1, so every write below then reaches the chip.
    if (force)
        lastWritten.fill(-1);

    chip.ladder = isSet(value(ladder)) ? 1 : 0;

    // The LFO rate is not read while the LFO is off, so changing it then writes nothing.
    writeIfChanged(0, 0x22, isSet(value(lfoOn)) ? (whole(value(lfoFreq)) | 8) : 0);

    // Feedback sits above the three algorithm bits: feedback 5 with algorithm 4 gives 44.
    const int algFb = whole(value(fb)) * 8 | whole(value(alg));
    const int panAmsPms = 0xC0 | whole(value(ams)) * 16 | whole(value(pms));

    int opRegs[numOperators][7];
    for (int op = 0; op < numOperators; ++op)
    {
        const int ssgIndex = whole(value(op, ssg));
        opRegs[op][0] = whole(value(op, dt)) * 16 | whole(value(op, mul));
        opRegs[op][1] = whole(value(op, tl));
        opRegs[op][2] = whole(value(op, ks)) * 64 | whole(value(op, ar));
        opRegs[op][3] = (isSet(value(op, am)) ? 0x80 : 0) | whole(value(op, d1r));
        opRegs[op][4] = whole(value(op, d2r));
        opRegs[op][5] = whole(value(op, sl)) * 16 | whole(value(op, rr));
        // Index 0 is off; indices from 1 start at 8, which sets the enable bit.
        opRegs[op][6] = ssgIndex == 0 ? 0 : ssgIndex + 7;
    }

    for (int channel = 0; channel < 6; ++channel)
    {
        const int port = channel / 3;
        const int c = channel % 3;
        writeIfChanged(port, 0xB0 + c, algFb);
        writeIfChanged(port, 0xB4 + c, panAmsPms);
        // Channel 4, operator index 1, g 1 lands on port 1 at 0x30 + 0x10 + 8 + 1 = 0x49.
        for (int op = 0; op < numOperators; ++op)
            for (int g = 0; g < 7; ++g)
                writeIfChanged(port, 0x30 + 0x10 * g + regOffset[op] + c, opRegs[op][g]);
    }
}
