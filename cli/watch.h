#pragma once
// tarvelinctl watch: polls registrars at an interval and serves what it
// found to Prometheus. Polite: a port is held only during its poll, a port
// another program holds (its lock file, or the far end busy) is "in use",
// never an error and never waited for.

#include "cli/invocation.h"
#include "cli/watch_metrics.h"
#include "link/device_link.h"

#include <QList>

namespace cli {

// One poll of one registrar on the link: open, enquiry, state query,
// close. The link's port is left closed.
PollResult pollRegistrar(devlink::DeviceLink &link, const Connection &registrar);

// Runs until SIGINT, SIGTERM or SIGHUP: 0 then. 3 when it cannot listen.
int runWatch(const Invocation &invocation, const QList<Connection> &registrars);

}  // namespace cli
