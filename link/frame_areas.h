#pragma once
// The two work areas in which request frames are put together for their
// checksums. A frame's checksum is the XOR of every byte after STX up to and
// including ETX; the zero bytes around it change nothing.

#include <QtGlobal>

#include <array>

namespace devlink {

struct FrameAreas {
    // The frames without data: password byte, command, ETX from the start.
    std::array<quint8, 60> CmdArea{};
    // The fiscal-sign line: a whole frame from its STX on.
    std::array<quint8, 70> LineArea{};

    void Obnul() { CmdArea.fill(0); }
    void Obnul2() { LineArea.fill(0); }
    // XOR of all of CmdArea.
    quint8 Shet_ks() const;
    // XOR of bytes 3 to 60 of LineArea (counted from 1): from the password
    // byte on, which is the frame's checksum while its ETX stands at byte 60
    // or earlier.
    quint8 Shet_ks_buff() const;
};

}  // namespace devlink
