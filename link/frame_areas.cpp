/*
 * Sums fixed ranges, whatever the frame's length, so bytes left from a longer earlier frame would
 * spoil the checksum.
 */
#include "link/frame_areas.h"

namespace devlink {

quint8 FrameAreas::Shet_ks() const
{
    quint8 sum = 0;
    for (const quint8 b : CmdArea)
        sum ^= b;
    return sum;
}

quint8 FrameAreas::Shet_ks_buff() const
{
    quint8 sum = 0;
    for (int i = 2; i < 60; ++i)
        sum ^= LineArea[std::size_t(i)];
    return sum;
}

}  // namespace devlink
