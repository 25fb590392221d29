#include "app/port_watch.h"

#include "port/network_address.h"
#include "port/port_names.h"

#include <QFileInfo>

namespace app {

namespace {

// Long enough for the burst of nodes and links one adapter makes.
constexpr int settleMs = 100;

QStringList watchedFolders()
{
    const QString portsDir = qEnvironmentVariable("TARVELIN_PORTS");
    if (!portsDir.isEmpty())
        return {portsDir};
    return {QStringLiteral("/dev"), QStringLiteral("/dev/serial"), QStringLiteral("/dev/serial/by-id")};
}

}  // namespace

PortWatch::PortWatch(QObject *parent) : QObject(parent)
{
    settle_.setSingleShot(true);
    settle_.setInterval(settleMs);
    connect(&settle_, &QTimer::timeout, this, [this] {
        // /dev/serial comes with the first USB adapter: watched from then on.
        watchFolders();
        emit changed();
    });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, &settle_, qOverload<>(&QTimer::start));
    watchFolders();
}

void PortWatch::watchFolders()
{
    for (const QString &folder : watchedFolders())
        if (QFileInfo(folder).isDir() && !watcher_.directories().contains(folder))
            watcher_.addPath(folder);
}

bool PortWatch::present(const QString &portName)
{
#ifdef Q_OS_WIN
    Q_UNUSED(portName);
    return true;  // no device nodes to look at
#endif
    if (port::isNetworkPortName(portName))
        return true;
    const port::ResolvedPort resolved = port::resolvePortName(portName);
    if (resolved.path.isEmpty())
        return false;
    const QString path = resolved.path.contains(QLatin1Char('/')) ? resolved.path
                                                                   : QStringLiteral("/dev/") + resolved.path;
    return QFileInfo::exists(path);
}

}  // namespace app
