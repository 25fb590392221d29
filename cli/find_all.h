#pragma once
// `tarvelinctl find --all`: every registrar in reach, each port searched
// on a thread of its own.

#include "cli/invocation.h"
#include "cli/operations.h"
#include "cli/terminal_display.h"

#include <functional>

namespace cli {

// Every listed port (and a network port given as the port) at every speed,
// past the first registrar found: a line (or a JSON document) for each one
// found, and for each port another program holds. `stopAsked` is polled
// while it runs.
Result findAllDevices(TerminalDisplay &display, const Connection &connection,
                      const std::function<bool()> &stopAsked);

}  // namespace cli
