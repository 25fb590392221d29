/*
 * Joins one device thread, its display and its trace, and puts the state of the connection into
 * words. The flags unplugged_ and foundHeld_ are set from outside and take precedence over the
 * condition the thread reports. A finished operation may clear them, and changed tells listeners
 * to read stateText again.
 */
#include "app/registrar_session.h"

namespace app {

// device_ is given display_ and trace_, so it has to stay declared after them: members are built
// in that order and destroyed in reverse.
RegistrarSession::RegistrarSession(const DeviceThread::PortFactory &portFactory, devlink::Display &window,
                                   QObject *parent)
    : QObject(parent), display_(window), device_(portFactory, display_, &trace_)
{
    connect(&device_, &DeviceThread::operationFinished, this, [this] {
        // An operation that opened the port again found the adapter back.
        if (device_.condition().open)
            unplugged_ = false;
        // Dropped after any operation, even a failed one, whose own result is newer; unplugged_
        // falls only if the port is open.
        foundHeld_ = false;
        emit changed();
    });
}

RegistrarSession::~RegistrarSession()
{
    device_.shutdown();
}

void RegistrarSession::setUnplugged(bool unplugged)
{
    if (unplugged_ == unplugged)
        return;
    unplugged_ = unplugged;
    emit changed();
}

void RegistrarSession::setFoundHeld(bool held)
{
    foundHeld_ = held;
    emit changed();
}

bool RegistrarSession::holdsPort() const
{
    return device_.condition().open && !unplugged_;
}

// The first state that applies wins. With the adapter pulled out, the text says so even while the
// last condition still has the port open.
QString RegistrarSession::stateText() const
{
    using port::OpenFailure;
    using Reply = devlink::EnqReply::Kind;
    if (device_.busy())
        return QStringLiteral("выполняется операция");
    const LinkCondition &c = device_.condition();
    if (unplugged_ || c.failure == OpenFailure::DeviceGone)
        return QStringLiteral("устройство отключено");
    if (foundHeld_)
        return QStringLiteral("порт занят другой программой");
    if (!c.open) {
        switch (c.failure) {
        case OpenFailure::Busy:
        case OpenFailure::BusyAtFarEnd: return QStringLiteral("порт занят другой программой");
        case OpenFailure::NoSuchPort: return QStringLiteral("порт не найден");
        case OpenFailure::PermissionDenied: return QStringLiteral("нет прав на порт");
        default: return QStringLiteral("не подключен");
        }
    }
    switch (c.reply) {
    case Reply::Ready: return QStringLiteral("подключен, готов");
    case Reply::Busy: return QStringLiteral("подключен, ФР занят");
    case Reply::Other:
    case Reply::None: break;
    }
    return QStringLiteral("подключен, нет ответа");
}

}  // namespace app
