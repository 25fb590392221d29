#pragma once
// The operator's words, short enough for a status bar panel, for why a
// port did not open, a device did not answer or a command did not go
// through.

#include "link/device_link.h"
#include "port/port.h"

#include <QString>

namespace devlink {

// "порт не найден", "нет прав на порт: добавьте пользователя в группу
// dialout", "порт занят" ...; empty for None.
QString openFailureInBrief(OpenFailure failure);
// "COM5: порт не найден".
QString portNotOpened(const QString &portName, OpenFailure failure);

// Why a connect's enquiry on an open port found no device: "устройство не
// отвечает на этой скорости" when nothing came, or the stray byte that came
// instead. Empty for ACK and NAK, which are answers.
QString noDeviceReply(const EnqReply &reply);

// What became of the command just made through the link: its exchange
// (the enquiry, and on ACK its frame and answer), and the link's word on
// whether a stop or a failed send cut it short.
enum class CommandFailure {
    None,           // answered with code 00
    PortClosed,     // the port is closed, or did not open
    DeviceBusy,     // NAK to the enquiry
    NoReply,        // nothing, or a stray byte, in reply to the enquiry
    NoAnswer,       // ACK to the enquiry, then no answer
    DamagedAnswer,  // ACK to the enquiry, then an answer that failed its checksum
    Refused,        // answered with a code other than 00
    NotSent,        // the line did not take the enquiry or the frame
    Stopped,        // a stop request ended it before an answer came
};
CommandFailure commandFailure(const DeviceLink &link, const Exchange &exchange);

// Why the command just made through the link did not go through: the port
// closed or never opened, the device busy or silent, no sound answer, or
// the code it refused with. Empty when the answer's code was 00.
QString whyCommandFailed(const DeviceLink &link, const Exchange &exchange);

// After a command that did not go through, the status bar says so in the
// words the connect, the print run and the cut use: panel 1 is not left at
// an earlier success ("Нет связи" when the device gave no reply or the port
// is closed, "ФР занят.Скорость - N" when it is busy, "Остановлено" when a
// stop ended it; a missing or refused answer has its report there
// already), panel 2 says why. A device no
// longer heard from takes its model out of the caption. Nothing is shown
// when the answer's code was 00. Returns how the command failed.
CommandFailure reportCommandFailure(DeviceLink &link, const Exchange &exchange);

// The user's words for why a port did not open.
QString describeOpenFailure(OpenFailure failure, const QString &detail);

}  // namespace devlink
