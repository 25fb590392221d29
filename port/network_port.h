#pragma once
// A serial port on another machine, exported to the network by a
// serial-to-network server such as ser2net: rfc2217://HOST:PORT (telnet
// with the COM-PORT option, so the speed is set from here) or
// tcp://HOST:PORT (a raw socket; the far end fixes the speed). It behaves
// as the local serial port does: 8N1, the speed set at open and at once on
// a change, the same time-outs, and an open that says why it failed.

#include "port/port.h"

#include <QElapsedTimer>

#include <memory>

namespace port {

class GensioConnection;
struct NetworkAddress;

class NetworkPort final : public Port {
public:
    // How long the far end may take to take the connection, and to answer
    // the line settings, before the open is given up.
    static constexpr int connectTimeoutMs = 3000;
    static constexpr int lineTimeoutMs = 2000;
    // A raw socket has no settings to answer: how long the far end has to
    // refuse a connection it took (its port busy) before the open counts.
    static constexpr int refusalGraceMs = 100;
    // ser2net takes a few milliseconds to let go of its serial port after a
    // connection closes, and refuses a new one meanwhile as "in use". An
    // open that follows our own close of the same port keeps trying that
    // long.
    static constexpr int reopenGraceMs = 1000;

    NetworkPort();
    ~NetworkPort() override;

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
    bool tryOpen();
    // tryOpen's steps. Why the connect failed, in the user's words.
    void failConnect(int err, const NetworkAddress &address);
    // A raw socket: the far end did not close it at once (its port busy).
    bool farEndKeepsRawSocket(GensioConnection &connection);
    // RFC 2217: the far end sets its line to the speed and keeps 8N1.
    bool setUpRemoteLine(GensioConnection &connection);
    // The far end closed a connection it had taken: its port is in use by
    // another client, or did not open. Its own words say which.
    bool refusedAtFarEnd(GensioConnection &connection);
    void fail(OpenFailure failure, const QString &detail);
    // The far end ended the connection: close, and keep why.
    void lose(int error);

    std::unique_ptr<GensioConnection> connection_;
    bool rawSocket_ = false;
    QString closedName_;       // the port this one closed last...
    QElapsedTimer sinceClose_;  // ...and when
    QString name_;
    qint32 speed_ = defaultSpeed;
    OpenFailure failure_ = OpenFailure::None;
    QString detail_;
};

}  // namespace port
