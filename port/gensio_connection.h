#pragma once
// One network connection through the gensio library, driven synchronously
// by the thread that owns it. gensio is event-driven; every call here runs
// its event loop until what it waits for has happened or its time is up.
// gensio's own synchronous calls do not fit: in their mode the telnet layer
// reads nothing between two reads, so the far end's answers to the line
// settings wait unread, and a timed-out blocking setting leaves behind a
// request whose late answer writes into a stack frame that is gone.
//
// Network ports are driven from one thread at a time (the one that owns the
// port), as gensio requires without a wake-up signal.

#include "port/host_lookup.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

namespace port {

class GensioConnection {
public:
    GensioConnection();
    ~GensioConnection();  // closes the connection
    GensioConnection(const GensioConnection &) = delete;
    GensioConnection &operator=(const GensioConnection &) = delete;

    // Connects over TCP (Nagle's algorithm off) to the first of the
    // addresses that answers, with telnet and RFC 2217 over it when asked.
    // Returns 0 or the gensio error; GE_TIMEDOUT when the far end did not
    // answer in time, GE_INTERRUPTED when `stopped` said so meanwhile. Call
    // once.
    int open(const QList<HostAddress> &addresses, quint16 port, bool rfc2217, int timeoutMs,
             const std::function<bool()> &stopped = {});

    // The far end agreed to RFC 2217: its serial line can be set from here.
    bool hasLineControl() const;

    struct Line {
        unsigned speed = 0;
        unsigned dataBits = 0;
        unsigned parity = 0;    // SERGENSIO_PARITY_...
        unsigned stopBits = 0;
        unsigned flowControl = 0;  // SERGENSIO_FLOWCONTROL_...
    };
    // Asks the far end for the speed and, unless speedOnly, for 8N1 without
    // flow control and DTR and RTS raised (the modem lines are not awaited:
    // a line without them need not answer). Returns 0 and what the far end
    // reports it has set, or the error: GE_TIMEDOUT when it did not answer
    // in time, the connection's error when it ended meanwhile.
    int setLine(unsigned speed, bool speedOnly, int timeoutMs, Line *answered);
    // Asks the far end to drop what its serial port holds, both directions.
    void purgeFarEnd();

    // Hands the bytes to the connection and pushes them towards the far end.
    // Returns 0, GE_TIMEDOUT when there was no room for timeoutMs after the
    // last byte taken, or the error of a connection that has ended; `taken`
    // says how many of the bytes the connection took.
    int write(const QByteArray &bytes, int timeoutMs, qsizetype *taken = nullptr);
    // The next received byte, waiting up to timeoutMs for one.
    std::optional<quint8> read(int timeoutMs);
    // The next byte if one has arrived by now, taking in what is pending
    // first; never waits.
    std::optional<quint8> readArrived();
    // Waits until a byte arrives or the connection ends, at most timeoutMs.
    void awaitInput(int timeoutMs);
    // Waits until the connection ends, at most timeoutMs.
    void awaitEnd(int timeoutMs);
    // Takes in what has arrived by now and drops it.
    void discardInput();
    // Everything received and not yet read.
    QByteArray takeInput();
    bool hasInput() const;
    // Why the connection ended (GE_REMCLOSE: the far end closed it); 0 while
    // it stands. Bytes that came before the end can still be read.
    int error() const;

    // gensio's words for an error.
    static QString errorText(int error);

private:
    struct State;  // gensio's objects and what its callbacks report
    std::unique_ptr<State> state_;
};

}  // namespace port
