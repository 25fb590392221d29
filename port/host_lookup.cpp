/*
 * Turns a host's text into a list of distinct addresses through the system resolver, asking first
 * for a numeric address and, if that fails, for a name. Each usable answer is copied out of the
 * resolver's list and printed back as numeric text, which also serves to spot duplicates. The
 * result holds either addresses or a problem worded for the user, so a caller need only test
 * whether the list is empty.
 */
#include "port/host_lookup.h"

#include <QList>

#include <algorithm>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace port {

namespace {

QString lookupProblem(int error)
{
    // EAI_NODATA is guarded because it may be missing or equal to EAI_NONAME, and two equal case
    // labels do not compile.
    switch (error) {
    case EAI_NONAME:
#if defined(EAI_NODATA) && EAI_NODATA != EAI_NONAME
    case EAI_NODATA:
#endif
        return QStringLiteral("такого имени не знает ни один сервер имён");
    case EAI_AGAIN:
        return QStringLiteral("сервер имён не ответил, попробуйте позже");
    case EAI_FAIL:
        return QStringLiteral("сервер имён не смог ответить");
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return QStringLiteral("у узла нет адреса IPv4 или IPv6");
#endif
    default:
        return QString::fromLocal8Bit(gai_strerror(error));
    }
}

}  // namespace

HostLookup lookUpHost(const QString &host)
{
    HostLookup found;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    // A numeric address needs no name server, and the machine's own
    // interfaces say nothing about whether it is reachable.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo *list = nullptr;
    const QByteArray name = host.toUtf8();
    int error = ::getaddrinfo(name.constData(), nullptr, &hints, &list);
    if (error) {
        hints.ai_flags = 0;
        error = ::getaddrinfo(name.constData(), nullptr, &hints, &list);
    }
    if (error) {
        found.problem = lookupProblem(error);
        return found;
    }
    for (const addrinfo *a = list; a; a = a->ai_next) {
        HostAddress address;
        if (a->ai_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(a->ai_addr);
            address.raw = QByteArray(reinterpret_cast<const char *>(&in->sin_addr), sizeof in->sin_addr);
        } else if (a->ai_family == AF_INET6) {
            address.ipv6 = true;
            address.raw = QByteArray(reinterpret_cast<const char *>(a->ai_addr), sizeof(sockaddr_in6));
        } else {
            continue;
        }
        char text[NI_MAXHOST] = {};
        if (::getnameinfo(a->ai_addr, socklen_t(a->ai_addrlen), text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        address.text = QString::fromLatin1(text);
        // The text includes an IPv6 scope, so fe80::1 on two interfaces stays two addresses.
        const bool known = std::any_of(found.addresses.cbegin(), found.addresses.cend(),
                                       [&](const HostAddress &a) { return a.text == address.text; });
        if (!known)
            found.addresses << address;
    }
    ::freeaddrinfo(list);
    // The resolver can succeed and still leave nothing here, when each entry was skipped above.
    if (found.addresses.isEmpty())
        found.problem = QStringLiteral("у узла нет адреса IPv4 или IPv6");
    return found;
}

}  // namespace port
