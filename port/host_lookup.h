#pragma once
// The host of a network port, looked up here rather than by the network
// library: gensio reads some words in the host's place as its own
// keywords (ipv4, ipv6, ipv6n4 name address families), so a host named
// like that would never be looked up; and gensio asks for only the
// families the machine has addresses of besides the loopback, so on a
// machine whose only interface is the loopback (an offline till running
// ser2net for itself) not even 127.0.0.1 would be found. What gensio gets
// is the addresses themselves.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace port {

struct HostAddress {
    bool ipv6 = false;
    // An IPv4 address's 4 bytes (in_addr), or an IPv6 one's whole
    // sockaddr_in6, which keeps its scope (fe80::1%lo).
    QByteArray raw;
    QString text;  // "192.0.2.1", "fe80::1%lo"
};

struct HostLookup {
    // Every address the host has, in the order to try them.
    QList<HostAddress> addresses;
    // Why there is none: the name is unknown, the name server failed...
    QString problem;
};

// A numeric address is taken as it is, never looked up; a name is asked
// for every address it has, the loopback's included.
HostLookup lookUpHost(const QString &host);

}  // namespace port
