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
QString openFailureInBrief(port::OpenFailure failure);
// "COM5: порт не найден".
QString portNotOpened(const QString &portName, port::OpenFailure failure);

// Why a connect's enquiry on an open port at the given speed found no
// device: "нет ответа на 9600 бит/с: ..." when nothing came (with one speed
// tried, a silent device says nothing of the speed: it may be off or
// unplugged too), or the stray byte that came instead. Empty for ACK and
// NAK, which are answers. On a raw network socket, whose far end fixes the
// speed (speed 0 here), the speed is not named.
QString noDeviceReply(const EnqReply &reply, qint32 speed);

// What became of the command just made through the link, worked out from
// its exchange and the link's word on whether a stop or a failed send cut
// it short. DeviceLink::command keeps it in the exchange it returns.
CommandFailure commandFailure(const DeviceLink &link, const Exchange &exchange);

// What is known of a command: done (a sound answer with code 00), not done
// (refused by NAK to the enquiry or the frame, or by an error code, or its
// frame never left whole), or unconfirmed: the frame left whole and the
// device did not refuse it, but its answer was lost, cut short or damaged,
// or the device went away: it may have printed or cut. Only "not done"
// invites a retry.
enum class CommandOutcome { Done, NotDone, Unconfirmed };
CommandOutcome commandOutcome(CommandFailure failure, bool frameSent);
CommandOutcome commandOutcome(const Exchange &exchange);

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
QString describeOpenFailure(port::OpenFailure failure, const QString &detail);

}  // namespace devlink
