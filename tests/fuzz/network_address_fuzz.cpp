// Any text typed into the port box, read as a network port name. A name is
// meant for the network exactly when it begins with rfc2217:// or tcp://;
// one that is taken holds a host of letters, digits and "._-", or in
// brackets what the system reads as an IPv6 address, and a port from 1 to
// 65535, and the name is that host and port and nothing else; one that is
// not taken says why.

#include "port/network_address.h"
#include "tests/fuzz/fuzz_require.h"

#include <QString>

#include <arpa/inet.h>
#include <cstdint>

namespace {

void require(bool holds, const char *what)
{
    fuzzRequire(holds, "network address", what);
}

bool plainHostCharacter(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('.') || c == QLatin1Char('_') ||
           c == QLatin1Char('-');
}

// Independently of the parser: an IPv6 address as inet_pton reads it, and
// a zone of plain host characters.
bool ipv6WithZone(const QString &host)
{
    const qsizetype percent = host.indexOf(QLatin1Char('%'));
    const QString address = percent < 0 ? host : host.left(percent);
    if (percent >= 0) {
        const QString zone = host.mid(percent + 1);
        if (zone.isEmpty())
            return false;
        for (const QChar c : zone)
            if (!plainHostCharacter(c))
                return false;
    }
    for (const QChar c : address)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    in6_addr parsed{};
    return ::inet_pton(AF_INET6, address.toLatin1().constData(), &parsed) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The first byte chooses a scheme to put in front, so the fuzzer need
    // not find one; the rest is the text, in UTF-8.
    static const char *const schemes[] = {"", "rfc2217://", "tcp://", "TCP://", "Rfc2217://"};
    QString name;
    if (size > 0) {
        name = QString::fromLatin1(schemes[data[0] % 5]);
        name += QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    }
    const port::NetworkPortName parsed = port::parseNetworkPortName(name);
    const QString text = name.trimmed();

    const bool rfc2217 = text.startsWith(QLatin1String("rfc2217://"), Qt::CaseInsensitive);
    const bool raw = text.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive);
    require(parsed.isNetwork == (rfc2217 || raw), "meant for the network, or not, other than its scheme says");
    require(port::isNetworkPortName(name) == parsed.isNetwork, "isNetworkPortName disagrees");
    if (!parsed.isNetwork) {
        require(!parsed.address && parsed.problem.isEmpty(), "a name not for the network has an address or a problem");
        return 0;
    }
    require(parsed.address.has_value() == parsed.problem.isEmpty(), "a network name with both, or neither, of address and problem");
    if (!parsed.address)
        return 0;

    const port::NetworkAddress &a = *parsed.address;
    require(a.protocol == (rfc2217 ? port::NetworkAddress::Protocol::Rfc2217
                                   : port::NetworkAddress::Protocol::RawTcp),
            "the protocol is not the scheme's");
    require(a.port >= 1, "port 0 taken");
    require(!a.host.isEmpty(), "an empty host taken");
    if (a.ipv6) {
        require(ipv6WithZone(a.host), "in brackets something that is no IPv6 address");
    } else {
        for (const QChar c : a.host)
            require(plainHostCharacter(c), "a host name with a character the network library may read as its own");
    }
    // Nothing else: the scheme, the host (bracketed if IPv6), ":", digits
    // that make the port.
    const QString rest = text.mid(rfc2217 ? 10 : 6);
    const QString hostPart = a.ipv6 ? QLatin1Char('[') + a.host + QLatin1Char(']') : a.host;
    require(rest.startsWith(hostPart + QLatin1Char(':')), "the name holds more than its host before the port");
    const QString digits = rest.mid(hostPart.size() + 1);
    require(!digits.isEmpty() && digits.size() <= 5, "the port is not 1 to 5 digits");
    for (const QChar c : digits)
        require(c >= QLatin1Char('0') && c <= QLatin1Char('9'), "the port is not digits alone");
    require(digits.toInt() == int(a.port), "the port is not the number written");
    return 0;
}
