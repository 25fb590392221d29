#include "port/host_lookup.h"

#include <QList>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace devlink {

namespace {

QString lookupProblem(int error)
{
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

HostLookup lookUpHost(const QString &host, quint16 port)
{
    HostLookup found;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo *list = nullptr;
    QList<QByteArray> entries;
    if (const int error = ::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &list)) {
        found.problem = lookupProblem(error);
        return found;
    }
    for (const addrinfo *a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6)
            continue;
        char text[NI_MAXHOST] = {};
        if (::getnameinfo(a->ai_addr, socklen_t(a->ai_addrlen), text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        const QByteArray entry = QByteArray(a->ai_family == AF_INET ? "ipv4," : "ipv6,") + text + ',' +
                                 QByteArray::number(port);
        if (!entries.contains(entry))
            entries << entry;
    }
    ::freeaddrinfo(list);
    found.gensioAddresses = entries.join(',');
    if (found.gensioAddresses.isEmpty())
        found.problem = QStringLiteral("у узла нет адреса IPv4 или IPv6");
    return found;
}

}  // namespace devlink
