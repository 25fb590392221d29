/*
 * Collects a frame in frame_, which ends at the last data byte; ETX and checksum are put only on
 * returned copies, so more data can still be added after closing. buildRequestFrame takes its
 * checksum from the work areas instead.
 */
#include "link/request_frame.h"

#include "link/control_bytes.h"

namespace devlink {

RequestFrame::RequestFrame(quint8 password, quint8 command)
{
    frame_.append(char(STX)).append('\0').append(char(password)).append(char(command));
}

RequestFrame &RequestFrame::add(quint8 byte)
{
    frame_.append(char(byte));
    return *this;
}

RequestFrame &RequestFrame::add(const QByteArray &bytes)
{
    frame_.append(bytes);
    return *this;
}

RequestFrame &RequestFrame::overwrite(qsizetype at, const QByteArray &bytes)
{
    // With two data bytes the frame is 6 long, so three bytes written at 1 change only index 5.
    for (qsizetype i = 0; i < bytes.size() && dataAt + at + i < frame_.size(); ++i)
        frame_[dataAt + at + i] = bytes[i];
    return *this;
}

QByteArray RequestFrame::withoutChecksum() const
{
    return frame_ + char(ETX);
}

QByteArray RequestFrame::closed() const
{
    const QByteArray frame = withoutChecksum();
    quint8 sum = 0;
    // Starts past STX: for 00 30 45 03 the XOR is 76.
    for (qsizetype i = 1; i < frame.size(); ++i)
        sum ^= quint8(frame[i]);
    return closedWith(sum);
}

QByteArray RequestFrame::closedWith(quint8 checksum) const
{
    return withoutChecksum() + char(checksum);
}

bool hasRequestShape(const QByteArray &f)
{
    const qsizetype n = f.size();
    // The length test comes first and keeps the indexing in range. The checksum's value is not
    // compared.
    return n >= RequestFrame::shortest && quint8(f[0]) == STX && f[1] == '\0' && quint8(f[n - 2]) == ETX;
}

QByteArray buildRequestFrame(FrameAreas &areas, quint8 password, quint8 command, const QByteArray &data)
{
    areas.Obnul();
    std::size_t at = 0;
    areas.CmdArea[at++] = password;
    areas.CmdArea[at++] = command;
    // At most 57 bytes after the first two leave index 59, the last one, for ETX.
    for (const char b : data.left(maxRequestData))
        areas.CmdArea[at++] = quint8(b);
    areas.CmdArea[at] = ETX;
    return RequestFrame(password, command).add(data).closedWith(areas.Shet_ks());
}

}  // namespace devlink
