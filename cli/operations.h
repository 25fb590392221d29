#pragma once
// tarvelinctl's commands, each the window's operation on the same core:
// what it ends with, in the window's words, for the terminal.

#include "cli/exit_status.h"
#include "cli/invocation.h"
#include "cli/terminal_display.h"
#include "link/device_link.h"
#include "link/manual_command.h"
#include "print/print_run.h"

#include <QJsonObject>
#include <QStringList>

namespace cli {

struct Result {
    ExitStatus status = ExitStatus::Success;
    bool interrupted = false;  // a signal stopped it between steps
    QStringList lines;         // for standard output
    QStringList warnings;      // for standard error before the errors: no failure
    QStringList errors;        // for standard error, one line each
    QJsonObject json;          // the command's own fields for --json
    QString outcome;           // --json's outcome when not the status's own name
    // --json writes these, one a line, instead of the one object: a
    // command about several registrars (find --all).
    bool jsonLines = false;
    QList<QJsonObject> documents;
};

// "Поиск ФР": every listed port (and a network port given as the port) at
// every speed. Leaves the port closed.
Result findDevice(devlink::DeviceLink &link, TerminalDisplay &display, const Connection &connection);
// "Подключить ФР", then the device state query.
Result queryState(devlink::DeviceLink &link, TerminalDisplay &display, const Connection &connection);
// "Подключить ФР", then the state code query.
Result queryStateCode(devlink::DeviceLink &link, TerminalDisplay &display, const Connection &connection);
// "Подключить ФР", then the print run over the lines, unless the device was
// not ready: then nothing is sent.
Result printLines(devlink::DeviceLink &link, TerminalDisplay &display, const Connection &connection,
                  const QVector<print::MarkedLine> &lines);
// "Подключить ФР", then the paper cut and its wait.
Result cutPaper(devlink::DeviceLink &link, TerminalDisplay &display, const Connection &connection);
// "Команда ФР": opens the port and makes this one exchange, nothing before
// it; the port is closed after.
Result sendCommand(devlink::DeviceLink &link, TerminalDisplay &display, const Connection &connection,
                   const devlink::ManualCommand &command);

}  // namespace cli
