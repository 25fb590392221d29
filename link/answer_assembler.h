#pragma once
// An answer as it comes after its STX: a DLE makes the byte after it data,
// and only an ETX that no DLE escapes ends it. The reception and the frame
// view of the trace read answers by these same rules.

#include <QByteArray>
#include <QtGlobal>

namespace devlink {

class AnswerAssembler {
public:
    // Bytes taken after STX, escapes included, before the reception gives up.
    static constexpr int maxBytes = 100;

    // Takes the next byte after STX. True when it ended the answer.
    bool add(quint8 byte);
    bool ended() const { return ended_; }
    // The last byte was an escaping DLE: the next is data, whatever it is.
    bool escaping() const { return escaped_; }
    int taken() const { return taken_; }
    // The answer bytes with the escapes removed, its ending ETX included.
    const QByteArray &bytes() const { return bytes_; }
    // The checksum may cover the escapes or not: devices differ, so both
    // are accepted.
    bool checksumHolds(quint8 checksum) const
    {
        return checksum == sumAsSent_ || checksum == sumUnescaped_;
    }
    // The checksum over the bytes as they went on the wire.
    quint8 sumAsSent() const { return sumAsSent_; }

private:
    QByteArray bytes_;
    quint8 sumAsSent_ = 0;
    quint8 sumUnescaped_ = 0;
    int taken_ = 0;
    bool escaped_ = false;
    bool ended_ = false;
};

}  // namespace devlink
