#include "port/network_address.h"

#include <QRegularExpression>

#ifdef Q_OS_WIN
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace port {

namespace {

// An IPv6 address as the system reads one, with an optional zone (the
// interface of a link-local address) of letters, digits and "._-".
bool isIpv6Address(const QString &text)
{
    // \\z, not $: "$" would also take a line feed at the end.
    static const QRegularExpression zone(QStringLiteral("\\A[0-9A-Za-z._-]+\\z"));
    const qsizetype percent = text.indexOf(QLatin1Char('%'));
    if (percent >= 0 && !zone.match(text.mid(percent + 1)).hasMatch())
        return false;
    const QString address = percent >= 0 ? text.left(percent) : text;
    // Only printable ASCII reaches the system's parser, which would stop
    // at a NUL and take what comes before it: anything else is no address.
    for (const QChar c : address)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    in6_addr parsed{};
    return ::inet_pton(AF_INET6, address.toLatin1().constData(), &parsed) == 1;
}

}  // namespace

NetworkPortName parseNetworkPortName(const QString &name)
{
    NetworkPortName parsed;
    const QString text = name.trimmed();
    NetworkAddress address;
    QString rest;
    for (const auto &[scheme, protocol] :
         {std::pair{QStringLiteral("rfc2217://"), NetworkAddress::Protocol::Rfc2217},
          std::pair{QStringLiteral("tcp://"), NetworkAddress::Protocol::RawTcp}}) {
        if (text.startsWith(scheme, Qt::CaseInsensitive)) {
            address.protocol = protocol;
            rest = text.mid(scheme.size());
            parsed.isNetwork = true;
        }
    }
    if (!parsed.isNetwork)
        return parsed;

    static const QRegularExpression form(
        QStringLiteral("\\A(?:\\[([^\\]]*)\\]|([0-9A-Za-z._-]+)):([0-9]{1,5})\\z"));
    const auto match = form.match(rest);
    if (!match.hasMatch()) {
        parsed.problem = QStringLiteral("сетевой порт пишется так: rfc2217://узел:порт или tcp://узел:порт");
        return parsed;
    }
    if (match.hasCaptured(1) && !isIpv6Address(match.captured(1))) {
        parsed.problem = QStringLiteral("в квадратных скобках пишется только адрес IPv6, например [fe80::1%eth0]");
        return parsed;
    }
    const int port = match.captured(3).toInt();
    if (port < 1 || port > 65535) {
        parsed.problem = QStringLiteral("номер порта %1 вне 1–65535").arg(match.captured(3));
        return parsed;
    }
    address.ipv6 = match.hasCaptured(1) && !match.captured(1).isEmpty();
    address.host = address.ipv6 ? match.captured(1) : match.captured(2);
    address.port = quint16(port);
    parsed.address = address;
    return parsed;
}

}  // namespace port
