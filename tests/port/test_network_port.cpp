// The network port against a real ser2net on 127.0.0.1, started here with a
// configuration written here, exporting the simulated device's
// pseudo-terminal (or a pseudo-terminal of the test's own): the speed set
// from here reaches the tty, the connect, the search, the state query and
// the print run work as over the local port, and every way the far end can
// fail is said clearly.

#include "port/any_port.h"
#include "link/connection.h"
#include "port/network_port.h"
#include "port/serial_port.h"
#include "print/default_sample.h"
#include "print/paper_cut.h"
#include "print/print_run.h"
#include "sim/simulator.h"
#include "status/queries.h"
#include "tests/support/fixed_device_clock.h"
#include "tests/support/received_frames.h"
#include "tests/support/recording_display.h"
#include "tests/support/own_namespace.h"
#include "tests/support/rfc2217_far_end.h"
#include "tests/support/ser2net_process.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <chrono>
#include <csignal>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using devlink::DeviceLink;
using Protocol = Ser2netProcess::Protocol;

Q_DECLARE_METATYPE(Protocol)
Q_DECLARE_METATYPE(port::OpenFailure)

namespace {

const QStringList allSpeeds = {"2400", "4800", "9600", "19200", "38400", "57600", "115200"};

// The five lines a state query shows for the simulator's defaults at the
// tests' fixed clock.
const QStringList defaultState = {"Режим ФР -01", "Дата  17.11.25", "Время  13-45", "Зав.номер  00123456",
                                  "Количество смен -  0042"};

QStringList sampleLines()
{
    QStringList lines = print::defaultSample().split('\n');
    lines.removeLast();
    return lines;
}

// A pseudo-terminal of the test's own, so that it sees every byte and the
// line settings ser2net gives the tty. The slave is held open and raw, as
// a device would be.
struct OwnTerminal {
    int master = -1;
    int slave = -1;
    QString path;

    bool open()
    {
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return false;
        termios raw{};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        path = QString::fromLocal8Bit(name);
        return true;
    }
    ~OwnTerminal()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
    // What the far end wrote to the device, waiting up to timeoutMs for count bytes.
    QByteArray take(int count, int timeoutMs)
    {
        QByteArray got;
        QDeadlineTimer deadline(timeoutMs);
        while (got.size() < count && !deadline.hasExpired()) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, int(qMax<qint64>(1, deadline.remainingTime()))) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, qsizetype(n));
        }
        return got;
    }
    bool give(const QByteArray &bytes) { return ::write(master, bytes.constData(), size_t(bytes.size())) == bytes.size(); }
    termios line() const
    {
        termios t{};
        ::tcgetattr(slave, &t);
        return t;
    }
};

// Whether Nagle's algorithm is off (TCP_NODELAY) on this process's TCP
// connection to 127.0.0.1:port; nothing where there is none.
std::optional<bool> noDelayTowards(quint16 port)
{
    std::optional<bool> found;
    DIR *fds = ::opendir("/proc/self/fd");
    if (!fds)
        return found;
    while (const dirent *entry = ::readdir(fds)) {
        bool isNumber = false;
        const int fd = QByteArray(entry->d_name).toInt(&isNumber);
        struct stat s {};
        if (!isNumber || fd == ::dirfd(fds) || ::fstat(fd, &s) != 0 || !S_ISSOCK(s.st_mode))
            continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0 || peer.sin_family != AF_INET
            || ntohs(peer.sin_port) != port)
            continue;
        int noDelay = 0;
        length = sizeof noDelay;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length) == 0)
            found = noDelay != 0;
    }
    ::closedir(fds);
    return found;
}

// What ser2net does for a raw socket, for a machine where ser2net cannot
// listen (an offline one: it asks for its address as gensio does): one
// connection on the loopback, relayed byte for byte to a serial device.
class LoopbackBridge {
public:
    LoopbackBridge(const std::string &device, bool ipv6, quint32 ipv4 = INADDR_LOOPBACK)
    {
        listener_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address{};
        socklen_t length = 0;
        if (ipv6) {
            auto *a = reinterpret_cast<sockaddr_in6 *>(&address);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            length = sizeof *a;
        } else {
            auto *a = reinterpret_cast<sockaddr_in *>(&address);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(ipv4);
            length = sizeof *a;
        }
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port
                           : reinterpret_cast<sockaddr_in *>(&address)->sin_port);
        thread_ = std::thread([this, device] { relay(device); });
    }
    ~LoopbackBridge()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            ::close(listener_);
    }
    quint16 port() const { return port_; }

private:
    void relay(const std::string &device)
    {
        int socket = -1;
        while (!done_ && socket < 0) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0)
                socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        }
        const int tty = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        if (tty >= 0 && ::tcgetattr(tty, &t) == 0) {
            ::cfmakeraw(&t);
            ::cfsetspeed(&t, B115200);
            ::tcsetattr(tty, TCSANOW, &t);
        }
        while (!done_ && socket >= 0 && tty >= 0) {
            pollfd p[2] = {{socket, POLLIN, 0}, {tty, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0)
                continue;
            char buffer[512];
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & POLLIN))
                    continue;
                const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
                if (n <= 0 || ::write(p[1 - i].fd, buffer, std::size_t(n)) != n)
                    done_ = true;
            }
        }
        if (socket >= 0)
            ::close(socket);
        if (tty >= 0)
            ::close(tty);
    }

    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Brings the loopback interface up, as a machine has it that is on no
// network at all.
bool loopbackUp()
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &request) == 0);
    if (s >= 0)
        ::close(s);
    return up;
}

}  // namespace

// Skips where ser2net cannot be installed; otherwise ser2net must start.
#define START_SER2NET(server, setup)                                                                        \
    do {                                                                                                    \
        if (Ser2netProcess::executable().isEmpty())                                                         \
            QSKIP("ser2net is not installed (Debian package ser2net, which scripts/install-deps installs)"); \
        QString error_;                                                                                     \
        QVERIFY2((server).start((setup), &error_), qPrintable(error_));                                     \
    } while (false)

class TestNetworkPort : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void connectWithStateQuery_data();
    void connectWithStateQuery();
    void searchFindsDeviceAt9600OverTheNetwork();
    void printRunIsByteExact();
    void farEndKilledMidPrint();
    void farEndKilledDuringAnAnswer();

    void farEndPortBusy_data();
    void farEndPortBusy();
    void farEndCannotOpenItsDevice_data();
    void farEndCannotOpenItsDevice();
    void hostNotFound();
    void offlineMachineReachesItsLoopback_data();
    void offlineMachineReachesItsLoopback();
    void aHostNamedLikeAKeywordIsLookedUp();
    void connectionRefused();
    void farEndWithoutRfc2217_data();
    void farEndWithoutRfc2217();
    void farEndThatSetsAnotherSpeedDoesNotOpen();
    void searchFindsTheSpeedTheFarEndSet();

    void everyByteValuePassesBothWays_data();
    void everyByteValuePassesBothWays();
    void lineSettingsReachTheTty();
    void staleInputIsDiscarded();
    void nagleIsOffOnTheConnection_data();
    void nagleIsOffOnTheConnection();
    void portChosenByName();

private:
    void startDevice(int speed)
    {
        device_ = std::make_unique<sim::Simulator>(speed);
        QVERIFY(fixDeviceClock(*device_));
        std::string error;
        QVERIFY2(device_->start(&error), error.c_str());
    }
    Ser2netProcess::Setup deviceSetup(Protocol protocol, const QString &lineSettings = "115200n81") const
    {
        Ser2netProcess::Setup setup;
        setup.device = QString::fromStdString(device_->slavePath());
        setup.protocol = protocol;
        setup.lineSettings = lineSettings;
        return setup;
    }

    std::unique_ptr<QTemporaryDir> ports_;
    std::unique_ptr<sim::Simulator> device_;
    Ser2netProcess server_;
};

void TestNetworkPort::init()
{
    // An empty ports directory: COM names lead nowhere.
    ports_ = std::make_unique<QTemporaryDir>();
    QVERIFY(ports_->isValid());
    qputenv("TARVELIN_PORTS", ports_->path().toLocal8Bit());
}

void TestNetworkPort::cleanup()
{
    server_.kill();
    device_.reset();
    ports_.reset();
}

void TestNetworkPort::connectWithStateQuery_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<QString>("farEndLine");
    QTest::addColumn<QString>("speedText");
    // ser2net opens the tty at 115200; the device answers only at 9600, so
    // only a speed set from here over RFC 2217 finds it.
    QTest::newRow("rfc2217 sets the speed") << Protocol::Rfc2217 << "115200n81" << "9600";
    // A raw socket: the far end's line is fixed at 9600, whatever the box says.
    QTest::newRow("raw socket, far end's speed") << Protocol::RawTcp << "9600n81" << "9600";
    QTest::newRow("raw socket ignores the box") << Protocol::RawTcp << "9600n81" << "115200";
}

void TestNetworkPort::connectWithStateQuery()
{
    QFETCH(Protocol, protocol);
    QFETCH(QString, farEndLine);
    QFETCH(QString, speedText);
    startDevice(9600);
    START_SER2NET(server_, deviceSetup(protocol, farEndLine));

    port::AnyPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);
    devlink::connectDevice(link, server_.portName(), speedText, speedText.toInt(),
                           [&link] { return status::Zapros_sostoyanie(link); });

    QCOMPARE(display.portProblem, QString());
    QCOMPARE(display.panel0, server_.portName());
    QVERIFY(display.panel1History.contains("ФР готов к работе.Скорость - " + speedText));
    QCOMPARE(display.panel1, QString("00-Ошибок нет"));
    QCOMPARE(display.memo1, defaultState);
    QVERIFY(port.isOpen());
    QCOMPARE(device_->bytesIgnored(), 0);
    QCOMPARE(device_->enquiriesSeen(), 2);
}

void TestNetworkPort::searchFindsDeviceAt9600OverTheNetwork()
{
    startDevice(9600);
    START_SER2NET(server_, deviceSetup(Protocol::Rfc2217));
    port::AnyPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);
    int stateQueries = 0;

    // COM1 and COM2 have no entry in the ports directory; the network port
    // typed in the box comes after them.
    const QStringList ports = devlink::portsToSearch({"COM1", "COM2"}, server_.portName());
    devlink::searchDevice(link, ports, allSpeeds, [&] { ++stateQueries; return devlink::Exchange{}; }, "115200");

    QCOMPARE(display.tried.size(), 7 + 7 + 3);
    QCOMPARE(display.tried.last(), server_.portName() + "/9600");
    QCOMPARE(display.panel0, server_.portName());
    QCOMPARE(display.panel1, QString("ФР готов.Скорость - 9600"));
    QCOMPARE(stateQueries, 1);
    // The enquiries at 2400 and 4800 reached the tty at those speeds, and the
    // device dropped them: the speed set over the network is the tty's.
    QCOMPARE(device_->bytesIgnored(), 2);
    QCOMPARE(device_->enquiriesSeen(), 1);
    QVERIFY(port.isOpen());
    QCOMPARE(link.Zapros().hex(), QString("06"));
}

void TestNetworkPort::printRunIsByteExact()
{
    // The same sample printed and cut through ser2net and straight over the
    // pseudo-terminal: the devices take in the very same frames.
    startDevice(115200);
    START_SER2NET(server_, deviceSetup(Protocol::Rfc2217));
    sim::Simulator direct(115200);
    QVERIFY(fixDeviceClock(direct));
    std::string error;
    QVERIFY2(direct.start(&error), error.c_str());
    QVERIFY2(direct.linkInto(ports_->path().toStdString(), "COM1", &error), error.c_str());

    const auto printAndCut = [](port::Port &port, const QString &name) {
        RecordingDisplay display;
        DeviceLink link(port, display);
        devlink::connectDevice(link, name, "115200", 115200, {});
        print::printRun(link, sampleLines());
        print::paperCut(link);
        return link.lastCode();
    };
    port::AnyPort networkPort;
    QCOMPARE(printAndCut(networkPort, server_.portName()), QString("02"));
    port::SerialPort serialPort;
    QCOMPARE(printAndCut(serialPort, "COM1"), QString("02"));

    const QList<QByteArray> overNetwork = frameBytes(*device_);
    const QList<QByteArray> overPty = frameBytes(direct);
    QVERIFY(overNetwork.size() > 22);  // the lines, the cut, the mode polls
    QCOMPARE(overNetwork, overPty);
    for (const sim::ReceivedFrame &frame : device_->frames())
        QVERIFY(frame.checksumOk);
    QCOMPARE(device_->tape(), direct.tape());
    QCOMPARE(device_->tape().size(), std::size_t(22));
}

void TestNetworkPort::farEndKilledMidPrint()
{
    startDevice(115200);
    START_SER2NET(server_, deviceSetup(Protocol::Rfc2217));
    const qint64 pid = server_.pid();
    // ser2net dies the moment the sixth print frame begins to arrive, as a
    // crash or a pulled cable would end it.
    // Shared with the device's thread, which may outlive this function.
    auto framesBegun = std::make_shared<std::atomic<int>>(0);
    auto killedAt = std::make_shared<std::atomic<qint64>>(0);
    device_->setTrace([framesBegun, killedAt, pid](bool outgoing, std::uint8_t byte, bool) {
        if (!outgoing && byte == 0x02 && ++*framesBegun == 6) {
            // Noted first: the host may see the loss before this thread runs again.
            *killedAt = std::chrono::steady_clock::now().time_since_epoch().count();
            ::kill(pid_t(pid), SIGKILL);
        }
    });

    port::AnyPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);
    trace::Trace trace;
    link.setTrace(&trace);
    devlink::connectDevice(link, server_.portName(), "115200", 115200, {});
    QVERIFY(port.isOpen());
    print::printRun(link, sampleLines());
    const auto endedAt = std::chrono::steady_clock::now().time_since_epoch().count();

    QVERIFY(*killedAt != 0);
    // The run ends at once: the lines after the loss find the port closed.
    const double msAfterKill = double(endedAt - *killedAt) / 1e6;
    QVERIFY2(msAfterKill < 2000, qPrintable(QString::number(msAfterKill)));
    QVERIFY(!port.isOpen());
    QCOMPARE(port.openFailure(), port::OpenFailure::ClosedByFarEnd);
    QVERIFY2(display.portProblem.startsWith(server_.portName() + ": удалённая сторона закрыла соединение ("),
             qPrintable(display.portProblem));
    // The first five lines were printed, the sixth at most began.
    const std::vector<std::string> tape = device_->tape();
    QVERIFY2(tape.size() == 5 || tape.size() == 6, qPrintable(QString::number(tape.size())));
    QCOMPARE(QString::fromStdString(tape[0]), QString("P|     Платежная система \"ОБРАЗЕЦ ЧЕКА\""));
    QCOMPARE(QString::fromStdString(tape[2]), QString("P|Терминал 1252"));
    // The trace says where the line was lost, and nothing crossed it after.
    const QVector<trace::TraceEvent> events = trace.since(0);
    qsizetype closedAt = -1;
    for (qsizetype i = 0; i < events.size(); ++i) {
        if (events[i].kind == trace::TraceEvent::Kind::Closed)
            closedAt = i;
    }
    QVERIFY(closedAt >= 0);
    QCOMPARE(events[closedAt + 1].kind, trace::TraceEvent::Kind::Outcome);
    for (qsizetype i = closedAt + 1; i < events.size(); ++i) {
        QVERIFY(events[i].kind != trace::TraceEvent::Kind::Sent);
        QVERIFY(events[i].kind != trace::TraceEvent::Kind::Received);
    }

    // ser2net comes back. The device, cut off in the middle of an
    // exchange, goes on with it and gives up after its reply waits (500 ms
    // each): once it has been quiet longer than two of them, the next
    // connect works.
    auto lastByteAt = std::make_shared<std::atomic<qint64>>(std::chrono::steady_clock::now().time_since_epoch().count());
    device_->setTrace([lastByteAt](bool, std::uint8_t, bool) {
        *lastByteAt = std::chrono::steady_clock::now().time_since_epoch().count();
    });
    const auto quietMs = [lastByteAt] {
        return double(std::chrono::steady_clock::now().time_since_epoch().count() - *lastByteAt) / 1e6;
    };
    QTRY_VERIFY_WITH_TIMEOUT(quietMs() > 1100, 10000);
    Ser2netProcess::Setup again = deviceSetup(Protocol::Rfc2217);
    again.port = server_.port();
    START_SER2NET(server_, again);
    devlink::connectDevice(link, server_.portName(), "115200", 115200, [&link] { return status::Zapros_sostoyanie(link); });
    QCOMPARE(display.portProblem, QString());
    QCOMPARE(display.memo1, defaultState);
}

void TestNetworkPort::farEndKilledDuringAnAnswer()
{
    // ser2net dies while the host waits for an answer: the device has
    // announced it (ENQ) and taken the host's ACK, and the host's next
    // step is a read. The loss must close the port and say so, as a lost
    // send does, not pass for a device that did not answer.
    startDevice(115200);
    START_SER2NET(server_, deviceSetup(Protocol::Rfc2217));
    const qint64 pid = server_.pid();
    auto announced = std::make_shared<std::atomic<bool>>(false);
    auto killed = std::make_shared<std::atomic<bool>>(false);

    port::AnyPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);
    trace::Trace trace;
    link.setTrace(&trace);
    devlink::connectDevice(link, server_.portName(), "115200", 115200, {});
    QVERIFY(port.isOpen());
    device_->setTrace([announced, killed, pid](bool outgoing, std::uint8_t byte, bool) {
        if (outgoing && byte == 0x05) {
            *announced = true;
        } else if (!outgoing && *announced && !*killed) {
            *killed = true;
            ::kill(pid_t(pid), SIGKILL);  // before the device sends its answer
        }
    });

    const devlink::Exchange x = status::Zapros_sostoyanie(link);

    QVERIFY(*killed);
    QCOMPARE(x.enq.hex(), QString("06"));  // the command itself went out
    QVERIFY(!port.isOpen());
    QCOMPARE(port.openFailure(), port::OpenFailure::ClosedByFarEnd);
    QVERIFY2(display.portProblem.startsWith(server_.portName() + ": удалённая сторона закрыла соединение ("),
             qPrintable(display.portProblem));
    const QVector<trace::TraceEvent> events = trace.since(0);
    const auto closed = std::find_if(events.cbegin(), events.cend(), [](const trace::TraceEvent &e) {
        return e.kind == trace::TraceEvent::Kind::Closed;
    });
    QVERIFY(closed != events.cend());
    QVERIFY(std::none_of(closed, events.cend(), [](const trace::TraceEvent &e) {
        return e.kind == trace::TraceEvent::Kind::Sent;
    }));
}

void TestNetworkPort::farEndPortBusy_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::newRow("rfc2217") << Protocol::Rfc2217;
    QTest::newRow("raw socket") << Protocol::RawTcp;
}

void TestNetworkPort::farEndPortBusy()
{
    QFETCH(Protocol, protocol);
    startDevice(115200);
    START_SER2NET(server_, deviceSetup(protocol));
    port::AnyPort first;
    RecordingDisplay firstDisplay;
    DeviceLink firstLink(first, firstDisplay);
    QCOMPARE(devlink::connectDevice(firstLink, server_.portName(), "115200", 115200, {}).reply.hex(),
             QString("06"));

    // Another operator's program on the same exported port.
    port::AnyPort second;
    RecordingDisplay display;
    DeviceLink link(second, display);
    devlink::connectDevice(link, server_.portName(), "115200", 115200, {});

    QVERIFY(!second.isOpen());
    QCOMPARE(second.openFailure(), port::OpenFailure::BusyAtFarEnd);
    // ser2net's own words; over telnet they are lost when the refusal
    // overtakes the end of the telnet negotiation.
    const QString detail = second.openFailureDetail();
    QVERIFY2(detail == "Port already in use"
                 || (protocol == Protocol::Rfc2217 && detail == "соединение закрыто сразу после подключения"),
             qPrintable(detail));
    QCOMPARE(display.portProblem,
             server_.portName() + ": порт на удалённой стороне занят или не открылся (" + detail + ")");
    QCOMPARE(display.panel1, QString("Нет связи"));

    // The first one never noticed.
    QCOMPARE(firstLink.Zapros().hex(), QString("06"));
}

void TestNetworkPort::farEndCannotOpenItsDevice_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::newRow("rfc2217") << Protocol::Rfc2217;
    QTest::newRow("raw socket") << Protocol::RawTcp;
}

void TestNetworkPort::farEndCannotOpenItsDevice()
{
    QFETCH(Protocol, protocol);
    Ser2netProcess::Setup setup;
    setup.device = ports_->filePath("no-such-tty");
    setup.protocol = protocol;
    START_SER2NET(server_, setup);

    port::NetworkPort port;
    port.setName(server_.portName());
    QVERIFY(!port.open());
    QCOMPARE(port.openFailure(), port::OpenFailure::BusyAtFarEnd);
    // ser2net's words, unless they were lost with a telnet negotiation cut short.
    const QString detail = port.openFailureDetail();
    QVERIFY2(detail == "Device open failure: Value or file not found"
                 || (protocol == Protocol::Rfc2217 && detail == "соединение закрыто сразу после подключения"),
             qPrintable(detail));
}

void TestNetworkPort::hostNotFound()
{
    // .invalid never resolves (RFC 6761).
    port::AnyPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);
    devlink::connectDevice(link, "rfc2217://no-such-terminal.invalid:2217", "9600", 9600, {});

    QVERIFY(!port.isOpen());
    QCOMPARE(port.openFailure(), port::OpenFailure::HostNotFound);
    QVERIFY(display.portProblem.startsWith(
        "rfc2217://no-such-terminal.invalid:2217: узел сети не найден (no-such-terminal.invalid: "));
    QCOMPARE(display.panel1, QString("Нет связи"));
}

void TestNetworkPort::offlineMachineReachesItsLoopback_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("ipv6");
    QTest::newRow("127.0.0.1") << "127.0.0.1" << false;
    QTest::newRow("localhost") << "localhost" << false;
    QTest::newRow("[::1]") << "[::1]" << true;
}

void TestNetworkPort::offlineMachineReachesItsLoopback()
{
    // A till on no network at all, with its device on the loopback: the
    // only interface is lo. Nothing may be asked of a name server, nor of
    // the interfaces the machine has besides the loopback.
    TARVELIN_IN_OWN_NAMESPACES(QStringList{QStringLiteral("--net")}, "TARVELIN_OWN_NETWORK_NAMESPACE",
                               QStringLiteral("a machine without a network"), false);
    QFETCH(QString, host);
    QFETCH(bool, ipv6);
    QVERIFY(loopbackUp());
    startDevice(115200);
    LoopbackBridge bridge(device_->slavePath(), ipv6);
    QVERIFY(bridge.port() != 0);

    port::AnyPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);
    devlink::connectDevice(link, QString("tcp://%1:%2").arg(host).arg(bridge.port()), "115200", 115200,
                           [&link] { return status::Zapros_sostoyanie(link); });

    QVERIFY2(port.isOpen(), qPrintable(display.portProblem));
    QCOMPARE(display.panel1, QString("00-Ошибок нет"));
    QCOMPARE(display.memo1, defaultState);
}

void TestNetworkPort::aHostNamedLikeAKeywordIsLookedUp()
{
    // A host called "ipv4" (a word the network library reads as its own):
    // it is looked up, and only its address is reached. The name is made
    // to resolve by a hosts file of the test's own, bound over the
    // system's in a mount namespace.
    TARVELIN_IN_OWN_NAMESPACES(QStringList{QStringLiteral("--mount")}, "TARVELIN_OWN_HOSTS_NAMESPACE",
                               QStringLiteral("a hosts file of the test's own"), false);
    QTemporaryFile hosts;
    QVERIFY(hosts.open());
    hosts.write("127.0.0.1 localhost\n127.0.0.2 ipv4\n");
    hosts.flush();
    QCOMPARE(::mount(QFile::encodeName(hosts.fileName()).constData(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0);
    startDevice(115200);
    LoopbackBridge bridge(device_->slavePath(), false, 0x7F000002);  // on 127.0.0.2, where ipv4 is
    QVERIFY(bridge.port() != 0);

    port::AnyPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);
    devlink::connectDevice(link, QString("tcp://ipv4:%1").arg(bridge.port()), "115200", 115200,
                           [&link] { return status::Zapros_sostoyanie(link); });
    QVERIFY2(port.isOpen(), qPrintable(display.portProblem));
    QCOMPARE(display.panel1, QString("00-Ошибок нет"));
}

void TestNetworkPort::connectionRefused()
{
    const quint16 closed = Ser2netProcess::unusedPort();
    QVERIFY(closed != 0);
    const QString name = QString("tcp://127.0.0.1:%1").arg(closed);
    port::AnyPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);

    QElapsedTimer clock;
    clock.start();
    devlink::connectDevice(link, name, "9600", 9600, {});

    QVERIFY(clock.elapsed() < port::NetworkPort::connectTimeoutMs);
    QCOMPARE(port.openFailure(), port::OpenFailure::ConnectionRefused);
    QVERIFY2(display.portProblem.startsWith(name + ": узел отверг соединение (на этом порту нет сервера; "),
             qPrintable(display.portProblem));
}

void TestNetworkPort::farEndWithoutRfc2217_data()
{
    // rfc2217:// typed for a port that ser2net exports otherwise.
    QTest::addColumn<Protocol>("exportedAs");
    QTest::addColumn<port::OpenFailure>("failure");
    // A raw socket never answers the telnet negotiation: the open's time runs out.
    QTest::newRow("raw socket") << Protocol::RawTcp << port::OpenFailure::Other;
    QTest::newRow("telnet without COM-PORT") << Protocol::Telnet << port::OpenFailure::BadSettings;
}

void TestNetworkPort::farEndWithoutRfc2217()
{
    QFETCH(Protocol, exportedAs);
    QFETCH(port::OpenFailure, failure);
    startDevice(115200);
    START_SER2NET(server_, deviceSetup(exportedAs));
    port::NetworkPort port;
    port.setName(QString("rfc2217://127.0.0.1:%1").arg(server_.port()));
    port.setSpeed(9600);
    QVERIFY(!port.open());
    QCOMPARE(port.openFailure(), failure);
    QVERIFY2(port.openFailureDetail().contains("RFC 2217"), qPrintable(port.openFailureDetail()));
}

void TestNetworkPort::farEndThatSetsAnotherSpeedDoesNotOpen()
{
    // A far end that answers SET-BAUDRATE with a speed of its own: its line
    // does not run at the speed in the box, so the port is not open there.
    Rfc2217FarEnd farEnd(9600);
    QString error;
    QVERIFY2(farEnd.start(&error), qPrintable(error));
    port::AnyPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);

    devlink::connectDevice(link, farEnd.portName(), "115200", 115200, {});

    QVERIFY(!port.isOpen());
    QCOMPARE(port.openFailure(), port::OpenFailure::BadSettings);
    QCOMPARE(display.portProblem, farEnd.portName() + ": порт не принял настройки "
                                                      "(удалённая сторона не приняла скорость 115200 (ответила 9600))");
    QCOMPARE(display.panel1, QString("Нет связи"));
    QCOMPARE(farEnd.speedsAsked(), QList<unsigned>{115200});
    QCOMPARE(farEnd.enquiries(), 0);
}

void TestNetworkPort::searchFindsTheSpeedTheFarEndSet()
{
    // The far end's device answers whatever it gets; only the speed its
    // line really took may be reported and saved.
    Rfc2217FarEnd farEnd(9600);
    QString error;
    QVERIFY2(farEnd.start(&error), qPrintable(error));
    port::AnyPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);
    int stateQueries = 0;

    const devlink::SearchOutcome outcome =
        devlink::searchDevice(link, {farEnd.portName()}, allSpeeds, [&] { ++stateQueries; return devlink::Exchange{}; }, "115200");

    QCOMPARE(outcome.port, farEnd.portName());
    QCOMPARE(outcome.speed, QString("9600"));
    QCOMPARE(display.panel1, QString("ФР готов.Скорость - 9600"));
    QCOMPARE(stateQueries, 1);
    QCOMPARE(farEnd.speedsAsked(), QList<unsigned>({2400, 4800, 9600}));
    QCOMPARE(farEnd.enquiries(), 1);  // no enquiry at a speed the line did not take
}

void TestNetworkPort::everyByteValuePassesBothWays_data()
{
    QTest::addColumn<Protocol>("protocol");
    // Telnet doubles 0xFF and may add NUL after CR: none of that may show.
    QTest::newRow("rfc2217") << Protocol::Rfc2217;
    QTest::newRow("raw socket") << Protocol::RawTcp;
}

void TestNetworkPort::everyByteValuePassesBothWays()
{
    QFETCH(Protocol, protocol);
    OwnTerminal tty;
    QVERIFY(tty.open());
    Ser2netProcess::Setup setup;
    setup.device = tty.path;
    setup.protocol = protocol;
    START_SER2NET(server_, setup);
    port::NetworkPort port;
    port.setName(server_.portName());
    QVERIFY2(port.open(), qPrintable(port.openFailureDetail()));

    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    all += QByteArray("\r\n\r\0\xFF\xFF\r", 7);
    for (const char b : all)
        QVERIFY(port.sendByte(quint8(b)));
    QCOMPARE(tty.take(int(all.size()), 5000), all);

    QVERIFY(tty.give(all));
    QByteArray back;
    while (back.size() < all.size()) {
        const auto byte = port.readByte();
        if (!byte)
            break;
        back.append(char(*byte));
    }
    QCOMPARE(back, all);
    QCOMPARE(port.readByte(), std::nullopt);  // and nothing more
}

void TestNetworkPort::lineSettingsReachTheTty()
{
    OwnTerminal tty;
    QVERIFY(tty.open());
    Ser2netProcess::Setup setup;
    setup.device = tty.path;
    setup.lineSettings = "115200e72";  // ser2net opens it otherwise
    START_SER2NET(server_, setup);
    port::NetworkPort port;
    port.setName(server_.portName());
    port.setSpeed(9600);
    QVERIFY2(port.open(), qPrintable(port.openFailureDetail()));

    termios line = tty.line();
    QCOMPARE(cfgetospeed(&line), speed_t(B9600));
    QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QCOMPARE(line.c_iflag & (IXON | IXOFF), tcflag_t(0));

    // A change on the open port is applied at once.
    port.setSpeed(57600);
    line = tty.line();
    QCOMPARE(cfgetospeed(&line), speed_t(B57600));
    QVERIFY(port.isOpen());
    QVERIFY(port.sendByte(0x05));
    QCOMPARE(tty.take(1, 2000), QByteArray("\x05"));
}

void TestNetworkPort::staleInputIsDiscarded()
{
    OwnTerminal tty;
    QVERIFY(tty.open());
    Ser2netProcess::Setup setup;
    setup.device = tty.path;
    START_SER2NET(server_, setup);
    port::NetworkPort port;
    port.setName(server_.portName());
    QVERIFY2(port.open(), qPrintable(port.openFailureDetail()));

    // Noise on the line while nobody reads reaches this end...
    QVERIFY(tty.give("noise"));
    QTest::qWait(100);
    port.discardInput();
    // ...and is gone; the read waits its whole time-out for a byte...
    QElapsedTimer silence;
    silence.start();
    QCOMPARE(port.readByte(), std::nullopt);
    QVERIFY2(silence.elapsed() >= port::Port::readTimeoutMs - 5, qPrintable(QString::number(silence.elapsed())));
    QVERIFY2(silence.elapsed() < 2000, qPrintable(QString::number(silence.elapsed())));
    // ...and takes what comes after.
    QVERIFY(tty.give("\x06"));
    QCOMPARE(port.readByte(), std::optional<quint8>(0x06));
}

void TestNetworkPort::nagleIsOffOnTheConnection_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::newRow("rfc2217") << Protocol::Rfc2217;
    QTest::newRow("raw socket") << Protocol::RawTcp;
}

void TestNetworkPort::nagleIsOffOnTheConnection()
{
    // The protocol sends a little and waits for the answer: with Nagle's
    // algorithm on, a write that follows another before its answer waits
    // for the far end's delayed acknowledgement (44 ms a state query when
    // frames went out a byte at a time; now that a frame is one write, the
    // bench's bound on the query time no longer sees it).
    QFETCH(Protocol, protocol);
    startDevice(115200);
    START_SER2NET(server_, deviceSetup(protocol));
    port::NetworkPort port;
    port.setName(server_.portName());
    port.setSpeed(115200);
    QVERIFY2(port.open(), qPrintable(port.openFailureDetail()));
    QCOMPARE(noDelayTowards(server_.port()), std::optional<bool>(true));
    port.close();
    // Gone with the port: the one found was the port's own.
    QCOMPARE(noDelayTowards(server_.port()), std::nullopt);
}

void TestNetworkPort::portChosenByName()
{
    port::AnyPort port;
    // A COM name goes to the serial port: it has no entry in the ports directory.
    port.setName("COM1");
    QVERIFY(!port.open());
    QCOMPARE(port.openFailure(), port::OpenFailure::NoSuchPort);
    QVERIFY(port.openFailureDetail().contains("COM1"));
    // A network name goes to the network.
    port.setName(QString("rfc2217://127.0.0.1:%1").arg(Ser2netProcess::unusedPort()));
    QVERIFY(!port.open());
    QCOMPARE(port.openFailure(), port::OpenFailure::ConnectionRefused);
    // A malformed one is told how to write it.
    port.setName("rfc2217://kassa");
    QVERIFY(!port.open());
    QCOMPARE(port.openFailure(), port::OpenFailure::NoSuchPort);
    QVERIFY(port.openFailureDetail().contains("rfc2217://узел:порт"));

    // A name given while open is dropped: the next open is the same port.
    startDevice(115200);
    START_SER2NET(server_, deviceSetup(Protocol::Rfc2217));
    port.setName(server_.portName());
    port.setSpeed(115200);
    QVERIFY(port.open());
    port.setName("COM1");
    port.close();
    QVERIFY2(port.open(), qPrintable(QString("%1 %2").arg(int(port.openFailure())).arg(port.openFailureDetail())));
    QVERIFY(port.sendByte(0x05));
    // The device's ACK, however late it comes through ser2net on a loaded
    // machine: what counts is that it is this device that answers.
    std::optional<quint8> reply;
    for (QDeadlineTimer deadline(10'000); !reply && !deadline.hasExpired();)
        reply = port.readByte();
    QCOMPARE(reply, std::optional<quint8>(0x06));
}

QTEST_GUILESS_MAIN(TestNetworkPort)
#include "test_network_port.moc"
