#pragma once
// The real port: QSerialPort, used from the thread that owns it (QSerialPort needs a QThread, not a bare std::thread).

#include "port/port.h"

#include <QSerialPort>

namespace port {

class SerialPort final : public Port {
public:
    SerialPort();
    ~SerialPort() override;

    void setName(const QString &name) override;
    void setSpeed(qint32 bitsPerSecond) override;
    bool open() override;
    void close() override;
    bool isOpen() const override;
    OpenFailure openFailure() const override;
    QString openFailureDetail() const override;
    bool sendByte(quint8 byte) override;
    qsizetype sendBytes(const QByteArray &bytes) override;
    std::optional<quint8> readByte() override;
    std::optional<quint8> readWaitingByte() override;
    void discardInput() override;

private:
    std::optional<quint8> readWithin(int timeoutMs);
    void fail(OpenFailure failure, const QString &detail);
    // The device went away under an open port (QSerialPort's resource
    // error): close it, and keep why for the user.
    void loseIfGone();

    QSerialPort port_;
    QString name_;
    qint32 speed_ = defaultSpeed;
    OpenFailure failure_ = OpenFailure::None;
    QString detail_;
};

}  // namespace port
