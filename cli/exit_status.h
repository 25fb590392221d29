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
    CutNotConfirmed = 9,  // the cut went out, but the device never reported ready after it
};

// A signal ends an operation between its steps with 128 + its number, as a
// shell reports a program killed by it: 130 for SIGINT, 143 for SIGTERM.
constexpr int interruptedBase = 128;

// The status for a command that did not go through.
ExitStatus exitStatusFor(devlink::CommandFailure failure);

// "ok", "port-not-opened" ...: the same in --json.
QString outcomeName(ExitStatus status);
inline const QString interruptedName = QStringLiteral("interrupted");

}  // namespace cli
