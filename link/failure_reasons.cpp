/*
 * Puts failed opens, unclear enquiry replies and failed commands into short words for the
 * operator; an empty text means nothing to report. whyCommandFailed works from the reply texts
 * held in the link, so they must still be those of the command asked about.
 */
#include "link/failure_reasons.h"

#include "link/answer_codes.h"

namespace devlink {

QString openFailureInBrief(OpenFailure failure)
{
    switch (failure) {
    case OpenFailure::None:
        return {};
    case OpenFailure::NoSuchPort:
        return QStringLiteral("порт не найден");
    case OpenFailure::PermissionDenied:
        return QStringLiteral("нет прав на порт: добавьте пользователя в группу dialout");
    case OpenFailure::Busy:
        return QStringLiteral("порт занят");
    case OpenFailure::BadSettings:
        return QStringLiteral("порт не принял настройки");
    case OpenFailure::Other:
        return QStringLiteral("порт не открылся");
    case OpenFailure::HostNotFound:
        return QStringLiteral("узел сети не найден");
    case OpenFailure::ConnectionRefused:
        return QStringLiteral("узел отверг соединение");
    case OpenFailure::BusyAtFarEnd:
        return QStringLiteral("порт на удалённой стороне занят");
    case OpenFailure::ClosedByFarEnd:
        return QStringLiteral("удалённая сторона закрыла соединение");
    }
    // The switch has no default, so a compiler that checks enum switches can point out an
    // unhandled enumerator.
    return {};
}

QString portNotOpened(const QString &portName, OpenFailure failure)
{
    // One arg() call with both texts: a "%2" inside the port name is not taken for a placeholder.
    return QStringLiteral("%1: %2").arg(portName, openFailureInBrief(failure));
}

QString noDeviceReply(const QString &enqReply)
{
    if (enqReply == QLatin1String("06") || enqReply == QLatin1String("15"))
        return {};
    if (enqReply.isEmpty())
        return QStringLiteral("устройство не отвечает на этой скорости");
    // A byte that is neither ACK nor NAK is most often the device's answer
    // garbled by a wrong speed.
    return QStringLiteral("непонятный ответ устройства (%1): проверьте скорость").arg(enqReply);
}

QString whyCommandFailed(DeviceLink &link)
{
    // Without ACK there is no answer to look at. The port is checked first, since a closed one
    // would otherwise pass for a silent device.
    if (link.enqReply != QLatin1String("06")) {
        const Port &port = link.port();
        if (!port.isOpen()) {
            if (port.openFailure() != OpenFailure::None && !link.portName().isEmpty())
                return portNotOpened(link.portName(), port.openFailure());
            return QStringLiteral("порт закрыт: нажмите «Подключить ФР»");
        }
        if (link.enqReply == QLatin1String("15"))
            return QStringLiteral("ФР занят");
        if (link.enqReply.isEmpty())
            return QStringLiteral("ФР не отвечает");
        return QStringLiteral("непонятный ответ ФР на запрос (%1)").arg(link.enqReply);
    }
    if (link.answerHex.isEmpty())
        return link.answerDamaged ? QStringLiteral("Ответ ФР искажен") : QStringLiteral("Нет ответа от ФР");
    // The code is characters 5 and 6, the third byte: "A1B200" gives "00". A text of four
    // characters or fewer gives an empty code, which does not count as success.
    const QString code = link.answerHex.mid(4, 2);
    if (code == QLatin1String("00"))
        return {};
    return code + QLatin1Char('-') + answerMessage(code);
}

}  // namespace devlink
