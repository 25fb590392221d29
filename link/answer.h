#pragma once
// One answer reception as it went: the answer as far as it came, the
// damaged or cut-off one too, and how it ended. Only a sound answer is one
// that an operation may read fields from.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace devlink {

struct Answer {
    enum class End {
        FrameRefused,   // NAK to the frame: the device did not take the command
        NotAnnounced,   // no ENQ came: the device never offered an answer
        NoStx,          // ENQ, then no STX
        CutOff,         // the device fell silent inside the answer
        NoEtx,          // the longest answer passed without an ETX that ends it
        NoChecksum,     // ETX, then no checksum byte
        ChecksumWrong,  // complete, but its checksum did not hold
        Sound,          // complete, its checksum held
        TooSlow,        // the answer came slower than the line carries it
        Stopped,        // a stop request ended it
    };
    End end = End::NotAnnounced;
    bool started = false;  // its STX came
    bool heard = false;    // any byte came at all after the frame
    // The bytes after STX with the escapes removed, its ending ETX
    // included, as far as they came.
    QByteArray bytes;
    std::optional<quint8> checksum;  // the checksum byte, when one came
    quint8 expectedChecksum = 0;     // over the answer's bytes as sent

    // Complete, and its checksum held.
    bool sound() const { return end == End::Sound; }
    // Complete, but its checksum did not hold.
    bool damaged() const { return end == End::ChecksumWrong; }
    // The device refused the frame with NAK: the one reception that proves
    // the command was not carried out.
    bool refused() const { return end == End::FrameRefused; }
    // "02" and the bytes in hex, as far as they came; empty when no STX came.
    QString received() const;
    // The sound answer in hex: "02", the bytes, the ETX; at most 202
    // characters, answer byte k at index 2k. Empty for any other.
    QString hex() const { return sound() ? received() : QString(); }
    // The answer code, answer byte 2 in hex, of a sound answer; empty for
    // one too short to hold it.
    std::optional<QString> code() const;
};

}  // namespace devlink
