/*
 * Runs a small Telnet server with the COM-PORT option on a loopback socket, as the far end of a
 * networked serial port. start() opens the socket and starts one thread, which takes connections
 * one after another; converse() sorts the received bytes into data and commands and sends the
 * replies. Speed requests are recorded under a mutex for the test to read, while the speed
 * answered is the one given to the constructor. The destructor wakes the thread through a pipe and
 * joins it before closing the descriptors.
 */
#include "tests/support/rfc2217_far_end.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr quint8 SE = 240, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254, IAC = 255;
constexpr quint8 binary = 0, suppressGoAhead = 3, comPort = 44;
// A reply carries the request's command plus the offset: 1 is answered as 101.
constexpr quint8 setBaudrate = 1, serverOffset = 100;

bool sendAll(int connection, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the host into an error instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(connection, bytes.constData() + done, std::size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray negotiation(quint8 verb, quint8 option)
{
    QByteArray bytes;
    bytes += char(IAC);
    bytes += char(verb);
    bytes += char(option);
    return bytes;
}

// A subnegotiation's bytes with IAC doubled, framed.
QByteArray subnegotiation(const QByteArray &body)
{
    QByteArray framed;
    framed += char(IAC);
    framed += char(SB);
    for (const char b : body) {
        framed += b;
        // A single 255 inside a value would read as the start of a command.
        if (quint8(b) == IAC)
            framed += b;
    }
    framed += char(IAC);
    framed += char(SE);
    return framed;
}

}  // namespace

Rfc2217FarEnd::Rfc2217FarEnd(unsigned answeredSpeed) : answeredSpeed_(answeredSpeed) {}

Rfc2217FarEnd::~Rfc2217FarEnd()
{
    if (thread_.joinable()) {
        const char stop = 1;
        // The byte is never read out, so the pipe stays readable: it ends converse() first and
        // then serve(), which polls the same end.
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &stop, 1);
        thread_.join();
    }
    for (const int fd : {listening_, wake_[0], wake_[1]})
        if (fd >= 0)
            ::close(fd);
}

// Binds to port 0, so the system picks a free port and getsockname() tells which. Call it once
// only: assigning to thread_ while it is joinable terminates the program.
bool Rfc2217FarEnd::start(QString *error)
{
    listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listening_ < 0 || ::bind(listening_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listening_, 4) != 0
        || ::getsockname(listening_, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || ::pipe2(wake_, O_CLOEXEC) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    port_ = ntohs(address.sin_port);
    // Started last, when the port number and both descriptors it polls are set.
    thread_ = std::thread([this] { serve(); });
    return true;
}

QString Rfc2217FarEnd::portName() const
{
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(port_);
}

QList<unsigned> Rfc2217FarEnd::speedsAsked() const
{
    const std::lock_guard lock(mutex_);
    return asked_;
}

void Rfc2217FarEnd::serve()
{
    for (;;) {
        pollfd waits[2] = {{listening_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // An interrupted poll leaves revents at zero, so the loop simply polls again.
        if (::poll(waits, 2, -1) < 0 && errno != EINTR)
            return;
        if (waits[1].revents)
            return;
        if (waits[0].revents & POLLIN) {
            const int connection = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                // Further hosts wait in the listen queue until this conversation ends.
                converse(connection);
                ::close(connection);
            }
        }
    }
}

void Rfc2217FarEnd::converse(int connection)
{
    // Kept across reads, as a command may be split: an IAC can end one buffer and its verb begin
    // the next.
    enum class State { Data, Command, Option, Sub, SubCommand } state = State::Data;
    quint8 verb = 0;
    QByteArray sub;
    for (;;) {
        pollfd waits[2] = {{connection, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR)
            return;
        if (waits[1].revents)
            return;
        char buffer[512];
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;  // the host closed the connection
        QByteArray reply;
        for (ssize_t i = 0; i < n; ++i) {
            const auto byte = quint8(buffer[i]);
            switch (state) {
            case State::Data:
                if (byte == IAC) {
                    state = State::Command;
                } else if (byte == 0x05) {
                    // An ENQ in the plain data gets an ACK, as from a ready device; other data
                    // bytes are dropped.
                    ++enquiries_;
                    reply += char(0x06);
                }
                break;
            case State::Command:
                state = State::Data;
                // The four verbs are the consecutive values 251 to 254, and an option byte follows
                // them. A command that is neither a verb nor SB ends here without a reply, a
                // doubled IAC included.
                if (byte >= WILL && byte <= DONT) {
                    verb = byte;
                    state = State::Option;
                } else if (byte == SB) {
                    sub.clear();
                    state = State::Sub;
                }
                break;
            case State::Option: {
                state = State::Data;
                // Binary and no go-ahead both ways; COM-PORT from the host.
                const bool both = byte == binary || byte == suppressGoAhead;
                // WILL 44 gets DO 44, but DO 44 gets WONT 44. WONT and DONT get no reply.
                if (verb == WILL)
                    reply += negotiation(both || byte == comPort ? DO : DONT, byte);
                else if (verb == DO)
                    reply += negotiation(both ? WILL : WONT, byte);
                break;
            }
            case State::Sub:
                if (byte == IAC)
                    state = State::SubCommand;
                else
                    sub += char(byte);
                break;
            case State::SubCommand: {
                // A doubled IAC stands for one data byte of 255, undoing what subnegotiation()
                // does when sending.
                if (byte == IAC) {
                    sub += char(byte);
                    state = State::Sub;
                    break;
                }
                state = State::Data;
                // A usable request has the option, a command and at least one value byte; others
                // are dropped unanswered.
                if (byte != SE || sub.size() < 3 || quint8(sub[0]) != comPort)
                    break;
                const auto command = quint8(sub[1]);
                QByteArray answer = sub.left(2);
                answer[1] = char(command + serverOffset);
                if (command == setBaudrate && sub.size() >= 6) {
                    // Four bytes, highest first: 00 00 25 80 is 9600.
                    const unsigned speed = quint8(sub[2]) << 24 | quint8(sub[3]) << 16 | quint8(sub[4]) << 8
                                           | quint8(sub[5]);
                    {
                        // Recorded before the reply goes out, so a host that has its answer finds
                        // the speed in speedsAsked().
                        const std::lock_guard lock(mutex_);
                        asked_ << speed;
                    }
                    for (const int shift : {24, 16, 8, 0})
                        answer += char((answeredSpeed_ >> shift) & 0xFF);
                } else {
                    answer += sub.mid(2);  // every other setting as asked
                }
                reply += subnegotiation(answer);
                break;
            }
            }
        }
        // Replies to one buffer go out together, in the order their requests came.
        if (!reply.isEmpty() && !sendAll(connection, reply))
            return;
    }
}
