#pragma once
// Where a port name typed in the port box leads on this machine.

#include <QString>

namespace port {

struct ResolvedPort {
    QString path;    // what to open; empty when the name leads nowhere
    QString reason;  // why it leads nowhere (empty when path is set)
};

// Windows: the name goes to the system unchanged.
// Linux: a name with "/" is a device path used as it is. When portsDir is
// given (the TARVELIN_PORTS directory), any other name is the entry of that
// name in it, and a missing entry does not exist: tests and the demo never
// touch the machine's real ports. Without it, COMn is /dev/ttyS<n-1> (as
// Wine maps it), and other names go to the serial library (ttyUSB0 means
// /dev/ttyUSB0).
ResolvedPort resolvePortName(const QString &name, const QString &portsDir, bool windows);

// The same, for this machine and its environment.
ResolvedPort resolvePortName(const QString &name);

}  // namespace port
