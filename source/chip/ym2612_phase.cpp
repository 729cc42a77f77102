/*
 * Works out one operator's phase increment straight from the registers and the LFO counter,
 * neither reading nor refreshing the increments that chipRender keeps in op_increment.
 */
#include "chip/ym2612_internal.h"

namespace ym2612_detail
{
int phaseIncrement(const ym2612_chip& chip, int c, int k)
{
    const auto& channel = chip.ch[c];
    int fnum = channel.fnum;
    int block = channel.block;
    if (usesCh3Frequency(chip, c, k))
    {
        fnum = chip.ch3_fnum[CH3_SLOT[k]];
        block = chip.ch3_block[CH3_SLOT[k]];
    }
    const auto pb = phaseBase(fnum, block, pmValue(chip.lfo_cnt), channel.pms, chip.lfo_on != 0);
    const auto& op = channel.op[k];
    return operatorIncrement(pb, op.dt, op.mul);
}
} // namespace ym2612_detail
