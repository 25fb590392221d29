#pragma once
// Ctrl+C (SIGINT), SIGTERM and SIGHUP (a remote session that drops) end a
// running operation at its next safe point (between search tries, print
// lines, the cut's polls), as the window's stop button does, so the port is
// closed in order and no frame is cut in two. Every further signal during
// the run is taken the same way: a supervisor's second SIGTERM (to the
// program, then to its group) does not end it mid-exchange. The handler
// sets the link's stop flag, which a read looks at, and writes to a pipe; a
// thread of its own wakes the link's pauses from there. Where that thread
// cannot start (an address space too small for its stack) the flag alone
// stops the run, a pause then ending at its own time.

namespace devlink {
class DeviceLink;
}

namespace cli {

// From now on, the signals ask this link to stop. Until then they end the
// program at once, as by default: nothing is open yet.
void stopOnSignals(devlink::DeviceLink &link);
// The link is going away. A signal after a stop was asked for is let go
// by; a first one ends the program at once again, as nothing is open.
void stopNoLonger();

// The signal that asked for a stop, or 0.
int stopSignal();

}  // namespace cli
