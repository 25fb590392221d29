#include "link/device_link.h"

#include "link/control_bytes.h"
#include "link/failure_words.h"
#include "link/hex_text.h"
#include "port/network_address.h"
#include "port/system_names.h"

#include <QDeadlineTimer>


namespace devlink {

DeviceLink::DeviceLink(port::Port &port, Display &display)
    : port_(port), display_(display), password_(hexByte(standardModel.factoryPassword))
{
    // A port's own long waits (a network connect) end for a stop too.
    port_.setStopCheck([this] { return stop_.load(); });
}

DeviceLink::~DeviceLink()
{
    port_.setStopCheck({});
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

void DeviceLink::setPassword(const QString &text)
{
    const std::lock_guard lock(passwordLock_);
    password_ = text;
}

QString DeviceLink::password() const
{
    const std::lock_guard lock(passwordLock_);
    return password_;
}

void DeviceLink::reportPortProblem(const QString &text)
{
    portProblem_ = text;
    display_.setPortProblem(text);
}

void DeviceLink::markInterrupted()
{
    // Once per command in the trace: the reads after it are not made.
    if (!interrupted_)
        traceOutcome(QStringLiteral("остановлено: байты больше не читаются"));
    interrupted_ = true;
}

bool DeviceLink::stopBeforeFrame()
{
    if (!stop_)
        return false;
    if (!interrupted_)
        traceOutcome(QStringLiteral("остановлено: кадр не отправлен"));
    interrupted_ = true;
    return true;
}

std::optional<quint8> DeviceLink::readByte()
{
    if (abandoned_ || !port_.isOpen())
        return std::nullopt;
    if (stop_ && !inAnswer_) {
        markInterrupted();
        return std::nullopt;
    }
    const auto byte = port_.readByte();
    if (byte)
        ++bytesRead_;
    if (trace_) {
        if (byte)
            trace_->received(*byte);
        else
            trace_->silence();
    }
    noticeLoss();
    // A stop that came while this read waited: its silence is the stop's,
    // not the device's.
    if (!byte && stop_)
        markInterrupted();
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
        reportPortProblem(QStringLiteral("%1: %2").arg(port::shownName(portName_), why));
}

bool DeviceLink::openPort(const QString &name, qint32 speed)
{
    portName_ = name;
    portSpeed_ = speed;
    port_.setName(name);
    port_.setSpeed(speed);
    const bool opened = port_.open();
    if (!opened && stop_)
        markInterrupted();
    if (trace_) {
        if (opened)
            trace_->opened(port::shownName(name), speed);
        else
            trace_->openFailed(port::shownName(name), port_.openFailureDetail());
    }
    return opened;
}

qint32 DeviceLink::paceSpeed() const
{
    constexpr qint32 slowestListed = 2400;
    return portSpeed_ > 0 && !port::isRawSocketName(portName_) ? portSpeed_ : slowestListed;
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

EnqReply DeviceLink::enquire()
{
    if (!sendByte(ENQ)) {
        traceOutcome(QStringLiteral("ENQ не отправлен: линия не принимает байты"));
        return {};
    }
    return EnqReply::of(readByte());
}

std::optional<quint8> DeviceLink::takeWaitingByte()
{
    const auto waiting = port_.readWaitingByte();
    if (waiting)
        ++bytesRead_;
    if (waiting && trace_)
        trace_->received(*waiting);
    return waiting;
}

bool DeviceLink::moreFollows()
{
    // Three byte times at the line's pace, and a little for the host.
    constexpr qint64 bytes = 3;
    const qint64 speed = paceSpeed();
    pause(int((bytes * 10 * 1000 + speed - 1) / speed) + 2);
    return takeWaitingByte().has_value();
}

EnqReply DeviceLink::Zapros(Retry retry)
{
    // Every command begins here.
    sendFailed_ = false;
    interrupted_ = false;
    if (stop_) {
        markInterrupted();
        return {};
    }
    if (!port_.isOpen()) {
        traceOutcome(QStringLiteral("порт закрыт: ENQ не отправлен"));
        return {};
    }
    // How long an old exchange may still keep the device: the rest of its
    // answer at the line's pace, and the device's own wait for the
    // acknowledgement that never comes, before its EOT.
    const qint32 speed = paceSpeed();
    const QDeadlineTimer unsettled(lineUnsettled_ ? 2 * answerBoundMs(speed) + 1000 : 0, Qt::PreciseTimer);
    lineUnsettled_ = false;
    EnqReply reply = enquire();
    // A busy device says NAK and nothing more. A NAK with bytes on its
    // heels is the noise after the last exchange's EOT, followed by the
    // device's reply to this enquiry: no proof that the device is busy.
    if (retry == Retry::AfterStrayBytes && reply.busy() && moreFollows())
        reply.kind = EnqReply::Kind::Other;
    // After stray bytes the device may still be finishing an old exchange
    // (waiting for an acknowledgement that never comes, then its EOT): a
    // silence then is no proof of absence either, until the line has
    // settled and the device answered.
    constexpr int maxEnquiries = 4;
    // Within an old exchange's time, asked again while it may last; each
    // try costs a read's time-out or more, so this many is never reached
    // on a real line, only where reads cost nothing.
    constexpr int maxEnquiriesWhileUnsettled = 16;
    std::optional<EnqReply> stray;  // the last stray byte, kept if only silence follows it
    for (int tries = 1; retry == Retry::AfterStrayBytes && !interrupted_ && !sendFailed_ && port_.isOpen(); ++tries) {
        const bool waiting = !unsettled.hasExpired();
        if (reply.kind == EnqReply::Kind::Other)
            stray = reply;
        else if (!reply.none() || !(stray || waiting))
            break;
        if (tries >= (waiting ? maxEnquiriesWhileUnsettled : maxEnquiries))
            break;
        if (trace_)
            trace_->outcome(reply.none() ? QStringLiteral("нет ответа на ENQ: ФР мог ещё заканчивать прежний обмен")
                                         : QStringLiteral("ответ на ENQ: %1: на линии байты прежнего обмена, "
                                                          "ожидание тишины")
                                               .arg(reply.hex()));
        settleLine();
        if (stop_) {
            markInterrupted();
            break;
        }
        reply = enquire();
    }
    // Garbage, then nothing: the garbage is what there is to tell.
    if (stray && reply.none() && !interrupted_ && !sendFailed_ && port_.isOpen())
        reply = *stray;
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
    if (!interrupted_)
        lastReply_ = reply;
    return reply;
}

}  // namespace devlink
