/*
 * Work reaches the device thread as lambdas queued to context_, which lives there, and results are
 * queued back to this object's thread. busy_ and condition_ are used on the window's side alone
 * and need no lock; port_ and link_ are made and destroyed on the device thread.
 */
#include "app/device_thread.h"

namespace app {

DeviceThread::DeviceThread(PortFactory portFactory, devlink::Display &display, trace::Trace *trace,
                           QObject *parent)
    : QObject(parent), trace_(trace)
{
    thread_.setObjectName(QStringLiteral("device"));
    context_ = new QObject;
    context_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
    // Blocking keeps the arguments captured by reference alive, and link_ exists once the
    // constructor returns.
    QMetaObject::invokeMethod(
        context_,
        [this, &portFactory, &display, trace] {
            port_ = portFactory();
            link_ = std::make_unique<devlink::DeviceLink>(*port_, display);
            link_->setTrace(trace);
        },
        Qt::BlockingQueuedConnection);
}

DeviceThread::~DeviceThread()
{
    shutdown();
}

bool DeviceThread::run(Operation operation)
{
    if (busy_ || !thread_.isRunning())
        return false;
    // Set before queueing and cleared by the queued reply, so a run() in between is refused.
    busy_ = true;
    QMetaObject::invokeMethod(context_, [this, operation = std::move(operation)] {
        link_->beginOperation();
        operation(*link_);
        // Its last step is over: a log file gets it before the window hears.
        if (trace_)
            trace_->endStep();
        const LinkCondition condition{link_->port().isOpen(), link_->port().openFailure(), link_->lastReply().kind};
        QMetaObject::invokeMethod(this, [this, condition] {
            condition_ = condition;
            // Cleared before the signal, so that a slot may start the next operation at once.
            busy_ = false;
            emit operationFinished();
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    return true;
}

void DeviceThread::requestStop()
{
    if (link_)
        link_->requestStop();
}

void DeviceThread::setPassword(const QString &text)
{
    if (link_)
        link_->setPassword(text);
}

void DeviceThread::shutdown()
{
    if (!thread_.isRunning())
        return;
    // Called directly, because a queued call would wait behind the very operation it has to end.
    link_->abandon();
    // Queued behind the running operation, which now ends quickly.
    QMetaObject::invokeMethod(context_, [this] {
        port_->close();
        // The link was built on *port_, so it goes first.
        link_.reset();
        port_.reset();
    }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void DeviceThread::listPorts(PortsListed done)
{
    if (!thread_.isRunning())
        return;
    QMetaObject::invokeMethod(context_, [this, done = std::move(done)] {
        const QList<port::PortChoice> ports = port::portChoices();
        // Dropped if the window is gone by then.
        QMetaObject::invokeMethod(this, [done, ports] { done(ports); }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

}  // namespace app
