#pragma once
// One registrar the window works with: its port, speed and password, a
// name where the user gave one, and its own connection (a device thread
// that owns its port), exchange log and status. Operations on one session
// run one at a time; different sessions run side by side.

#include "app/device_thread.h"
#include "app/session_display.h"
#include "trace/trace.h"

#include <QObject>
#include <QString>

namespace app {

class RegistrarSession : public QObject {
    Q_OBJECT
public:
    RegistrarSession(const DeviceThread::PortFactory &portFactory, devlink::Display &window,
                     QObject *parent = nullptr);
    ~RegistrarSession() override;

    QString name;
    QString port;
    QString speed;
    QString password;
    // Learned from the device's state answer or a search.
    QString model;
    QString serial;

    DeviceThread &device() { return device_; }
    const DeviceThread &device() const { return device_; }
    SessionDisplay &display() { return display_; }
    trace::Trace &trace() { return trace_; }

    // The adapter behind the port was pulled out (or is back): said in
    // the list at once, before any operation finds it out.
    void setUnplugged(bool unplugged);
    bool unplugged() const { return unplugged_; }
    // A search for every registrar found the port held by another program:
    // said until an operation of this session tells more.
    void setFoundHeld(bool held);

    // The connection state in words for the list: "не подключен",
    // "готов", "ФР занят", "нет ответа", "порт занят другой программой",
    // "устройство отключено", or "выполняется операция" while one runs.
    QString stateText() const;
    // The port is held open by this session (as the last operation left it).
    bool holdsPort() const;

signals:
    // Anything the list shows changed.
    void changed();

private:
    trace::Trace trace_;
    SessionDisplay display_;
    DeviceThread device_;
    bool unplugged_ = false;
    bool foundHeld_ = false;
};

}  // namespace app
