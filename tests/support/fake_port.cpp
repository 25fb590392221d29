/*
 * Plays a whole serial line in memory, on the caller's thread. A byte the host writes is logged
 * and handed to the scripted device at once, and the reply is queued in input before the write
 * returns. Reads take from the front of that queue, so an empty queue counts as a time-out without
 * waiting. An open succeeds once the name has a device and the speed is above zero.
 */
#include "tests/support/fake_port.h"

#include "link/control_bytes.h"
#include "link/hex_text.h"

FakePort::Device FakePort::replyingAt(qint32 speed, quint8 reply)
{
    return [speed, reply](const QString &, qint32 at, quint8 sent) {
        // Speed 0 matches whatever the host set; with 2400, an ENQ sent at 9600 gets no reply.
        if (sent == devlink::ENQ && (speed == 0 || at == speed))
            return QByteArray(1, char(reply));
        return QByteArray();
    };
}

FakePort::Device FakePort::ready()
{
    return replyingAt(0, devlink::ACK);
}

FakePort::Device FakePort::replying(quint8 reply)
{
    return replyingAt(0, reply);
}

FakePort::Device FakePort::silent()
{
    return [](const QString &, qint32, quint8) { return QByteArray(); };
}

FakePort::Device FakePort::readyAt(qint32 speed)
{
    return replyingAt(speed, devlink::ACK);
}

QByteArray FakePort::answerSequence(const QByteArray &answer)
{
    QByteArray body;
    for (const char b : answer) {
        if (quint8(b) == devlink::DLE || quint8(b) == devlink::ETX)
            body.append(char(devlink::DLE));
        body.append(b);
    }
    body.append(char(devlink::ETX));
    // The XOR runs over the body as sent, with inserted DLEs and the closing ETX but without STX.
    // An answer of 41 gives 41 ^ 03 = 42, so the line carries 06 05 02 41 03 42 04.
    quint8 checksum = 0;
    for (const char b : body)
        checksum ^= quint8(b);
    return QByteArray() + char(devlink::ACK) + char(devlink::ENQ) + char(devlink::STX) + body +
           char(checksum) + char(devlink::EOT);
}

FakePort::Device FakePort::answering(std::function<QByteArray(const QByteArray &frame)> answer)
{
    // The frame so far; empty while no frame is coming in.
    auto frame = std::make_shared<QByteArray>();
    // The frame is shared because deliver() calls a fresh copy of the device for each byte; a
    // frame held by value would be lost between bytes.
    return [frame, answer](const QString &, qint32, quint8 sent) {
        if (frame->isEmpty()) {
            if (sent == devlink::ENQ)
                return QByteArray(1, char(devlink::ACK));
            if (sent == devlink::STX)
                frame->append(char(sent));
            return QByteArray();
        }
        frame->append(char(sent));
        // Requests are not escaped: the frame ends at an ETX whose next byte
        // is the checksum of everything after STX up to it.
        const qsizetype n = frame->size();
        if (n < 6 || quint8(frame->at(n - 2)) != devlink::ETX)
            return QByteArray();
        quint8 sum = 0;
        for (qsizetype i = 1; i < n - 1; ++i)
            sum ^= quint8(frame->at(i));
        // An ETX within the data gets this far too; unless the checksum happens to match, the
        // frame keeps growing. 02 31 32 33 03 33 is complete, as 31 ^ 32 ^ 33 ^ 03 = 33.
        if (sum != quint8(frame->at(n - 1)))
            return QByteArray();
        const QByteArray reply = answerSequence(answer(*frame));
        // Only an empty frame lets ENQ and STX count as controls again.
        frame->clear();
        return reply;
    };
}

FakePort::Device FakePort::answering(const QByteArray &answer)
{
    return answering([answer](const QByteArray &) { return answer; });
}

void FakePort::addPort(const QString &name, Device device)
{
    devices_.insert(name, std::move(device));
}

void FakePort::attach(Device device, const QString &name, qint32 speed)
{
    // Needs a closed port: on an open one the name is ignored and open() returns at once.
    addPort(name, std::move(device));
    setName(name);
    setSpeed(speed);
    open();
}

void FakePort::addFailingPort(const QString &name, port::OpenFailure failure, const QString &detail)
{
    // Consulted only for a name without a device, so addPort() under the same name wins.
    failing_.insert(name, {failure, detail});
}

QStringList FakePort::opens() const
{
    QStringList result;
    for (const QString &entry : log)
        if (entry.startsWith(QLatin1String("open ")))
            result << entry.mid(5);
    return result;
}

void FakePort::setName(const QString &name)
{
    if (!open_)
        name_ = name;
}

void FakePort::setSpeed(qint32 bitsPerSecond)
{
    speed_ = bitsPerSecond;
}

bool FakePort::open()
{
    if (open_)
        return true;
    failure_ = port::OpenFailure::None;
    detail_.clear();
    if (!devices_.contains(name_) || speed_ <= 0) {
        // A bad speed is reported ahead of a failure registered for the name.
        const Failure f = speed_ <= 0 ? Failure{port::OpenFailure::BadSettings, {}}
                                      : failing_.value(name_, {port::OpenFailure::NoSuchPort, {}});
        failure_ = f.failure;
        detail_ = f.detail;
        log << QStringLiteral("open-failed %1").arg(name_);
        return false;
    }
    open_ = true;
    input.clear();  // purged at open
    log << QStringLiteral("open %1@%2").arg(name_).arg(speed_);
    return true;
}

void FakePort::close()
{
    if (!open_)
        return;
    open_ = false;
    log << QStringLiteral("close");
}

void FakePort::deliver(quint8 byte)
{
    sent.append(char(byte));
    log << QStringLiteral("send %1").arg(devlink::hexByte(byte));
    // Relies on the port being open, which means open() found name_ in devices_; calling the empty
    // function of an unknown name would throw.
    input.append(devices_.value(name_)(name_, speed_, byte));
}

bool FakePort::sendByte(quint8 byte)
{
    return sendBytes(QByteArray(1, char(byte))) == 1;
}

qsizetype FakePort::sendBytes(const QByteArray &bytes)
{
    if (!open_)
        return 0;
    ++writes;
    qsizetype left = 0;
    for (const char b : bytes) {
        // With sendRoom 2, three bytes give two sends, one "unsent" and a result of 2. A negative
        // value is not counted down.
        if (sendRoom == 0) {
            log << QStringLiteral("unsent %1").arg(devlink::hexByte(quint8(b)));
            continue;
        }
        if (sendRoom > 0)
            --sendRoom;
        deliver(quint8(b));
        ++left;
    }
    return left;
}

std::optional<quint8> FakePort::readByte()
{
    if (!open_)
        return std::nullopt;
    // Runs before input is checked, so bytes it adds can satisfy this same read.
    if (beforeRead)
        beforeRead(reads_);
    ++reads_;
    if (input.isEmpty()) {
        ++readTimeouts;
        log << QStringLiteral("read -");
        return std::nullopt;
    }
    const auto byte = quint8(input.front());
    input.remove(0, 1);
    log << QStringLiteral("read %1").arg(devlink::hexByte(byte));
    return byte;
}

std::optional<quint8> FakePort::readWaitingByte()
{
    // Nothing waiting is no time-out here: neither the log nor the counters change.
    if (!open_ || input.isEmpty())
        return std::nullopt;
    const auto byte = quint8(input.front());
    input.remove(0, 1);
    log << QStringLiteral("read %1").arg(devlink::hexByte(byte));
    return byte;
}

void FakePort::discardInput()
{
    if (!input.isEmpty())
        log << QStringLiteral("discard %1").arg(input.size());
    input.clear();
}
