// Network port names: which names lead over the network, what they hold,
// and that nothing but a plain host name or address gets through to the
// network library.

#include "port/network_address.h"
#include "port/network_port.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using port::NetworkAddress;

// Lets the enum travel through QTest's data table, where addColumn and QFETCH keep values by their
// meta-type. It has to stand outside any namespace.
Q_DECLARE_METATYPE(NetworkAddress::Protocol)

class TestNetworkAddress : public QObject {
    Q_OBJECT
private slots:
    void wellFormed_data();
    void wellFormed();
    void malformed_data();
    void malformed();
    void notNetwork_data();
    void notNetwork();
    void keywordsAreOnlyHostNames_data();
    void keywordsAreOnlyHostNames();
};

// Each row gives a name and the parts it must split into. The host is expected without brackets,
// and ipv6 is true just for the bracketed rows.
void TestNetworkAddress::wellFormed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<NetworkAddress::Protocol>("protocol");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("ipv6");
    const auto rfc2217 = NetworkAddress::Protocol::Rfc2217;
    const auto raw = NetworkAddress::Protocol::RawTcp;
    QTest::newRow("rfc2217, IPv4") << "rfc2217://192.168.1.20:2217" << rfc2217 << "192.168.1.20" << 2217 << false;
    QTest::newRow("tcp, host name") << "tcp://terminal-7.shop.example:4001" << raw << "terminal-7.shop.example" << 4001 << false;
    // The scheme is matched in either case, but the host keeps the case it was typed in.
    QTest::newRow("scheme in capitals") << "RFC2217://Kassa_2:7000" << rfc2217 << "Kassa_2" << 7000 << false;
    QTest::newRow("IPv6 in brackets") << "rfc2217://[::1]:2217" << rfc2217 << "::1" << 2217 << true;
    // The zone after the percent sign stays part of the host; only the brackets are dropped.
    QTest::newRow("IPv6 with zone") << "tcp://[fe80::1%eth0]:23" << raw << "fe80::1%eth0" << 23 << true;
    QTest::newRow("IPv4 in IPv6") << "tcp://[::ffff:192.0.2.1]:23" << raw << "::ffff:192.0.2.1" << 23 << true;
    // The network library's address-family keywords are, to us, host names.
    QTest::newRow("host named ipv4") << "tcp://ipv4:4001" << raw << "ipv4" << 4001 << false;
    QTest::newRow("highest port") << "tcp://h:65535" << raw << "h" << 65535 << false;
    // Outer spaces are trimmed before parsing, and 1 is the lowest port taken.
    QTest::newRow("spaces around") << "  rfc2217://h:1 " << rfc2217 << "h" << 1 << false;
}

void TestNetworkAddress::wellFormed()
{
    QFETCH(QString, name);
    QFETCH(NetworkAddress::Protocol, protocol);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, ipv6);
    const port::NetworkPortName parsed = port::parseNetworkPortName(name);
    QVERIFY(parsed.isNetwork);
    // QVERIFY2 leaves the test when it fails, so the lines below read the optional only when it
    // holds an address. The parser's own complaint is printed as the reason.
    QVERIFY2(parsed.address.has_value(), qPrintable(parsed.problem));
    QCOMPARE(parsed.address->protocol, protocol);
    QCOMPARE(parsed.address->host, host);
    QCOMPARE(int(parsed.address->port), port);
    QCOMPARE(parsed.address->ipv6, ipv6);
    QVERIFY(parsed.problem.isEmpty());
}

// Every name here starts with a known scheme, so it must still be recognised as a network name and
// then refused with a stated problem.
void TestNetworkAddress::malformed_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("no port") << "rfc2217://host";
    QTest::newRow("empty port") << "rfc2217://host:";
    QTest::newRow("port 0") << "rfc2217://host:0";
    // One past the highest port: cut to 16 bits it would become 0, so the range has to be checked
    // on the wider number.
    QTest::newRow("port above 65535") << "tcp://host:65536";
    QTest::newRow("port with letters") << "tcp://host:22x";
    QTest::newRow("no host") << "rfc2217://:2217";
    QTest::newRow("nothing after scheme") << "tcp://";
    QTest::newRow("path after port") << "rfc2217://host:2217/dev/ttyS0";
    QTest::newRow("space in host") << "tcp://my host:1";
    // Characters that mean something to the network library's strings.
    QTest::newRow("comma in host") << "rfc2217://host,4000:1";
    QTest::newRow("options smuggled in") << "rfc2217://h),ssl(CA=/x:1";
    QTest::newRow("quote in host") << "tcp://\"h\":1";
    // Without brackets nothing tells the address's colons from the one before the port.
    QTest::newRow("bare IPv6") << "rfc2217://::1:2217";
    QTest::newRow("unclosed bracket") << "tcp://[::1:2217";
    QTest::newRow("empty brackets") << "tcp://[]:2217";
    QTest::newRow("Cyrillic host") << "tcp://касса:1";
    // A bracket holds an IPv6 address and nothing else.
    QTest::newRow("options in brackets") << "tcp://[::1,ssl(CA=/x):]:4001";
    QTest::newRow("keyword in brackets") << "rfc2217://[ipv4:]:2217";
    QTest::newRow("host list in brackets") << "tcp://[::1,2217,ipv4,127.0.0.1:]:1";
    QTest::newRow("IPv4 in brackets") << "tcp://[192.0.2.1]:1";
    QTest::newRow("name in brackets") << "tcp://[kassa]:1";
    QTest::newRow("not hex in brackets") << "tcp://[::g1]:1";
    QTest::newRow("three colons") << "tcp://[:::1]:1";
    QTest::newRow("empty zone") << "tcp://[fe80::1%]:1";
    QTest::newRow("comma in zone") << "tcp://[fe80::1%eth0,tcp]:1";
    QTest::newRow("parenthesis in zone") << "tcp://[fe80::1%eth0(x)]:1";
    QTest::newRow("space in zone") << "tcp://[fe80::1%eth 0]:1";
    QTest::newRow("second bracket") << "tcp://[::1]]:1";
    QTest::newRow("text after bracket") << "tcp://[::1]x:1";
    QTest::newRow("Cyrillic in brackets") << "tcp://[::1%сеть]:1";
    // The system's parser would stop at the NUL and take "fe80::" (found by fuzzing).
    QTest::newRow("line feed ending the zone") << "tcp://[::%t\n]:2";  // found by fuzzing
    // The length is given because the text would otherwise end at the NUL: 13 characters before
    // it, the NUL itself and 8 after make 22.
    QTest::newRow("NUL in brackets") << QString::fromLatin1("tcp://[fe80::\0eth0]:23", 22);
}

void TestNetworkAddress::malformed()
{
    QFETCH(QString, name);
    const port::NetworkPortName parsed = port::parseNetworkPortName(name);
    // A bad address does not turn the name into a local device name: isNetwork stays true, and the
    // problem says what is wrong.
    QVERIFY(parsed.isNetwork);
    QVERIFY(!parsed.address.has_value());
    QVERIFY(!parsed.problem.isEmpty());
}

// A name without one of the two schemes followed by "://" is left to the other kinds of port, even
// when it looks like a URL.
void TestNetworkAddress::notNetwork_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("COM name") << "COM1";
    QTest::newRow("device path") << "/dev/ttyUSB0";
    QTest::newRow("other scheme") << "ftp://host:21";
    QTest::newRow("one slash") << "rfc2217:/host:2217";
    QTest::newRow("empty") << "";
}

void TestNetworkAddress::notNetwork()
{
    QFETCH(QString, name);
    const port::NetworkPortName parsed = port::parseNetworkPortName(name);
    QVERIFY(!parsed.isNetwork);
    QVERIFY(!parsed.address.has_value());
    // The quick check and the full parser have to agree on what is a network name.
    QVERIFY(!port::isNetworkPortName(name));
}

namespace {

// A socket listening on the loopback: whatever connects to it waits in its
// backlog, to be seen without accepting it.
class Listener {
public:
    // Port 0 lets the system pick a free port, which port() then reports. If the socket, bind or
    // listen fails, fd_ ends as -1 and listening() tells the caller.
    Listener(int family, quint16 port)
    {
        fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return;
        // Serves both options: address reuse here, and below IPV6_V6ONLY, which keeps the IPv6
        // socket from taking IPv4 traffic on the same port number.
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Large enough for either family; length then holds the size of the structure actually
        // filled in, which is what bind needs.
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET) {
            auto *a = reinterpret_cast<sockaddr_in *>(&address);
            a->sin_family = AF_INET;
            a->sin_port = htons(port);
            // INADDR_LOOPBACK is in host byte order and must be converted, while in6addr_loopback
            // below is already in network order.
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *a;
        } else {
            auto *a = reinterpret_cast<sockaddr_in6 *>(&address);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(port);
            a->sin6_addr = in6addr_loopback;
            ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            length = sizeof *a;
        }
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd_, 4) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Listener()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool listening() const { return fd_ >= 0; }
    // Asks the system for the bound port, since the one passed in may have been 0. Meaningful only
    // while listening() is true.
    quint16 port() const
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
        return ntohs(address.ss_family == AF_INET ? reinterpret_cast<sockaddr_in *>(&address)->sin_port
                                                  : reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port);
    }
    // A listening socket becomes readable once a connection waits in its backlog. The zero
    // time-out means this only looks at the present moment, so call it after the attempt to
    // connect has ended.
    bool someoneConnected() const
    {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

private:
    int fd_ = -1;
};

}  // namespace

// Three keywords under two schemes make six rows, each named after the address it tries.
void TestNetworkAddress::keywordsAreOnlyHostNames_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("host");
    for (const char *keyword : {"ipv4", "ipv6", "ipv6n4"}) {
        QTest::addRow("tcp://%s", keyword) << "tcp" << keyword;
        QTest::addRow("rfc2217://%s", keyword) << "rfc2217" << keyword;
    }
}

void TestNetworkAddress::keywordsAreOnlyHostNames()
{
    // gensio reads ipv4, ipv6 and ipv6n4 in a host's place as address
    // families, and then connects to the loopback: a host so named must be
    // looked up as a name, and found nowhere.
    QFETCH(QString, scheme);
    QFETCH(QString, host);
    // This listener must work, because its port number goes into the name under test and is the
    // one the IPv6 listener shares.
    const Listener v4(AF_INET, 0);
    QVERIFY(v4.listening());
    // The same port on the other family, so a keyword read as either family would reach a
    // listener. If it cannot be bound, its check below is passed over.
    const Listener v6(AF_INET6, v4.port());  // where the machine has IPv6

    port::NetworkPort port;
    port.setName(QStringLiteral("%1://%2:%3").arg(scheme, host).arg(v4.port()));
    port.setSpeed(9600);
    // The result is kept and checked after the listeners, so a connection to the loopback is
    // reported as such and not merely as an unexpected success.
    const bool opened = port.open();

    QVERIFY(!v4.someoneConnected());
    QVERIFY(!v6.listening() || !v6.someoneConnected());
    QVERIFY(!opened);
    // Failing is not enough: a refused connection would mean the keyword had been turned into an
    // address. The failure must be that of the name lookup, with the detail opening with the host
    // as typed.
    QCOMPARE(port.openFailure(), port::OpenFailure::HostNotFound);
    QVERIFY2(port.openFailureDetail().startsWith(host + ": "), qPrintable(port.openFailureDetail()));
}

QTEST_GUILESS_MAIN(TestNetworkAddress)
#include "test_network_address.moc"
