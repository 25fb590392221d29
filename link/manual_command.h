#pragma once
// A command typed by hand: the technician gives the command byte and the
// data in hex, sees the frame that will go out, sends it through the same
// exchange as every operation and reads what came back.

#include "link/device_link.h"
#include "link/exchange.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace devlink {

struct ManualCommand {
    quint8 command = 0;
    QByteArray data;
    bool operator==(const ManualCommand &) const = default;
};

// Bytes in hex, two digits each; spaces and tabs may stand between bytes.
// Empty text gives no bytes. On bad input, nothing and why.
struct HexBytes {
    std::optional<QByteArray> bytes;
    QString error;
};
HexBytes parseHexBytes(const QString &text);

// The command field must hold one byte, the data field at most what the
// frame holds (maxRequestData). On bad input, nothing and why.
struct ManualInput {
    std::optional<ManualCommand> command;
    QString error;
};
ManualInput parseManualCommand(const QString &commandText, const QString &dataText);

// The frame the exchange builds for it with the password box's text, for
// showing before it is sent.
QByteArray manualFrame(const QString &passwordText, const ManualCommand &command);

// "02 00 30 45 03 76".
QString spacedHex(const QByteArray &bytes);
QString spacedHex(const QString &hexText);

// One exchange of a hand-typed command, as it went.
struct ManualExchange {
    ManualCommand command;
    QByteArray frame;      // as it went out, or would have
    bool portOpen = false;
    Exchange exchange;     // the enquiry's reply and, when sent, the answer
    bool stopped = false;  // a stop request ended it before an answer came
    qint64 elapsedUs = 0;  // from the enquiry to the end of the reception
};

// Runs on the device thread: enquiry, frame, answer and its report in
// panel 1, like every command. The port is used as it is: neither opened
// nor closed. The data must fit the frame (parseManualCommand sees to it).
ManualExchange sendManualCommand(DeviceLink &link, const ManualCommand &command);

// What the technician reads of it, one "label: value" line each.
QStringList describeManualExchange(const ManualExchange &exchange);

}  // namespace devlink
