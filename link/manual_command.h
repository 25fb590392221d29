#pragma once
// A command typed by hand: the technician gives the command byte and the
// data in hex, sees the frame that will go out, sends it through the same
// exchange as every operation and reads what came back.

#include "link/device_link.h"
#include "link/exchange.h"
#include "link/failure_words.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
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
    CommandFailure failure = CommandFailure::None;
    CommandOutcome outcome = CommandOutcome::NotDone;
    qint64 elapsedUs = 0;  // from the enquiry to the end of the reception
};

// For a command whose answer holds no answer code at byte 2 (the state
// code query's holds the mode there): what byte 2 means for a sound answer,
// "02-Х-отчеты.Ожидание команды"; nothing to show it as an answer code.
using AnswerByteTwo = std::function<std::optional<QString>(quint8 command, const QString &answerHex)>;

// Runs on the device thread: enquiry, frame, answer and its report in
// panel 1, like every command (byte 2 as byteTwo reads it, where it does).
// The port is used as it is: neither opened nor closed. The data must fit
// the frame (parseManualCommand sees to it).
ManualExchange sendManualCommand(DeviceLink &link, const ManualCommand &command, const AnswerByteTwo &byteTwo = {});

// Why an unconfirmed exchange is so, in the operator's words: "не
// подтверждена: ФР принял кадр, но ответ искажен; команда могла
// выполниться — проверьте, прежде чем повторять".
QString unconfirmedWords(const ManualExchange &exchange);

// What the technician reads of it, one "label: value" line each.
QStringList describeManualExchange(const ManualExchange &exchange, const AnswerByteTwo &byteTwo = {});

}  // namespace devlink
