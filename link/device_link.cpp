#include "link/device_link.h"

#include "link/control_bytes.h"
#include "link/failure_words.h"


namespace devlink {

DeviceLink::DeviceLink(Port &port, Display &display)
    : port_(port), display_(display)
{
}

void DeviceLink::beginOperation()
{
    if (!abandoned_)
        stop_ = false;
    port_.discardInput();
}

bool DeviceLink::sendByte(quint8 byte)
{
    return sendFrame(QByteArray(1, char(byte)));
}

bool DeviceLink::sendFrame(const QByteArray &frame)
{
    if (abandoned_ || !port_.isOpen()) {
        sendFailed_ = true;
        return false;
    }
    const qsizetype left = port_.sendBytes(frame);
    if (trace_) {
        for (qsizetype i = 0; i < frame.size(); ++i) {
            if (i < left)
                trace_->sent(quint8(frame[i]));
            else
                trace_->unsent(quint8(frame[i]));
        }
    }
    noticeLoss();
    if (left < frame.size())
        sendFailed_ = true;
    return left == frame.size();
}

std::optional<quint8> DeviceLink::readByte()
{
    if (abandoned_ || !port_.isOpen())
        return std::nullopt;
    if (stop_) {
        // Once per command in the trace: the reads after it are not made.
        if (!interrupted_)
            traceOutcome(QStringLiteral("остановлено: байты больше не читаются"));
        interrupted_ = true;
        return std::nullopt;
    }
    const auto byte = port_.readByte();
    if (trace_) {
        if (byte)
            trace_->received(*byte);
        else
            trace_->silence();
    }
    noticeLoss();
    return byte;
}

void DeviceLink::noticeLoss()
{
    if (port_.isOpen())
        return;
    const QString why = describeOpenFailure(port_.openFailure(), port_.openFailureDetail());
    if (trace_) {
        trace_->closed();
        if (!why.isEmpty())
            trace_->outcome(why);
    }
    if (!why.isEmpty())
        display_.setPortProblem(QStringLiteral("%1: %2").arg(portName_, why));
}

bool DeviceLink::openPort(const QString &name, qint32 speed)
{
    portName_ = name;
    portSpeed_ = speed;
    port_.setName(name);
    port_.setSpeed(speed);
    const bool opened = port_.open();
    if (trace_) {
        if (opened)
            trace_->opened(name, speed);
        else
            trace_->openFailed(name, port_.openFailureDetail());
    }
    return opened;
}

void DeviceLink::closePort()
{
    if (!port_.isOpen())
        return;
    port_.close();
    if (trace_)
        trace_->closed();
}

void DeviceLink::requestStop()
{
    {
        const std::lock_guard lock(pauseLock_);
        stop_ = true;
    }
    pauseWake_.notify_all();
}

void DeviceLink::abandon()
{
    abandoned_ = true;
    requestStop();
}

void DeviceLink::pause(int milliseconds)
{
    if (sleeper_) {
        sleeper_(milliseconds);
        return;
    }
    // One wait for the whole time, on the monotonic clock: it ends when the
    // time is up, not up to a slice later.
    std::unique_lock lock(pauseLock_);
    pauseWake_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stop_.load(); });
}

EnqReply DeviceLink::Zapros()
{
    // Every command begins here.
    sendFailed_ = false;
    interrupted_ = false;
    if (!port_.isOpen()) {
        traceOutcome(QStringLiteral("порт закрыт: ENQ не отправлен"));
        return {};
    }
    if (!sendByte(ENQ)) {
        traceOutcome(QStringLiteral("ENQ не отправлен: линия не принимает байты"));
        return {};
    }
    const EnqReply reply = EnqReply::of(readByte());
    if (trace_ && !interrupted_) {
        switch (reply.kind) {
        case EnqReply::Kind::Ready:
            trace_->outcome(QStringLiteral("ФР готов (ACK)"));
            break;
        case EnqReply::Kind::Busy:
            trace_->outcome(QStringLiteral("ФР занят (NAK)"));
            break;
        case EnqReply::Kind::None:
            trace_->outcome(QStringLiteral("нет ответа на ENQ"));
            break;
        case EnqReply::Kind::Other:
            trace_->outcome(QStringLiteral("ответ на ENQ: ") + reply.hex());
            break;
        }
    }
    return reply;
}

}  // namespace devlink
