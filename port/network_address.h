#pragma once
// Port names that lead over the network to a serial port exported by a
// serial-to-network server (such as ser2net) on another machine:
//
//   rfc2217://HOST:PORT   telnet with the COM-PORT option: the line speed is
//                         set from here, as on a local port
//   tcp://HOST:PORT       a raw socket: the far end fixes the line speed
//
// HOST is a name, an IPv4 address or an IPv6 address in brackets.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace port {

struct NetworkAddress {
    enum class Protocol { Rfc2217, RawTcp };
    Protocol protocol = Protocol::Rfc2217;
    QString host;  // an IPv6 address without its brackets
    quint16 port = 0;
    bool ipv6 = false;  // the host was given as an IPv6 address
};

struct NetworkPortName {
    // The name begins with a network scheme, so it is meant for the network,
    // well formed or not.
    bool isNetwork = false;
    std::optional<NetworkAddress> address;  // set when well formed
    QString problem;                        // why a network name is not well formed
};

// Reads a port name. Only letters, digits and ".-_" may make up a host
// name, and brackets hold an IPv6 address (with an optional zone of those
// characters) and nothing else, so nothing typed can carry the network
// library's options. The host reaches the library only as the numeric
// addresses it is looked up to (host_lookup.h).
NetworkPortName parseNetworkPortName(const QString &name);

inline bool isNetworkPortName(const QString &name)
{
    return parseNetworkPortName(name).isNetwork;
}

// A raw socket (tcp://HOST:PORT): its far end fixes the line's speed.
inline bool isRawSocketName(const QString &name)
{
    const NetworkPortName network = parseNetworkPortName(name);
    return network.address && network.address->protocol == NetworkAddress::Protocol::RawTcp;
}

}  // namespace port
