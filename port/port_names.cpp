/*
 * Turns a typed port name into the path to open, or into a Russian reason when it leads nowhere.
 * The first rule that fits decides, so a name with a slash skips both the directory and the COM
 * rule; the one-argument overload only supplies the platform and the environment.
 */
#include "port/port_names.h"

#include "port/system_names.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtGlobal>

namespace port {

ResolvedPort resolvePortName(const QString &name, const QString &portsDir, bool windows)
{
    if (name.isEmpty())
        return {{}, QStringLiteral("имя порта не задано")};
    if (windows || name.contains(QLatin1Char('/')))
        return {name, {}};

    if (!portsDir.isEmpty()) {
        const QString entry = QDir(portsDir).filePath(name);
        if (!QFileInfo::exists(entry))
            return {{}, QStringLiteral("нет порта %1 в каталоге %2").arg(shownName(name), shownName(portsDir))};
        return {entry, {}};
    }

    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]*)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto match = com.match(name);
    // COM1 becomes /dev/ttyS0 and com12 becomes /dev/ttyS11; COM0 and COM01 do not match and pass
    // through unchanged.
    if (match.hasMatch())
        return {QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toInt() - 1), {}};
    return {name, {}};
}

ResolvedPort resolvePortName(const QString &name)
{
#ifdef Q_OS_WIN
    const bool windows = true;
#else
    const bool windows = false;
#endif
    return resolvePortName(name, qEnvironmentVariable("TARVELIN_PORTS"), windows);
}

}  // namespace port
