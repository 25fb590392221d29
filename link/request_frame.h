#pragma once
// The request frame every command goes out in: STX, 0x00, password,
// command, data, ETX, checksum, the checksum the XOR of every byte after
// STX up to and including ETX. Nothing in it is escaped. Every frame the
// program sends is built here.

#include "link/frame_areas.h"

#include <QByteArray>
#include <QtGlobal>

namespace devlink {

class RequestFrame {
public:
    // Where the fields stand, counted from STX as 0.
    static constexpr int passwordAt = 2;
    static constexpr int commandAt = 3;
    static constexpr int dataAt = 4;
    // A frame without data: STX, 0x00, password, command, ETX, checksum.
    static constexpr int shortest = 6;

    RequestFrame(quint8 password, quint8 command);
    RequestFrame &add(quint8 byte);
    RequestFrame &add(const QByteArray &bytes);
    // Bytes to replace data bytes already added, from data byte `at` on
    // (0-based); those past the data are dropped.
    RequestFrame &overwrite(qsizetype at, const QByteArray &bytes);
    // The frame up to its ETX, without the checksum: what a work area takes.
    QByteArray withoutChecksum() const;
    // The whole frame, its checksum worked out here.
    QByteArray closed() const;
    // The whole frame with a checksum worked out elsewhere.
    QByteArray closedWith(quint8 checksum) const;

private:
    QByteArray frame_;  // STX to the last data byte
};

// Whether the bytes have the frame's outline: STX, 0x00, at least a
// password and a command, and ETX before the last byte.
bool hasRequestShape(const QByteArray &bytes);

// The checksum is taken through CmdArea, which holds the password, the
// command, the data and the ETX: 60 bytes leave room for 57 data bytes.
// Longer data would go out with a checksum that leaves its tail out.
constexpr int maxRequestData = int(FrameAreas{}.CmdArea.size()) - 3;

// Builds the frame in `areas`, which keep its bytes until the next one.
QByteArray buildRequestFrame(FrameAreas &areas, quint8 password, quint8 command, const QByteArray &data);

}  // namespace devlink
