/*
 * Gathers the machine's serial ports and turns them into the entries of the port box. The ports
 * come either from Qt's enumeration or from the directory TARVELIN_PORTS names, both as SystemPort
 * records. portChoices first lays out the nine COM entries as absent, then lets comNumber decide
 * for each port whether it fills one of them or joins the sorted list behind them. Nothing is
 * cached: the environment and the ports are read again on each call.
 */
#include "port/system_ports.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace port {

namespace {

// The patterns in comNumber hold this same bound. A number above it would index past the COM
// entries in portChoices, so change them together.
constexpr int comPorts = 9;

QString comName(int n)
{
    return QStringLiteral("COM%1").arg(n);
}

// Which of COM1 to COM9 a system port is, or 0: on Windows its own name,
// in a ports directory an entry of exactly that name, on Linux ttyS<n-1>
// (the device COMn opens).
int comNumber(const SystemPort &port, bool fromDirectory, bool windows)
{
    // One digit between anchors: COM10 or ttyS9 matches none of these and becomes a further port.
    static const QRegularExpression com(QStringLiteral("^COM([1-9])$"));
    static const QRegularExpression comAnyCase(QStringLiteral("^COM([1-9])$"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression ttyS(QStringLiteral("^ttyS([0-8])$"));
    if (fromDirectory) {
        // Case counts here: an entry "com3" gives 0 and stays an item of its own.
        const auto match = com.match(port.name);
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    }
    if (windows) {
        const auto match = comAnyCase.match(port.name);
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    }
    const auto match = ttyS.match(port.name);
    // ttyS0 gives 1 and ttyS8 gives 9, so 0 is left free to mean "none".
    return match.hasMatch() ? match.captured(1).toInt() + 1 : 0;
}

QString details(const SystemPort &port, const QString &itemName)
{
    QStringList lines;
    // A port named by its full path would otherwise show that path twice.
    if (!port.location.isEmpty() && port.location != itemName)
        lines << port.location;
    if (!port.description.isEmpty())
        lines << port.description;
    if (!port.manufacturer.isEmpty())
        lines << QStringLiteral("Изготовитель: %1").arg(port.manufacturer);
    if (!port.serialNumber.isEmpty())
        lines << QStringLiteral("Серийный номер: %1").arg(port.serialNumber);
    return lines.join(QLatin1Char('\n'));
}

// The digits without their leading zeros ("0" stays "0").
QString withoutLeadingZeros(const QString &digits)
{
    qsizetype first = 0;
    // Stops before the last digit, so "000" becomes "0" and not an empty string.
    while (first + 1 < digits.size() && digits[first] == QLatin1Char('0'))
        ++first;
    return digits.sliced(first);
}

// ttyUSB2 before ttyUSB10: a trailing number compares as a number, of any
// length.
bool naturalLess(const QString &a, const QString &b)
{
    // The lazy first group leaves the whole run of digits to the second: "ttyUSB10" splits into
    // "ttyUSB" and "10". A greedy one would leave only "0".
    static const QRegularExpression trailingDigits(QStringLiteral("^(.*?)(\\d+)$"));
    const auto ma = trailingDigits.match(a);
    const auto mb = trailingDigits.match(b);
    if (ma.hasMatch() && mb.hasMatch() && ma.captured(1) == mb.captured(1)) {
        const QString na = withoutLeadingZeros(ma.captured(2));
        const QString nb = withoutLeadingZeros(mb.captured(2));
        // Without leading zeros the shorter number is the smaller: "2" comes before "10". Nothing
        // is converted to an integer, so no length overflows.
        if (na.size() != nb.size())
            return na.size() < nb.size();
        if (na != nb)
            return na < nb;
    }
    // Also reached when the numbers are equal but written differently, as in "tty01" and "tty1".
    return a < b;
}

#ifdef Q_OS_UNIX
bool isCharacterDevice(const QString &path)
{
    // stat follows links, so a link to a device counts as one; a failed call counts as no device.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}
#endif

}  // namespace

QList<SystemPort> enumeratedPorts()
{
    QList<SystemPort> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        SystemPort port;
        port.location = info.systemLocation();
        // The short name opens the device only where the serial library
        // finds it by that name (under /dev, or on Windows).
#ifdef Q_OS_WIN
        port.name = info.portName();
#else
        port.name = port.location == QStringLiteral("/dev/") + info.portName() ? info.portName()
                                                                                 : port.location;
#endif
        port.description = info.description();
        port.manufacturer = info.manufacturer();
        port.serialNumber = info.serialNumber();
        ports << port;
    }
    return ports;
}

QList<SystemPort> portsInDirectory(const QString &dir)
{
    QList<SystemPort> ports;
    // Device nodes are not regular files: without QDir::System they would not be listed. That flag
    // also lets dangling links in, hence the check below.
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (!entry.exists())
            continue;  // a link that leads nowhere
#ifdef Q_OS_UNIX
        if (!isCharacterDevice(entry.filePath()))
            continue;
#endif
        SystemPort port;
        port.name = entry.fileName();
        // A link COM3 to /dev/ttyUSB0 keeps the name "COM3" and shows the device at the end of the
        // chain as its location.
        port.location = entry.isSymLink() ? entry.canonicalFilePath() : entry.filePath();
        ports << port;
    }
    return ports;
}

QList<SystemPort> systemPorts()
{
    // A variable set to nothing counts as unset.
    const QString dir = qEnvironmentVariable("TARVELIN_PORTS");
    return dir.isEmpty() ? enumeratedPorts() : portsInDirectory(dir);
}

QList<PortChoice> portChoices(const QList<SystemPort> &ports, bool fromDirectory, bool windows)
{
    QList<PortChoice> choices;
    for (int n = 1; n <= comPorts; ++n) {
        // COMn sits at index n - 1, absent until a port claims it.
        PortChoice choice{comName(n), {}, false};
        // Say where COMn leads on Linux, as the port names resolve it.
        if (!fromDirectory && !windows)
            choice.details = QStringLiteral("/dev/ttyS%1").arg(n - 1);
        choices << choice;
    }

    QList<PortChoice> further;
    for (const SystemPort &port : ports) {
        if (port.name.isEmpty())
            continue;
        if (const int n = comNumber(port, fromDirectory, windows)) {
            // Replaces the provisional /dev/ttyS text with what the system reports.
            choices[n - 1].details = details(port, comName(n));
            choices[n - 1].present = true;
            continue;
        }
        // The first port of a name wins; a later one's details are dropped.
        const bool listed = std::any_of(further.cbegin(), further.cend(),
                                        [&](const PortChoice &c) { return c.name == port.name; });
        if (!listed)
            further << PortChoice{port.name, details(port, port.name)};
    }
    // Only the further ports are sorted, so the COM entries keep their places in front.
    std::sort(further.begin(), further.end(),
              [](const PortChoice &a, const PortChoice &b) { return naturalLess(a.name, b.name); });
    return choices + further;
}

QList<PortChoice> portChoices()
{
#ifdef Q_OS_WIN
    const bool windows = true;
#else
    const bool windows = false;
#endif
    // Must agree with the source systemPorts picks, as comNumber reads names from a directory by
    // other rules.
    const bool fromDirectory = !qEnvironmentVariable("TARVELIN_PORTS").isEmpty();
    return portChoices(systemPorts(), fromDirectory, windows);
}

QStringList portNames(const QList<PortChoice> &choices)
{
    // Keeps the order, so a name's index is also its choice's index.
    QStringList names;
    for (const PortChoice &choice : choices)
        names << choice.name;
    return names;
}

}  // namespace port
