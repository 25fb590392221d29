#pragma once
// The host of a network port, looked up here rather than by the network
// library: gensio reads some words in the host's place as its own
// keywords (ipv4, ipv6, ipv6n4 name address families), so a host named
// like that would never be looked up. What gensio gets is only numeric
// addresses, each with its family.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace devlink {

struct HostLookup {
    // "ipv4,192.0.2.1,2217,ipv6,2001:db8::1,2217": every address the host
    // has, in the order to try them, as gensio's network strings take them.
    QByteArray gensioAddresses;
    // Why there is none: the name is unknown, the name server failed...
    QString problem;
};

HostLookup lookUpHost(const QString &host, quint16 port);

}  // namespace devlink
