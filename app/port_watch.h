#pragma once
// Tells the window when serial ports come and go (a USB adapter plugged in
// or pulled out), without asking the device: it watches the folders the
// device nodes appear in (/dev, /dev/serial/by-id, or the ports directory
// TARVELIN_PORTS names) through the system's file notifications.

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

namespace app {

class PortWatch : public QObject {
    Q_OBJECT
public:
    explicit PortWatch(QObject *parent = nullptr);

    // Whether the port's device node is there: a network port always is
    // (its far end is no file of this machine).
    static bool present(const QString &portName);

signals:
    // A moment after the last change of a burst (an adapter makes several).
    void changed();

private:
    void watchFolders();

    QFileSystemWatcher watcher_;
    QTimer settle_;
};

}  // namespace app
