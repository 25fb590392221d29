#pragma once
// The thread that owns the port. The window hands it one operation at a
// time; the operation talks to the device there and reports through the
// Display, so the window never waits on the line.

#include "link/device_link.h"
#include "link/display.h"
#include "port/port.h"
#include "port/system_ports.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

namespace app {

// How the line stood when the last operation ended: for the list of
// registrars, which shows each one's state without asking the device.
struct LinkCondition {
    bool open = false;  // the port is held by this program
    port::OpenFailure failure = port::OpenFailure::None;  // why it is not, where it did not open
    devlink::EnqReply::Kind reply = devlink::EnqReply::Kind::None;  // to the last enquiry
};

class DeviceThread : public QObject {
    Q_OBJECT
public:
    using PortFactory = std::function<std::unique_ptr<port::Port>()>;
    using Operation = std::function<void(devlink::DeviceLink &)>;

    // The port is made by the factory on the device thread and lives there.
    DeviceThread(PortFactory portFactory, devlink::Display &display, trace::Trace *trace = nullptr,
                 QObject *parent = nullptr);
    ~DeviceThread() override;

    // Called on the window's thread.
    bool busy() const { return busy_; }
    // As the last operation left it.
    const LinkCondition &condition() const { return condition_; }
    // Starts the operation unless one is running; false then.
    bool run(Operation operation);
    void requestStop();
    // The password the frames carry from the next one built on, even within
    // a running operation.
    void setPassword(const QString &text);
    // Ends a running operation within one read time-out, closes the port and
    // the thread. Safe to call twice.
    void shutdown();

    // Lists the system's ports on the device thread, after any running
    // operation (the enumeration may open a device to ask what it is), then
    // hands the list to `done` on the window's thread.
    using PortsListed = std::function<void(const QList<port::PortChoice> &)>;
    void listPorts(PortsListed done);

signals:
    void operationFinished();

private:
    QThread thread_;
    QObject *context_ = nullptr;  // lives on thread_, runs the operations
    std::unique_ptr<port::Port> port_;
    std::unique_ptr<devlink::DeviceLink> link_;
    trace::Trace *const trace_;
    bool busy_ = false;
    LinkCondition condition_;
};

}  // namespace app
