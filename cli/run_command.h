#pragma once
// One run of tarvelinctl past its command line: the settings it needs, the
// sample, the log file, the port; the command; what it prints; its exit
// status.

#include "cli/invocation.h"

namespace cli {

int runCommand(const Invocation &invocation);

}  // namespace cli
