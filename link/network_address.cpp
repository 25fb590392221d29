#include "link/network_address.h"

#include <QRegularExpression>

namespace devlink {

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

    // An address with colons must stand in brackets, so that its last colon is not taken for the
    // port's: "[::1]:4001" gives "::1" and "4001".
    static const QRegularExpression form(
        QStringLiteral("^(?:\\[([0-9A-Za-z:.%_-]*:[0-9A-Za-z:.%_-]*)\\]|([0-9A-Za-z._-]+)):([0-9]{1,5})$"));
    const auto match = form.match(rest);
    if (!match.hasMatch()) {
        parsed.problem = QStringLiteral("сетевой порт пишется так: rfc2217://узел:порт или tcp://узел:порт");
        return parsed;
    }
    // At most five digits reach this point, so toInt cannot overflow; the range test then stops
    // 65536 to 99999 before the narrowing to quint16.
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

}  // namespace devlink
