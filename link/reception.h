#pragma once
// How the last answer reception went, kept for the technician: the answer
// as far as it came, also one that no operation may use.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace devlink {

struct Reception {
    enum class End {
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
    // "02" and the answer bytes with the escapes removed, as far as they
    // came; empty when no STX came.
    QString hex;
    std::optional<quint8> checksum;  // the checksum byte, when one came
    quint8 expectedChecksum = 0;     // over the answer's bytes as sent
};

}  // namespace devlink
