#pragma once
// The request frame every command goes out in: STX, 0x00, password,
// command, data, ETX, checksum. Nothing in it is escaped.

#include "link/frame_areas.h"

#include <QByteArray>
#include <QtGlobal>

namespace devlink {

// The checksum is taken through CmdArea, which holds the password, the
// command, the data and the ETX: 60 bytes leave room for 57 data bytes.
// Longer data would go out with a checksum that leaves its tail out.
constexpr int maxRequestData = int(FrameAreas{}.CmdArea.size()) - 3;

// Builds the frame in `areas`, which keep its bytes until the next one.
QByteArray buildRequestFrame(FrameAreas &areas, quint8 password, quint8 command, const QByteArray &data);

}  // namespace devlink
