#pragma once
// Ctrl+C (SIGINT) and SIGTERM end a running operation at its next safe
// point (between search tries, print lines, the cut's polls), as the
// window's stop button does, so the port is closed in order and no frame is
// cut in two. A second signal of the same kind ends the program at once.

namespace devlink {
class DeviceLink;
}

namespace cli {

// From now on, the signals ask this link to stop. Until then they end the
// program at once, as by default: nothing is open yet.
void stopOnSignals(devlink::DeviceLink &link);
// The link is going away: the signals end the program at once again.
void stopNoLonger();

// The signal that asked for a stop, or 0.
int stopSignal();

}  // namespace cli
