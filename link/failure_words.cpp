#include "link/failure_words.h"

#include "link/answer_codes.h"
#include "link/status_texts.h"
#include "port/system_names.h"

#include <QStringList>

namespace devlink {

namespace {

// What the user is told of a port that did not open: in a status bar
// panel, in full, and what to do about it.
struct OpenFailureWords {
    QString brief;
    QString full;  // the brief words where empty
    QString hint;
};

OpenFailureWords openFailureWords(port::OpenFailure failure)
{
    switch (failure) {
    case port::OpenFailure::None:
        return {};
    case port::OpenFailure::NoSuchPort:
        return {QStringLiteral("порт не найден"), {}, {}};
    case port::OpenFailure::PermissionDenied:
        return {QStringLiteral("нет прав на порт: добавьте пользователя в группу dialout"),
                QStringLiteral("нет прав на порт"),
                QStringLiteral("в Linux: добавьте пользователя в группу dialout и войдите в систему заново")};
    case port::OpenFailure::Busy:
        return {QStringLiteral("порт занят"), QStringLiteral("порт занят другой программой"), {}};
    case port::OpenFailure::BadSettings:
        return {QStringLiteral("порт не принял настройки"), {}, {}};
    case port::OpenFailure::Other:
        return {QStringLiteral("порт не открылся"), {}, {}};
    case port::OpenFailure::HostNotFound:
        return {QStringLiteral("узел сети не найден"), {}, {}};
    case port::OpenFailure::ConnectionRefused:
        return {QStringLiteral("узел отверг соединение"),
                QStringLiteral("узел отверг соединение (на этом порту нет сервера)"), {}};
    case port::OpenFailure::BusyAtFarEnd:
        return {QStringLiteral("порт на удалённой стороне занят"),
                QStringLiteral("порт на удалённой стороне занят или не открылся"), {}};
    case port::OpenFailure::ClosedByFarEnd:
        return {QStringLiteral("удалённая сторона закрыла соединение"), {}, {}};
    case port::OpenFailure::DeviceGone:
        return {QStringLiteral("устройство отключено"), {}, {}};
    case port::OpenFailure::Stopped:
        return {QStringLiteral("остановлено"), {}, {}};
    }
    return {};
}

}  // namespace

QString openFailureInBrief(port::OpenFailure failure)
{
    return openFailureWords(failure).brief;
}

QString portNotOpened(const QString &portName, port::OpenFailure failure)
{
    return QStringLiteral("%1: %2").arg(port::shownName(portName), openFailureInBrief(failure));
}

QString noDeviceReply(const EnqReply &reply, qint32 speed)
{
    switch (reply.kind) {
    case EnqReply::Kind::Ready:
    case EnqReply::Kind::Busy:
        return {};
    case EnqReply::Kind::None:
        if (speed <= 0)
            return QStringLiteral("нет ответа: проверьте питание ФР и его подключение на удалённой стороне");
        return QStringLiteral("нет ответа на %1 бит/с: проверьте питание ФР, кабель и скорость").arg(speed);
    case EnqReply::Kind::Other:
        break;
    }
    // A byte that is neither ACK nor NAK is most often the device's answer
    // garbled by a wrong speed.
    return QStringLiteral("непонятный ответ устройства (%1): проверьте скорость").arg(reply.hex());
}

CommandFailure commandFailure(const DeviceLink &link, const Exchange &exchange)
{
    const std::optional<QString> code = exchange.answer.code();
    // A stop that came after the answer changed nothing.
    if (link.interrupted() && !code)
        return CommandFailure::Stopped;
    if (link.sendFailed())
        return link.port().isOpen() ? CommandFailure::NotSent : CommandFailure::PortClosed;
    if (!exchange.enq.ready()) {
        if (!link.port().isOpen())
            return CommandFailure::PortClosed;
        if (exchange.enq.busy())
            return CommandFailure::DeviceBusy;
        return CommandFailure::NoReply;
    }
    if (exchange.answer.refused())
        return CommandFailure::FrameRefused;
    // The device went away during the exchange: that is the story, not
    // the answer it could no longer send.
    if (!code && !link.port().isOpen())
        return CommandFailure::PortClosed;
    if (!code)
        return exchange.answer.damaged() ? CommandFailure::DamagedAnswer : CommandFailure::NoAnswer;
    return *code == QLatin1String("00") ? CommandFailure::None : CommandFailure::Refused;
}

CommandOutcome commandOutcome(CommandFailure failure, bool frameSent)
{
    switch (failure) {
    case CommandFailure::None:
        return CommandOutcome::Done;
    case CommandFailure::NoAnswer:
    case CommandFailure::DamagedAnswer:
    case CommandFailure::PortClosed:
    case CommandFailure::Stopped:
        // Once the frame is out, only a refusal proves it was not carried out.
        return frameSent ? CommandOutcome::Unconfirmed : CommandOutcome::NotDone;
    case CommandFailure::DeviceBusy:
    case CommandFailure::NoReply:
    case CommandFailure::FrameRefused:
    case CommandFailure::Refused:
    case CommandFailure::NotSent:
        return CommandOutcome::NotDone;
    }
    return CommandOutcome::NotDone;
}

CommandOutcome commandOutcome(const Exchange &exchange)
{
    return commandOutcome(exchange.failure, exchange.sent);
}

QString whyCommandFailed(const DeviceLink &link, const Exchange &exchange)
{
    switch (exchange.failure) {
    case CommandFailure::None:
        return {};
    case CommandFailure::PortClosed: {
        const port::Port &port = link.port();
        const QString reconnect = QStringLiteral("нажмите «Подключить ФР»");
        if (port.openFailure() != port::OpenFailure::None && !link.portName().isEmpty()) {
            const QString why = portNotOpened(link.portName(), port.openFailure());
            // A port that was open and went away: what to do next too.
            const bool lost = port.openFailure() == port::OpenFailure::DeviceGone ||
                              port.openFailure() == port::OpenFailure::ClosedByFarEnd;
            return lost ? QStringLiteral("%1: %2").arg(why, reconnect) : why;
        }
        return QStringLiteral("порт закрыт: ") + reconnect;
    }
    case CommandFailure::DeviceBusy:
        return QStringLiteral("ФР занят");
    case CommandFailure::NoReply:
        if (exchange.enq.none())
            return QStringLiteral("ФР не отвечает");
        return QStringLiteral("непонятный ответ ФР на запрос (%1)").arg(exchange.enq.hex());
    case CommandFailure::NoAnswer:
        return texts::noAnswer;
    case CommandFailure::DamagedAnswer:
        return texts::damagedAnswer;
    case CommandFailure::FrameRefused:
        return texts::refusedFrame;
    case CommandFailure::Refused: {
        const QString code = *exchange.answer.code();
        return codeReport(code, link.model().answerWords);
    }
    case CommandFailure::NotSent:
        return QStringLiteral("запрос не отправлен: линия не принимала байты %1 мс").arg(port::Port::sendTimeoutMs);
    case CommandFailure::Stopped:
        return QStringLiteral("остановлено");
    }
    return {};
}

CommandFailure reportCommandFailure(DeviceLink &link, const Exchange &exchange)
{
    const CommandFailure failure = exchange.failure;
    Display &display = link.display();
    switch (failure) {
    case CommandFailure::None:
        return failure;
    case CommandFailure::PortClosed:
    case CommandFailure::NoReply:
        display.setPanel1(texts::noLink);
        break;
    case CommandFailure::DeviceBusy:
        display.setPanel1(link.portSpeed() > 0
                              ? texts::busyAtSpeed + QString::number(link.portSpeed())
                              : QStringLiteral("ФР занят"));
        break;
    case CommandFailure::Stopped:
        // Said again: a stop while the enquiry waited left no answer's
        // report, and panel 1 must not keep an earlier "00-Ошибок нет".
        display.setPanel1(texts::stopped);
        break;
    case CommandFailure::NoAnswer:
    case CommandFailure::DamagedAnswer:
    case CommandFailure::FrameRefused:
    case CommandFailure::Refused:
    case CommandFailure::NotSent:
        break;  // the answer's report (or why there is none) stands in panel 1 already
    }
    display.setPanel2(whyCommandFailed(link, exchange));
    // The model the caption names is no longer heard from.
    if (failure == CommandFailure::PortClosed || failure == CommandFailure::NoReply ||
        failure == CommandFailure::NoAnswer || failure == CommandFailure::NotSent)
        display.setCaption({});
    return failure;
}

QString describeOpenFailure(port::OpenFailure failure, const QString &detail)
{
    const OpenFailureWords words = openFailureWords(failure);
    if (failure == port::OpenFailure::None)
        return {};
    QString text = words.full.isEmpty() ? words.brief : words.full;
    const QString &hint = words.hint;  // what to do, after the detail
    // One pair of brackets, whatever there is to add: words that end in
    // brackets of their own take the rest inside them.
    QStringList more;
    if (!detail.isEmpty())
        more << detail;
    if (!hint.isEmpty())
        more << hint;
    if (more.isEmpty())
        return text;
    const QString added = more.join(QStringLiteral("; "));
    if (text.endsWith(u')'))
        text.insert(text.size() - 1, QStringLiteral("; ") + added);
    else
        text += QStringLiteral(" (%1)").arg(added);
    return text;
}

}  // namespace devlink
