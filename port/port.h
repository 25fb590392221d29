#pragma once
// What the protocol code needs of a serial port, and nothing more: bytes
// out, one byte in at a time, with fixed time-outs. The real ports wrap QSerialPort and a
// serial port on another machine reached over the network; tests use an
// in-memory fake.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace port {

// Why a port did not open, so the user can be told more than "no link".
enum class OpenFailure {
    None,
    NoSuchPort,        // no device or no COMn entry by that name
    PermissionDenied,  // on Linux usually: user not in the dialout group
    Busy,              // another program holds the port
    BadSettings,       // the device refused the speed or the line settings
    Other,
    // A port over the network:
    HostNotFound,       // the host name is known to no name server
    ConnectionRefused,  // the host answers, but nothing listens on that port
    BusyAtFarEnd,       // the far end took the connection and dropped it at once:
                        // its serial port is in use or did not open
    ClosedByFarEnd,     // the far end closed an open connection
    // A serial port that was open:
    DeviceGone,  // the device went away (unplugged, or the far side of the line is gone)
    Stopped,     // a stop was asked for while the port opened
};

// What a port is until told otherwise: the first COM port, and the
// speed the device leaves the factory with.
inline const QString defaultPortName = QStringLiteral("COM1");
constexpr qint32 defaultSpeed = 115200;

class Port {
public:
    static constexpr int readTimeoutMs = 200;
    static constexpr int sendTimeoutMs = 500;

    virtual ~Port() = default;

    // Takes effect at the next open: a name given while open is dropped.
    virtual void setName(const QString &name) = 0;
    // Always kept; applied at once to an open port, both directions purged.
    virtual void setSpeed(qint32 bitsPerSecond) = 0;
    // 8N1, no flow control, DTR and RTS on, exclusive, both directions
    // purged. Does nothing on an open port. Returns whether the port is open.
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Why the last open failed; None after a successful one. A port that
    // closed by itself since (the far end hung up) says so here.
    virtual OpenFailure openFailure() const = 0;
    virtual QString openFailureDetail() const = 0;

    // Queues one byte and waits up to sendTimeoutMs for it to leave.
    // False on a closed port or when it did not go out in time.
    virtual bool sendByte(quint8 byte) = 0;
    // Queues the bytes in order and waits for all of them to leave, with the
    // time-out of one byte: sendTimeoutMs for each byte after the one before
    // it (a send gives up when that long passes and no byte has left).
    // Returns how many left, from the first: all of them, or fewer on a
    // closed port or a line that stopped taking bytes. Those that did not
    // leave are dropped, never sent later. This one loops over sendByte; a
    // port for which one write is cheaper than many overrides it.
    virtual qsizetype sendBytes(const QByteArray &bytes)
    {
        qsizetype left = 0;
        for (const char b : bytes) {
            if (!sendByte(quint8(b)))
                break;
            ++left;
        }
        return left;
    }
    // The next received byte in arrival order, waiting up to readTimeoutMs.
    // Nothing when none came or the port is closed: a caller never guesses
    // from a stale variable.
    virtual std::optional<quint8> readByte() = 0;
    // The next byte only if it has come already: never waits. A host that
    // was held up (a loaded machine, a stopped process) finds an answer that
    // came meanwhile here, instead of judging the device slow. A port that
    // cannot tell says nothing came.
    virtual std::optional<quint8> readWaitingByte() { return std::nullopt; }
    // Drops what came in while nobody was reading.
    virtual void discardInput() = 0;

    // Asked during a long wait of the port's own (a network connect, its
    // line settings): true ends the wait as stopped. Reads and sends are
    // short and are not cut.
    using StopCheck = std::function<bool()>;
    virtual void setStopCheck(StopCheck check) { stopCheck_ = std::move(check); }

protected:
    bool stopAsked() const { return stopCheck_ && stopCheck_(); }

private:
    StopCheck stopCheck_;
};

}  // namespace port
