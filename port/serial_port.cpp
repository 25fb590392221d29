#include "port/serial_port.h"

#include "port/port_names.h"
#include "port/system_error_words.h"
#include "port/system_names.h"

#include <QFileInfo>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>
#endif

namespace port {

namespace {

// QSerialPort reports a busy device and a forbidden one alike; tell them
// apart, since the user's remedy differs (close the other program, or join
// the dialout group).
OpenFailure classify(QSerialPort::SerialPortError error, const QString &path)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return OpenFailure::NoSuchPort;
    case QSerialPort::PermissionError:
#ifdef Q_OS_UNIX
        if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0)
            return OpenFailure::PermissionDenied;
#else
        Q_UNUSED(path);
#endif
        return OpenFailure::Busy;
    case QSerialPort::OpenError:
        return OpenFailure::Busy;
    case QSerialPort::UnsupportedOperationError:
        return OpenFailure::BadSettings;
    default:
        return OpenFailure::Other;
    }
}

}  // namespace

SerialPort::SerialPort() = default;

SerialPort::~SerialPort()
{
    close();
}

void SerialPort::setName(const QString &name)
{
    if (!port_.isOpen())
        name_ = name;
}

void SerialPort::setSpeed(qint32 bitsPerSecond)
{
    speed_ = bitsPerSecond;
    if (port_.isOpen()) {
        port_.setBaudRate(bitsPerSecond);
        port_.clear();
        port_.clearError();
    }
}

void SerialPort::fail(OpenFailure failure, const QString &detail)
{
    failure_ = failure;
    detail_ = detail;
}

bool SerialPort::open()
{
    if (port_.isOpen())
        return true;
    fail(OpenFailure::None, {});

    const ResolvedPort resolved = resolvePortName(name_);
    if (resolved.path.isEmpty()) {
        fail(OpenFailure::NoSuchPort, resolved.reason);
        return false;
    }
    QString path = resolved.path;
#ifdef Q_OS_UNIX
    // Open the device itself, not a link to it: the lock file then bears the
    // device's name, as other serial programs expect.
    const QFileInfo info(path);
    if (info.isSymLink()) {
        path = info.canonicalFilePath();
        if (path.isEmpty()) {
            fail(OpenFailure::NoSuchPort, QStringLiteral("ссылка %1 никуда не ведёт").arg(shownName(resolved.path)));
            return false;
        }
    }
#endif
    if (speed_ <= 0) {
        fail(OpenFailure::BadSettings, QStringLiteral("скорость %1 недопустима").arg(speed_));
        return false;
    }

    port_.setPortName(path);
    port_.setBaudRate(speed_);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    port_.setReadBufferSize(0);
    if (!port_.open(QIODevice::ReadWrite)) {
        // Out of descriptors (making the lock file, opening the device):
        // no other program holds the port, whatever the library's kind says.
        const int system = errnoOfSystemText(port_.errorString());
        const OpenFailure failure = system == EMFILE || system == ENFILE ? OpenFailure::Other
                                                                          : classify(port_.error(), path);
        fail(failure, serialErrorWords(port_.error(), port_.errorString()));
        port_.clearError();
        return false;
    }
    if (port_.baudRate() != speed_) {
        fail(OpenFailure::BadSettings, QStringLiteral("скорость %1 не поддерживается").arg(speed_));
        port_.close();
        return false;
    }
    // A pseudo-terminal has no modem lines: that failure is harmless.
    port_.setDataTerminalReady(true);
    port_.setRequestToSend(true);
    port_.clearError();
    port_.clear(QSerialPort::AllDirections);
    port_.clearError();
    return true;
}

void SerialPort::close()
{
    if (port_.isOpen())
        port_.close();
    port_.clearError();
}

bool SerialPort::isOpen() const
{
    return port_.isOpen();
}

OpenFailure SerialPort::openFailure() const
{
    return failure_;
}

QString SerialPort::openFailureDetail() const
{
    return detail_;
}

bool SerialPort::sendByte(quint8 byte)
{
    return sendBytes(QByteArray(1, char(byte))) == 1;
}

qsizetype SerialPort::sendBytes(const QByteArray &bytes)
{
    if (!port_.isOpen())
        return 0;
    // What did not leave in time is dropped, from Qt's buffer and the
    // system's: a late part of a frame would run into the next exchange.
    const auto giveUp = [this, &bytes] {
        const qsizetype left = bytes.size() - qMin<qsizetype>(bytes.size(), port_.bytesToWrite());
        // A vanished device fails every write at once from now on: the port
        // is closed, as a read that finds it gone closes it.
        if (port_.error() == QSerialPort::ResourceError)
            loseIfGone();
        else
            port_.clear(QSerialPort::Output);
        port_.clearError();
        return left;
    };
    if (port_.write(bytes) != bytes.size())
        return giveUp();
    // Straight to the system, without first asking whether the line takes
    // bytes: it nearly always does, and the question is a system call of
    // its own in every turn-around.
    port_.flush();
    // Each wait ends as soon as some of the bytes have gone to the system,
    // so the time-out runs afresh after every step forward: a send fails
    // only when the line takes nothing for sendTimeoutMs, as for one byte.
    while (port_.bytesToWrite() > 0) {
        if (!port_.waitForBytesWritten(sendTimeoutMs))
            return giveUp();
    }
    return bytes.size();
}

std::optional<quint8> SerialPort::readByte()
{
    return readWithin(readTimeoutMs);
}

std::optional<quint8> SerialPort::readWaitingByte()
{
    // A zero wait takes in what the system holds without waiting.
    return readWithin(0);
}

std::optional<quint8> SerialPort::readWithin(int timeoutMs)
{
    if (!port_.isOpen())
        return std::nullopt;
    if (port_.bytesAvailable() <= 0 && !port_.waitForReadyRead(timeoutMs)) {
        // A time-out is no broken port; a vanished device is, and reads on
        // it would otherwise fail at once forever.
        loseIfGone();
        port_.clearError();
        return std::nullopt;
    }
    char c = 0;
    if (!port_.getChar(&c))
        return std::nullopt;
    return static_cast<quint8>(c);
}

void SerialPort::loseIfGone()
{
#ifdef Q_OS_UNIX
    // A line hung up from the far side (the device's end of a terminal
    // closed, a USB adapter pulled) only shows in a poll: reads just time
    // out, and the loss would be seen only at the next write, after an
    // exchange had been blamed on a silent device.
    if (port_.error() != QSerialPort::ResourceError && port_.handle() >= 0) {
        pollfd p{int(port_.handle()), POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) {
            port_.close();
            fail(OpenFailure::DeviceGone, errnoWords(EIO));
            return;
        }
    }
#endif
    if (port_.error() != QSerialPort::ResourceError)
        return;
    // Kept before the close, which clears what the port knows of it.
    const QString words = serialErrorWords(port_.error(), port_.errorString());
    port_.close();
    fail(OpenFailure::DeviceGone, words);
}

void SerialPort::discardInput()
{
    if (!port_.isOpen())
        return;
    port_.readAll();
    port_.clear(QSerialPort::Input);
    port_.clearError();
}

}  // namespace port
