#pragma once
// The serial ports this machine has, and the list the port box offers:
// COM1 to COM9 first, as always, then every further port the system has,
// each under the name a user types to open it.

#include <QList>
#include <QString>
#include <QStringList>

namespace port {

// One port the system has, as its enumeration tells it.
struct SystemPort {
    QString name;      // the name that opens it: "ttyUSB0", "COM3", or a path
    QString location;  // where it leads: "/dev/ttyUSB0", a link's target
    QString description;
    QString manufacturer;
    QString serialNumber;
};

// One entry of the port box.
struct PortChoice {
    QString name;     // the item's text
    QString details;  // where it leads and what it is, one fact a line; may be empty
    // Whether the system has a port behind the name: COM1 to COM9 are
    // always listed, also those with no device (they can still be chosen).
    bool present = true;
};

// The machine's own ports (Qt's enumeration, udev on Linux).
QList<SystemPort> enumeratedPorts();
// The entries of a TARVELIN_PORTS directory that are (or lead to) character
// devices: any name, not only COMn. A stray file or a dangling link is no port.
QList<SystemPort> portsInDirectory(const QString &dir);
// What this machine offers: the TARVELIN_PORTS directory when it is set,
// and then the real enumeration is never consulted; else the enumeration.
QList<SystemPort> systemPorts();

// COM1 to COM9, then each further port in natural order (ttyUSB2 before
// ttyUSB10), none twice. A port the system has under a COM name's own
// device (ttyS0 to ttyS8 on Linux: COM1 to COM9 open them) is that COM
// item, not a second one; it lends the item its details, and a COM item
// no system port stands behind is marked absent. With a ports
// directory (`fromDirectory`) a name stands for itself: only an entry
// named COMn is the COMn item.
QList<PortChoice> portChoices(const QList<SystemPort> &ports, bool fromDirectory, bool windows);
// The same, for this machine and its environment.
QList<PortChoice> portChoices();

QStringList portNames(const QList<PortChoice> &choices);

}  // namespace port
