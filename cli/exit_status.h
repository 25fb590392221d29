#pragma once
// tarvelinctl's exit statuses: what a script can tell apart without reading
// the words. The man page and the README list them.

#include "link/failure_words.h"

#include <QString>

namespace cli {

enum class ExitStatus {
    Success = 0,
    Usage = 2,          // the command line cannot be taken
    PortNotOpened = 3,  // no such port, no permission, held by another program, lost
    DeviceBusy = 4,     // the device answered the enquiry with NAK
    NoAnswer = 5,       // no reply, no answer, or a damaged one
    DeviceError = 6,    // the device answered with an error code
    FileError = 7,      // a sample or log file that cannot be read or written
    Unprintable = 8,    // print --refuse-unprintable: the sample holds characters the device prints otherwise
    // The device took the command (a print line, the cut), but whether it
    // carried it out is not known: its answer was lost or damaged, or the
    // cut was never reported done.
    Unconfirmed = 9,
};

// A signal ends an operation between its steps with 128 + its number, as a
// shell reports a program killed by it: 130 for SIGINT, 143 for SIGTERM.
constexpr int interruptedBase = 128;

// The status for a command that did not go through.
ExitStatus exitStatusFor(devlink::CommandFailure failure);

// "ok", "port-not-opened" ...: the same in --json.
QString outcomeName(ExitStatus status);
// The statuses and their meanings, as --help lists them.
QString exitStatusHelp();
// A damaged answer has a name of its own beside its status (no-answer's).
inline const QString damagedAnswerName = QStringLiteral("damaged-answer");
// The cut's unconfirmed outcome keeps the name scripts know it by.
inline const QString cutNotConfirmedName = QStringLiteral("cut-not-confirmed");
inline const QString interruptedName = QStringLiteral("interrupted");

}  // namespace cli
