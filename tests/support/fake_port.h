#pragma once
// An in-memory port: named ports that open or fail, a scripted device on the
// other side, and a log of everything the host did, so a test can compare
// the exact sequence on the line.

#include "port/port.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <functional>

class FakePort final : public port::Port {
public:
    // What the device puts on the line in answer to one byte from the host,
    // given the port it sits on and the speed the host set.
    using Device = std::function<QByteArray(const QString &port, qint32 speed, quint8 sent)>;

    static Device ready();                      // ACK to ENQ
    static Device replying(quint8 reply);       // that byte to ENQ
    static Device silent();                     // nothing ever
    static Device readyAt(qint32 speed);        // ACK only at that speed
    static Device replyingAt(qint32 speed, quint8 reply);
    // A ready device that answers every well-formed request frame with the
    // whole answer sequence (ACK, ENQ, STX, the answer escaped, ETX,
    // checksum, EOT), the answer given without its STX and ETX. The answer
    // may depend on the frame.
    static Device answering(std::function<QByteArray(const QByteArray &frame)> answer);
    static Device answering(const QByteArray &answer);
    // The bytes the device sends for one answer.
    static QByteArray answerSequence(const QByteArray &answer);

    void addPort(const QString &name, Device device);
    // Adds the port, names it, sets the speed and opens it: a device
    // already connected, for tests of what happens after the connect.
    void attach(Device device, const QString &name = QStringLiteral("COM1"), qint32 speed = 115200);
    void addFailingPort(const QString &name, port::OpenFailure failure, const QString &detail);

    // Bytes from the device waiting to be read.
    QByteArray input;
    // Every byte the host sent, in order, on any port.
    QByteArray sent;
    // "open COM1@2400", "open-failed COM2", "close", "send 05", "read 06",
    // "read -" (time-out), "discard 2" (bytes dropped). Tests may append.
    QStringList log;
    int readTimeouts = 0;
    // How many writes the host made: one per sendByte, one per sendBytes.
    int writes = 0;

    QString name() const { return name_; }
    qint32 speed() const { return speed_; }
    QStringList opens() const;  // the "NAME@SPEED" of each successful open

    void setName(const QString &name) override;
    void setSpeed(qint32 bitsPerSecond) override;
    bool open() override;
    void close() override;
    bool isOpen() const override { return open_; }
    port::OpenFailure openFailure() const override { return failure_; }
    QString openFailureDetail() const override { return detail_; }
    bool sendByte(quint8 byte) override;
    // Logged byte by byte, as sendByte; the device answers each in turn.
    qsizetype sendBytes(const QByteArray &bytes) override;
    // How many more bytes the line takes before it takes no more, as from a
    // far end that stopped reading; -1 (unless set): no end. A refused byte
    // is logged "unsent XX" and never reaches the device.
    int sendRoom = -1;
    // Called before each read that waits, with how many such reads came
    // before it: a test holds the host up there, or asks for a stop while
    // the read waits.
    std::function<void(int read)> beforeRead;
    std::optional<quint8> readByte() override;
    // What the device has put on the line is all there is: a byte if any.
    std::optional<quint8> readWaitingByte() override;
    void discardInput() override;

private:
    void deliver(quint8 byte);

    struct Failure {
        port::OpenFailure failure;
        QString detail;
    };
    QHash<QString, Device> devices_;
    QHash<QString, Failure> failing_;
    QString name_;
    qint32 speed_ = 0;
    int reads_ = 0;
    bool open_ = false;
    port::OpenFailure failure_ = port::OpenFailure::None;
    QString detail_;
};
