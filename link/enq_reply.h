#pragma once
// The reply to one enquiry: the device is ready (ACK), busy (NAK), sent
// some other byte, or sent nothing.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace devlink {

struct EnqReply {
    enum class Kind {
        Ready,  // ACK 06
        Busy,   // NAK 15
        Other,  // any other byte: often a reply garbled by a wrong speed
        None,   // nothing came, the port is closed, or no ENQ went out
    };
    Kind kind = Kind::None;
    quint8 byte = 0;  // the byte that came; 0 for None

    // What a read brought in reply to ENQ.
    static EnqReply of(std::optional<quint8> reply);

    bool ready() const { return kind == Kind::Ready; }
    bool busy() const { return kind == Kind::Busy; }
    bool none() const { return kind == Kind::None; }
    // The byte's two hex digits ("06", "15", "4F"); empty for None.
    QString hex() const;
};

}  // namespace devlink
