#pragma once
// The port the program uses: it reads the name at each open and opens the
// local serial port it names, or, for rfc2217://HOST:PORT and
// tcp://HOST:PORT, the serial port on another machine over the network.
// Every front end that opens ports through it accepts both kinds.

#include "port/network_port.h"
#include "port/serial_port.h"

namespace port {

class AnyPort final : public Port {
public:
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
    void setStopCheck(StopCheck check) override;

private:
    SerialPort serial_;
    NetworkPort network_;
    Port *current_ = &serial_;  // the kind opened last
    QString name_;
    qint32 speed_ = defaultSpeed;
};

}  // namespace port
