/*
 * Runs a serial port at the far end of a network connection, which is open exactly while
 * connection_ is set. An open looks up the host, connects, then either watches a raw socket for a
 * refusal or sets the remote line, and stores the connection only once all of that has succeeded.
 * Failures leave their reason in failure_ and detail_. A connection found to have ended is dropped
 * through lose(), after which sending and reading yield nothing until the next open(). A name and
 * a positive speed must be set first.
 */
#include "port/network_port.h"

#include "port/far_end_reply.h"
#include "port/gensio_connection.h"
#include "port/host_lookup.h"
#include "port/network_address.h"

#include <QThread>

#include <gensio/gensio_err.h>

namespace port {

namespace {

// Addresses are looked up before gensio is called, but its own name errors are still reported as
// HostNotFound, like a failed lookup.
bool isNameLookupError(int error)
{
    switch (error) {
    case GE_UNKNOWN_NAME_ERROR:
    case GE_NAME_ERROR:
    case GE_NAME_SERVER_FAILURE:
    case GE_NAME_INVALID:
    case GE_NAME_NET_NOT_UP:
        return true;
    default:
        return false;
    }
}

}  // namespace

NetworkPort::NetworkPort() = default;

NetworkPort::~NetworkPort() = default;

// Ignored while connected, so that close() records in closedName_ the name that was really open.
void NetworkPort::setName(const QString &name)
{
    if (!connection_)
        name_ = name;
}

// The speed is kept even without a connection, for the next open() to use. On an open RFC 2217
// line, input held at either end is dropped, since it may have been received at the old speed. A
// request that fails while the connection stands does not close it.
void NetworkPort::setSpeed(qint32 bitsPerSecond)
{
    speed_ = bitsPerSecond;
    if (!connection_ || rawSocket_ || bitsPerSecond <= 0)
        return;
    if (connection_->setLine(unsigned(bitsPerSecond), true, lineTimeoutMs, nullptr) != 0 && connection_->error()) {
        lose(connection_->error());
        return;
    }
    connection_->purgeFarEnd();
    connection_->discardInput();
}

void NetworkPort::fail(OpenFailure failure, const QString &detail)
{
    failure_ = failure;
    detail_ = detail;
}

bool NetworkPort::open()
{
    if (connection_)
        return true;
    // The far end may need a moment to release a port just closed here, so a busy answer is
    // retried until reopenGraceMs after that close. A different name, or any other failure,
    // Stopped included, ends the loop at once.
    const bool reopening = closedName_ == name_ && sinceClose_.isValid();
    while (!tryOpen()) {
        if (failure_ != OpenFailure::BusyAtFarEnd || !reopening || sinceClose_.hasExpired(reopenGraceMs))
            return false;
        QThread::msleep(5);
    }
    return true;
}

// Makes one attempt. The connection stays in a local until the checks pass, so an early return
// closes it by its destructor.
bool NetworkPort::tryOpen()
{
    fail(OpenFailure::None, {});

    const NetworkPortName parsed = parseNetworkPortName(name_);
    if (!parsed.address) {
        fail(OpenFailure::NoSuchPort,
             parsed.isNetwork ? parsed.problem : QStringLiteral("«%1» — не сетевой порт").arg(name_));
        return false;
    }
    const NetworkAddress &address = *parsed.address;
    if (speed_ <= 0) {
        fail(OpenFailure::BadSettings, QStringLiteral("скорость %1 недопустима").arg(speed_));
        return false;
    }

    const HostLookup lookup = lookUpHost(address.host);
    if (lookup.addresses.isEmpty()) {
        fail(OpenFailure::HostNotFound, QStringLiteral("%1: %2").arg(address.host, lookup.problem));
        return false;
    }
    // Telnet with RFC 2217 over TCP, or TCP alone, to the host's addresses:
    // nothing typed reaches gensio as anything but an address. Nagle's
    // algorithm is off: the protocol sends a byte at a time and waits for
    // the answer, and a byte held back until the far end's delayed
    // acknowledgement cost 44 ms per state query on the loopback (bench/).
    auto connection = std::make_unique<GensioConnection>();
    if (const int err = connection->open(lookup.addresses, address.port,
                                         address.protocol == NetworkAddress::Protocol::Rfc2217, connectTimeoutMs,
                                         [this] { return stopAsked(); })) {
        failConnect(err, address);
        return false;
    }

    rawSocket_ = address.protocol == NetworkAddress::Protocol::RawTcp;
    if (!(rawSocket_ ? farEndKeepsRawSocket(*connection) : setUpRemoteLine(*connection)))
        return false;
    // What arrived during setup must not be taken for an answer to the first bytes sent.
    connection->discardInput();
    connection_ = std::move(connection);
    return true;
}

// The choice of failure also steers open(): GE_REMCLOSE counts as busy and may be retried, while a
// refused connection is final. Timeouts are shown in whole seconds, so 2500 ms would read as 2.
void NetworkPort::failConnect(int err, const NetworkAddress &address)
{
    const QString words = GensioConnection::errorText(err);
    if (isNameLookupError(err))
        fail(OpenFailure::HostNotFound, QStringLiteral("%1: %2").arg(address.host, words));
    else if (err == GE_INTERRUPTED)
        fail(OpenFailure::Stopped, {});
    else if (err == GE_CONNREFUSE)
        fail(OpenFailure::ConnectionRefused, words);
    else if (err == GE_REMCLOSE)
        fail(OpenFailure::BusyAtFarEnd, QStringLiteral("соединение закрыто сразу после подключения"));
    else if (err == GE_TIMEDOUT && address.protocol == NetworkAddress::Protocol::Rfc2217)
        // The telnet layer's open waits for the far end's telnet answer too.
        fail(OpenFailure::Other, QStringLiteral("нет ответа за %1 с: узел %2 недоступен, или на этом порту "
                                                "нет сервера RFC 2217")
                                     .arg(connectTimeoutMs / 1000)
                                     .arg(address.host));
    else if (err == GE_TIMEDOUT)
        fail(OpenFailure::Other, QStringLiteral("узел %1 не ответил за %2 с")
                                     .arg(address.host)
                                     .arg(connectTimeoutMs / 1000));
    else
        fail(OpenFailure::Other, words);
}

// Bytes received before the end can still be taken, so the far end's own explanation is preferred
// to the fixed sentence.
bool NetworkPort::refusedAtFarEnd(GensioConnection &connection)
{
    const QString words = farEndWords(connection.takeInput());
    fail(OpenFailure::BusyAtFarEnd,
         words.isEmpty() ? QStringLiteral("соединение закрыто сразу после подключения") : words);
    return false;
}

// A raw socket has no handshake, so a refusal shows only as a close, perhaps after some text.
// Silence for refusalGraceMs counts as acceptance; input gets a second wait, because the text of a
// refusal can arrive ahead of its close. With a grace of 100 ms, a silent line would cost 100 ms
// and a talking one up to 200.
bool NetworkPort::farEndKeepsRawSocket(GensioConnection &connection)
{
    connection.awaitInput(refusalGraceMs);
    if (connection.hasInput() && !connection.error())
        connection.awaitEnd(refusalGraceMs);
    if (connection.error())
        return refusedAtFarEnd(connection);
    return true;
}

bool NetworkPort::setUpRemoteLine(GensioConnection &connection)
{
    const QString noLineControl = QStringLiteral("удалённая сторона не управляет линией по RFC 2217 "
                                                 "(в ser2net: accepter: telnet(rfc2217),tcp,...)");
    if (!connection.hasLineControl()) {
        fail(OpenFailure::BadSettings, noLineControl);
        return false;
    }
    GensioConnection::Line line;
    // An ended connection is tested before the error code, so that it counts as busy, which open()
    // may retry, rather than as bad settings.
    const int err = connection.setLine(unsigned(speed_), false, lineTimeoutMs, &line);
    if (err && connection.error())
        return refusedAtFarEnd(connection);
    if (err == GE_NOTSUP) {
        // A telnet server that declined the COM-PORT option.
        fail(OpenFailure::BadSettings, noLineControl);
        return false;
    }
    if (err == GE_TIMEDOUT) {
        fail(OpenFailure::Other, QStringLiteral("удалённая сторона не ответила на настройку линии за %1 с "
                                                "(там включён RFC 2217?)")
                                     .arg(lineTimeoutMs / 1000));
        return false;
    }
    if (err) {
        fail(OpenFailure::BadSettings, GensioConnection::errorText(err));
        return false;
    }
    // Success only means that the far end answered. It may report other values than those asked
    // for, such as 9600 for 115200, so they are checked here.
    const QString wrongLine = lineSettingsProblem(
        unsigned(speed_), {line.speed, line.dataBits, line.parity, line.stopBits, line.flowControl});
    if (!wrongLine.isEmpty()) {
        fail(OpenFailure::BadSettings, wrongLine);
        return false;
    }
    connection.purgeFarEnd();
    return true;
}

void NetworkPort::close()
{
    if (!connection_)
        return;
    // Closing can itself take time, so the clock starts after it and the grace for reopening is
    // not used up by the close.
    connection_.reset();
    closedName_ = name_;
    sinceClose_.start();
}

bool NetworkPort::isOpen() const
{
    return connection_ != nullptr;
}

OpenFailure NetworkPort::openFailure() const
{
    return failure_;
}

QString NetworkPort::openFailureDetail() const
{
    return detail_;
}

// Takes the error by value, as the connection holding it is destroyed here. Unlike close(), it
// leaves closedName_ and sinceClose_ alone.
void NetworkPort::lose(int error)
{
    fail(OpenFailure::ClosedByFarEnd, GensioConnection::errorText(error));
    connection_.reset();
}

bool NetworkPort::sendByte(quint8 byte)
{
    return sendBytes(QByteArray(1, char(byte))) == 1;
}

// Returns how many bytes the connection took, not how many reached the line. A timeout keeps the
// connection open and gives a short count, such as 3 when 3 of 5 were taken; another error drops
// the connection but still returns the count.
qsizetype NetworkPort::sendBytes(const QByteArray &bytes)
{
    if (!connection_)
        return 0;
    // One write: the frame leaves in one TCP segment, not one a byte.
    qsizetype taken = 0;
    const int err = connection_->write(bytes, sendTimeoutMs, &taken);
    if (err && err != GE_TIMEDOUT)
        lose(err);
    return err == 0 ? bytes.size() : taken;
}

std::optional<quint8> NetworkPort::readByte()
{
    if (!connection_)
        return std::nullopt;
    if (const auto byte = connection_->read(readTimeoutMs))
        return byte;
    // The error is looked at only when no byte came, so bytes received before the end are
    // delivered first. Afterwards isOpen() tells a timeout from a lost connection.
    if (const int err = connection_->error())
        lose(err);
    return std::nullopt;
}

std::optional<quint8> NetworkPort::readWaitingByte()
{
    if (!connection_)
        return std::nullopt;
    return connection_->readArrived();
}

void NetworkPort::discardInput()
{
    if (connection_)
        connection_->discardInput();
}

}  // namespace port
