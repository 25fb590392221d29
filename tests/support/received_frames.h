#pragma once
// The frames a simulated device took in, as byte arrays a test can compare.

#include "sim/simulator.h"

#include <QByteArray>
#include <QList>

inline QList<QByteArray> frameBytes(const sim::Simulator &device)
{
    QList<QByteArray> frames;
    for (const sim::ReceivedFrame &frame : device.frames())
        frames << QByteArray(reinterpret_cast<const char *>(frame.bytes.data()), qsizetype(frame.bytes.size()));
    return frames;
}
