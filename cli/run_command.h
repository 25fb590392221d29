#pragma once
// One run of tarvelinctl past its command line: the settings it needs, the
// sample, the log file, the port; the command; what it prints; its exit
// status.

#include "cli/invocation.h"

namespace cli {

int runCommand(const Invocation &invocation);
// A command line that is not taken: what is wrong on standard error, and
// with --json the command's object, outcome "usage". Returns the status.
int refuseCommandLine(const ParsedCommandLine &parsed);
// --help and --version: the text on standard output. Returns the status,
// a file error when it did not get there.
int printText(const QString &text);

}  // namespace cli
