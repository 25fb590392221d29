// Network port names: which names lead over the network, what they hold,
// and that nothing but a plain host name or address gets through to the
// network library.

#include "link/network_address.h"

#include <QtTest>

using devlink::NetworkAddress;

// Lets the enum serve as a column type and be fetched by QFETCH. It has to stand at global scope,
// ahead of the first use.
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
};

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
    // The scheme matches in capitals too, while the host keeps its own case and its underscore.
    QTest::newRow("scheme in capitals") << "RFC2217://Kassa_2:7000" << rfc2217 << "Kassa_2" << 7000 << false;
    // The brackets show where the address ends and are not kept in the host; the ipv6 flag records
    // the kind of address.
    QTest::newRow("IPv6 in brackets") << "rfc2217://[::1]:2217" << rfc2217 << "::1" << 2217 << true;
    QTest::newRow("IPv6 with zone") << "tcp://[fe80::1%eth0]:23" << raw << "fe80::1%eth0" << 23 << true;
    QTest::newRow("highest port") << "tcp://h:65535" << raw << "h" << 65535 << false;
    // Outer spaces are dropped before the scheme is looked for. 1 is the lowest port accepted.
    QTest::newRow("spaces around") << "  rfc2217://h:1 " << rfc2217 << "h" << 1 << false;
}

void TestNetworkAddress::wellFormed()
{
    QFETCH(QString, name);
    QFETCH(NetworkAddress::Protocol, protocol);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, ipv6);
    const devlink::NetworkPortName parsed = devlink::parseNetworkPortName(name);
    QVERIFY(parsed.isNetwork);
    // Has to precede the uses of parsed.address below: on failure it prints the parser's reason
    // and leaves the slot.
    QVERIFY2(parsed.address.has_value(), qPrintable(parsed.problem));
    QCOMPARE(parsed.address->protocol, protocol);
    QCOMPARE(parsed.address->host, host);
    QCOMPARE(int(parsed.address->port), port);
    QCOMPARE(parsed.address->ipv6, ipv6);
    QVERIFY(parsed.problem.isEmpty());
}

void TestNetworkAddress::malformed_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("no port") << "rfc2217://host";
    QTest::newRow("empty port") << "rfc2217://host:";
    QTest::newRow("port 0") << "rfc2217://host:0";
    // One above the highest port. Cut to 16 bits, 65536 would become 0, so the range has to be
    // checked on a wider number.
    QTest::newRow("port above 65535") << "tcp://host:65536";
    QTest::newRow("port with letters") << "tcp://host:22x";
    QTest::newRow("no host") << "rfc2217://:2217";
    QTest::newRow("nothing after scheme") << "tcp://";
    QTest::newRow("path after port") << "rfc2217://host:2217/dev/ttyS0";
    // Only outer spaces are forgiven; one inside the host is refused.
    QTest::newRow("space in host") << "tcp://my host:1";
    // Characters that mean something to the network library's strings.
    QTest::newRow("comma in host") << "rfc2217://host,4000:1";
    // From here down the ports are valid, 1 or 2217, so it is the host that gets the name refused.
    QTest::newRow("options smuggled in") << "rfc2217://h),ssl(CA=/x:1";
    QTest::newRow("quote in host") << "tcp://\"h\":1";
    // Without brackets the colons of the address cannot be told from the one before the port.
    QTest::newRow("bare IPv6") << "rfc2217://::1:2217";
    QTest::newRow("unclosed bracket") << "tcp://[::1:2217";
    QTest::newRow("empty brackets") << "tcp://[]:2217";
    QTest::newRow("Cyrillic host") << "tcp://касса:1";
}

void TestNetworkAddress::malformed()
{
    QFETCH(QString, name);
    const devlink::NetworkPortName parsed = devlink::parseNetworkPortName(name);
    // The scheme alone makes it a network name, so a bad one is reported as such and not taken for
    // a name of another kind.
    QVERIFY(parsed.isNetwork);
    QVERIFY(!parsed.address.has_value());
    // A missing address comes with a reason to show; its wording is left open here.
    QVERIFY(!parsed.problem.isEmpty());
}

void TestNetworkAddress::notNetwork_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("COM name") << "COM1";
    QTest::newRow("device path") << "/dev/ttyUSB0";
    // Host and port are well formed; the unknown scheme alone decides.
    QTest::newRow("other scheme") << "ftp://host:21";
    QTest::newRow("one slash") << "rfc2217:/host:2217";
    // An empty name is no network name, rather than a malformed one.
    QTest::newRow("empty") << "";
}

void TestNetworkAddress::notNetwork()
{
    QFETCH(QString, name);
    const devlink::NetworkPortName parsed = devlink::parseNetworkPortName(name);
    QVERIFY(!parsed.isNetwork);
    QVERIFY(!parsed.address.has_value());
    // The short check has to agree with the full parse.
    QVERIFY(!devlink::isNetworkPortName(name));
}

QTEST_GUILESS_MAIN(TestNetworkAddress)
#include "test_network_address.moc"
