#include "cli/operations.h"

#include "frontend/command_line.h"
#include "link/answer_codes.h"
#include "link/connection.h"
#include "link/failure_words.h"
#include "port/system_names.h"
#include "port/system_ports.h"
#include "print/paper_cut.h"
#include "print/print_run.h"
#include "status/mode_table.h"
#include "status/model_table.h"
#include "status/queries.h"

#include <QJsonArray>


namespace cli {

namespace {

// Opens the port and asks the device whether it is ready, as "Подключить
// ФР" does; `then` follows on ACK.
devlink::ConnectOutcome connectThen(devlink::DeviceLink &link, const Connection &connection,
                                    const devlink::AfterReadyFind &then = {})
{
    return devlink::connectDevice(link, connection.port, connection.speed, devlink::speedFromText(connection.speed),
                                  then);
}

// A connect that did not find the device ready: the port did not open, the
// device is busy, or it gave no reply (nothing, or a byte of a wrong speed).
Result notReady(devlink::DeviceLink &link, const Connection &connection, const devlink::ConnectOutcome &connected)
{
    const devlink::EnqReply &reply = connected.reply;
    const QString &why = connected.why;
    Result result;
    if (link.interrupted()) {
        // Stopped at the enquiry: the device's silence says nothing then.
        result.interrupted = true;
        result.errors << QStringLiteral("%1: остановлено").arg(port::shownName(connection.port));
    } else if (!link.port().isOpen()) {
        result.status = ExitStatus::PortNotOpened;
        result.errors << (link.portProblem().isEmpty()
                              ? devlink::portNotOpened(connection.port, link.port().openFailure())
                              : link.portProblem());
    } else if (reply.busy()) {
        result.status = ExitStatus::DeviceBusy;
        result.errors << QStringLiteral("%1: ФР занят").arg(port::shownName(connection.port));
    } else {
        result.status = ExitStatus::NoAnswer;
        result.errors << (why.isEmpty() ? QStringLiteral("%1: ФР не отвечает").arg(port::shownName(connection.port))
                                        : why);
    }
    return result;
}

// A code the device refused a command with, and its words as a terminal
// user mends it: a wrong password with --password or in the settings, not
// on the window's tab.
QString refusal(const QString &code)
{
    if (code == QLatin1String("8C"))
        return code + QStringLiteral("-Неверный пароль: задайте его параметром --password "
                                     "или в настройках ([Parol] default=)");
    return devlink::codeReport(code);
}

// Why a command failed, in the terminal's words.
QString why(devlink::CommandFailure failure, const QString &code, const QString &windowWords)
{
    return failure == devlink::CommandFailure::Refused && !code.isEmpty() ? refusal(code) : windowWords;
}

// The command just made did not go through: `what` failed, and why.
Result commandFailed(devlink::DeviceLink &link, const QString &what, const devlink::Exchange &exchange)
{
    Result result;
    const devlink::CommandFailure failure = exchange.failure;
    result.status = exitStatusFor(failure);
    result.interrupted = failure == devlink::CommandFailure::Stopped;
    if (failure == devlink::CommandFailure::DamagedAnswer)
        result.outcome = damagedAnswerName;
    // A port lost in the exchange says how, where the window's tooltip would.
    const QString reason = failure == devlink::CommandFailure::PortClosed && !link.portProblem().isEmpty()
                               ? link.portProblem()
                               : why(failure, exchange.answer.code().value_or(QString()),
                                     devlink::whyCommandFailed(link, exchange));
    result.errors << QStringLiteral("%1: %2").arg(what, reason);
    if (const std::optional<QString> code = exchange.answer.sound() ? exchange.answer.code() : std::nullopt)
        result.json[QStringLiteral("code")] = *code;
    return result;
}

// The device's clock as ISO 8601 ("2026-03-10T10:03:00"; it tells no
// seconds), and how far it is ahead of this computer's, in seconds; both
// null for a date or time that is none.
std::pair<QJsonValue, QJsonValue> clockValues(const status::DeviceState &state)
{
    const std::optional<QDateTime> device = status::deviceClock(state);
    if (!device)
        return {QJsonValue(), QJsonValue()};
    return {device->toString(Qt::ISODate), double(QDateTime::currentDateTime().secsTo(*device))};
}

QString lineOutcomeName(devlink::CommandOutcome outcome)
{
    switch (outcome) {
    case devlink::CommandOutcome::Done: return QStringLiteral("printed");
    case devlink::CommandOutcome::NotDone: return QStringLiteral("not-printed");
    case devlink::CommandOutcome::Unconfirmed: return QStringLiteral("unconfirmed");
    }
    return {};
}

// One line for each run of lines that ended alike and were not surely
// printed: "строка 16 не подтверждена: ...", "строки 17–40 не напечатаны:
// ...". Every such line is named.
QStringList lineShortfalls(const print::PrintSummary &summary)
{
    QStringList said;
    const QVector<print::LineResult> &lines = summary.lines;
    for (qsizetype i = 0; i < lines.size();) {
        const print::LineResult &first = lines[i];
        qsizetype end = i + 1;
        while (end < lines.size() && lines[end].outcome == first.outcome && lines[end].why == first.why &&
               lines[end].line == lines[end - 1].line + 1)
            ++end;
        const int last = lines[end - 1].line;
        const bool unconfirmed = first.outcome == devlink::CommandOutcome::Unconfirmed;
        // The line a stop kept home is told by the stop's own line.
        const bool stoppedHere = first.failure == devlink::CommandFailure::Stopped && !unconfirmed;
        if (first.outcome != devlink::CommandOutcome::Done && !stoppedHere) {
            const QString which = last == first.line
                                      ? QStringLiteral("строка %1 %2").arg(first.line).arg(
                                            unconfirmed ? QStringLiteral("не подтверждена")
                                                        : QStringLiteral("не напечатана"))
                                      : QStringLiteral("строки %1–%2 %3").arg(first.line).arg(last).arg(
                                            unconfirmed ? QStringLiteral("не подтверждены")
                                                        : QStringLiteral("не напечатаны"));
            said << QStringLiteral("%1: %2").arg(which, why(first.failure, first.code, first.why));
        }
        i = end;
    }
    return said;
}

// "0042" as the number 42; null for digits that are no decimal number
// (the device sends them as hex digits, which may hold letters).
QJsonValue decimalOrNull(const QString &digits)
{
    bool ok = false;
    const int value = digits.toInt(&ok, 10);
    return ok && !digits.startsWith(QLatin1Char('-')) && !digits.startsWith(QLatin1Char('+')) ? QJsonValue(value)
                                                                                              : QJsonValue();
}

}  // namespace

Result findDevice(devlink::DeviceLink &link, TerminalDisplay &display, const Connection &connection)
{
    display.setActivity(QStringLiteral("Поиск ФР"));
    const QStringList ports = devlink::portsToSearch(port::portNames(port::portChoices()), connection.port);
    const devlink::SearchOutcome outcome =
        devlink::searchDevice(link, ports, devlink::listedSpeeds(), {}, connection.speed);
    link.closePort();

    Result result;
    result.json[QStringLiteral("status")] = outcome.status;
    // A port it could not try may hold a device too: never skipped unsaid.
    QJsonArray notTried;
    for (const auto &[port, why] : outcome.notTried) {
        notTried.append(QJsonObject{{QStringLiteral("port"), port}, {QStringLiteral("reason"), why}});
        if (!outcome.port.isEmpty())
            result.warnings << QStringLiteral("%1: не проверен: %2").arg(port, why);
    }
    result.json[QStringLiteral("notTried")] = notTried;
    if (outcome.stopped) {
        result.interrupted = true;
        result.errors << outcome.status;
        result.json[QStringLiteral("port")] = QJsonValue::Null;
        result.json[QStringLiteral("speed")] = QJsonValue::Null;
        result.json[QStringLiteral("ready")] = false;
        return result;
    }
    if (outcome.port.isEmpty()) {
        result.status = outcome.onlySilence ? ExitStatus::NoAnswer : ExitStatus::PortNotOpened;
        // The whole reason, as `state` gives it: the terminal has the room.
        result.errors << outcome.reason;
        result.json[QStringLiteral("port")] = QJsonValue::Null;
        result.json[QStringLiteral("speed")] = QJsonValue::Null;
        result.json[QStringLiteral("ready")] = false;
        return result;
    }
    const bool ready = outcome.reply.ready();
    result.lines << QStringLiteral("%1: %2").arg(port::shownName(outcome.port), outcome.status);
    result.json[QStringLiteral("port")] = outcome.port;
    result.json[QStringLiteral("speed")] = devlink::speedFromText(outcome.speed).value_or(0);
    result.json[QStringLiteral("ready")] = ready;
    if (!ready) {
        result.status = ExitStatus::DeviceBusy;
        result.errors << QStringLiteral("%1: ФР занят").arg(port::shownName(outcome.port));
    }
    return result;
}

Result queryState(devlink::DeviceLink &link, TerminalDisplay &display, const Connection &connection)
{
    display.setActivity(QStringLiteral("Состояние ФР"));
    const QString what = QStringLiteral("Состояние ФР");
    status::StateReading query;
    const devlink::ConnectOutcome connected = connectThen(link, connection, [&] {
        query = status::Zapros_sostoyanie(link);
        return query;
    });
    if (!connected.reply.ready())
        return notReady(link, connection, connected);
    if (query.failure != devlink::CommandFailure::None)
        return commandFailed(link, what, query);

    Result result;
    const std::optional<status::DeviceState> &state = query.state;
    if (!state) {
        // Answered 00, but too short to hold the state.
        result.status = ExitStatus::NoAnswer;
        result.errors << QStringLiteral("%1: %2").arg(what, status::noStateData);
        return result;
    }
    const QString model = status::modelCaption(state->model);
    const auto [clock, offset] = clockValues(*state);
    result.lines = status::stateLines(*state);
    if (!model.isEmpty())
        result.lines << QStringLiteral("Модель: %1").arg(model);
    result.json = QJsonObject{
        {QStringLiteral("mode"), state->mode},
        {QStringLiteral("date"), state->date},
        {QStringLiteral("time"), state->time},
        {QStringLiteral("serial"), state->serial},
        {QStringLiteral("shifts"), state->shifts},
        {QStringLiteral("shiftCount"), decimalOrNull(state->shifts)},
        {QStringLiteral("serialNumber"), decimalOrNull(state->serial)},
        {QStringLiteral("modeText"), status::modeText(state->mode)},
        {QStringLiteral("deviceClock"), clock},
        {QStringLiteral("clockOffsetSeconds"), offset},
        {QStringLiteral("code"), QStringLiteral("00")},
        {QStringLiteral("modelCode"), state->model},
        {QStringLiteral("model"), model.isEmpty() ? QJsonValue() : QJsonValue(model)},
        {QStringLiteral("lines"), QJsonArray::fromStringList(status::stateLines(*state))},
    };
    return result;
}

Result queryStateCode(devlink::DeviceLink &link, TerminalDisplay &display, const Connection &connection)
{
    display.setActivity(QStringLiteral("Запрос кода состояния"));
    const QString what = QStringLiteral("Запрос кода состояния");
    status::ModeReading query;
    const devlink::ConnectOutcome connected = connectThen(link, connection, [&] {
        query = status::stateCodeQuery(link);
        return query;
    });
    if (!connected.reply.ready())
        return notReady(link, connection, connected);
    switch (query.failure) {
    case devlink::CommandFailure::None:
    case devlink::CommandFailure::Refused:
        break;  // an answer came: its byte 2 is the mode, not an answer code
    default:
        return commandFailed(link, what, query);
    }

    Result result;
    const QString &mode = query.mode;
    const QString &words = query.words;
    // Byte 2 is the mode, unless the device refused the query there (8C, a
    // wrong password).
    if (query.refused) {
        result.status = ExitStatus::DeviceError;
        result.errors << QStringLiteral("%1: %2").arg(what, refusal(*query.answer.code()));
        result.json = QJsonObject{{QStringLiteral("code"), *query.answer.code()}};
        return result;
    }
    // A mode without words is an empty line, as in the window.
    result.lines << words;
    result.json = QJsonObject{{QStringLiteral("mode"), mode},
                              {QStringLiteral("text"), words.isEmpty() ? QJsonValue() : QJsonValue(words)},
                              {QStringLiteral("modeText"), words.isEmpty() ? QJsonValue() : QJsonValue(words)}};
    return result;
}

Result printLines(devlink::DeviceLink &link, TerminalDisplay &display, const Connection &connection,
                  const QVector<print::MarkedLine> &lines)
{
    display.setActivity(QStringLiteral("Печать"));
    // Nothing is printed unless the device is ready at the start: half a
    // receipt is worse than none.
    if (const devlink::ConnectOutcome connected = connectThen(link, connection); !connected.reply.ready())
        return notReady(link, connection, connected);

    const print::PrintSummary summary = print::printRun(link, lines);
    Result result;
    QString printed = QStringLiteral("Напечатано строк %1 из %2").arg(summary.printed).arg(summary.total);
    if (summary.unconfirmed)
        printed += QStringLiteral(", не подтверждено %1").arg(summary.unconfirmed);
    result.lines << printed;
    QJsonArray unconfirmedLines;
    for (const int line : summary.unconfirmedLines)
        unconfirmedLines.append(line);
    QJsonArray lineResults;
    QJsonValue lastCode;  // of the first line not printed, or 00 when all were
    for (const print::LineResult &line : summary.lines) {
        const QJsonValue code = line.outcome == devlink::CommandOutcome::Done ? QJsonValue(QStringLiteral("00"))
                                : line.code.isEmpty()                       ? QJsonValue()
                                                                            : QJsonValue(line.code);
        lineResults.append(QJsonObject{{QStringLiteral("line"), line.line},
                                       {QStringLiteral("outcome"), lineOutcomeName(line.outcome)},
                                       {QStringLiteral("code"), code}});
        if (line.line == summary.firstFailedLine)
            lastCode = code;
    }
    if (!summary.firstFailedLine && summary.printed == summary.total && summary.total > 0)
        lastCode = QStringLiteral("00");
    result.json = QJsonObject{
        {QStringLiteral("printed"), summary.printed},
        {QStringLiteral("sent"), summary.sent},
        {QStringLiteral("firstFailedLine"),
         summary.firstFailedLine ? QJsonValue(summary.firstFailedLine) : QJsonValue()},
        {QStringLiteral("unconfirmed"), summary.unconfirmed},
        {QStringLiteral("unconfirmedLines"), unconfirmedLines},
        {QStringLiteral("lineResults"), lineResults},
        {QStringLiteral("code"), lastCode},
    };
    if (summary.stopped)
        result.errors << summary.stopWords;
    result.errors << lineShortfalls(summary);
    if (summary.unconfirmed)
        result.errors << QStringLiteral("проверьте чек на бумаге, прежде чем печатать снова: "
                                        "не подтверждённые строки ФР мог напечатать");
    // Which status: a stop, then a device gone, then a line surely not
    // printed, then lines that may be on the paper.
    if (summary.stopped)
        result.interrupted = true;
    else if (summary.portLost)
        result.status = ExitStatus::PortNotOpened;
    else if (summary.firstFailedLine)
        result.status = exitStatusFor(summary.firstFailureKind);
    else if (summary.unconfirmed)
        result.status = ExitStatus::Unconfirmed;
    return result;
}

Result cutPaper(devlink::DeviceLink &link, TerminalDisplay &display, const Connection &connection)
{
    display.setActivity(QStringLiteral("Отрезка"));
    if (const devlink::ConnectOutcome connected = connectThen(link, connection); !connected.reply.ready())
        return notReady(link, connection, connected);
    Result result;
    // A stop asked for while connecting comes before the cut, not after it.
    if (link.stopRequested()) {
        result.interrupted = true;
        result.errors << QStringLiteral("Отрезка не выполнена: остановлено");
        result.json = QJsonObject{{QStringLiteral("cut"), false}};
        return result;
    }

    const print::CutSummary summary = print::paperCut(link);
    const bool cut = summary.failure == devlink::CommandFailure::None;
    result.json = QJsonObject{{QStringLiteral("cut"), cut},
                              {QStringLiteral("code"), cut                     ? QJsonValue(QStringLiteral("00"))
                                                       : summary.code.isEmpty() ? QJsonValue()
                                                                                : QJsonValue(summary.code)}};
    if (summary.unconfirmed) {
        // The device took the cut and its answer was lost: the paper may be
        // cut. Never "not done": a second cut would follow.
        result.json[QStringLiteral("cut")] = QJsonValue::Null;
        result.errors << QStringLiteral("Отрезка не подтверждена: %1").arg(summary.why);
        if (summary.stopped) {
            result.interrupted = true;
        } else if (summary.failure == devlink::CommandFailure::PortClosed) {
            result.status = ExitStatus::PortNotOpened;
        } else {
            result.status = ExitStatus::Unconfirmed;
            result.outcome = cutNotConfirmedName;
        }
        return result;
    }
    if (!cut && summary.stopped) {
        result.interrupted = true;
        result.errors << QStringLiteral("Отрезка не выполнена: остановлено");
        return result;
    }
    if (!cut) {
        result.status = exitStatusFor(summary.failure);
        result.errors << QStringLiteral("Отрезка не выполнена: %1").arg(why(summary.failure, summary.code, summary.why));
        return result;
    }
    if (summary.waitFailure != devlink::CommandFailure::None) {
        // The cut went out, but the device went away before it said it was
        // done: whether the paper was cut is not known.
        result.status = exitStatusFor(summary.waitFailure);
        // The window's hint to reconnect means nothing here.
        const bool lost = summary.waitFailure == devlink::CommandFailure::PortClosed;
        const QString why = !lost                            ? summary.waitWhy
                            : !link.portProblem().isEmpty() ? link.portProblem()
                                                            : QStringLiteral("порт закрыт: связь с ФР потеряна");
        result.errors << QStringLiteral("Ожидание готовности ФР после отрезки прервано: %1").arg(why);
        result.json[QStringLiteral("cut")] = QJsonValue::Null;  // not known
        return result;
    }
    if (summary.notConfirmed) {
        // Taken, but not seen done: the paper may be cut or not.
        result.status = ExitStatus::Unconfirmed;
        result.outcome = cutNotConfirmedName;
        result.errors << QStringLiteral("Отрезка не подтверждена: %1").arg(summary.notConfirmedWhy);
        result.json[QStringLiteral("cut")] = QJsonValue::Null;
        return result;
    }
    if (summary.stopped) {
        // Taken, and stopped before the device said it was done: not known.
        result.interrupted = true;
        result.errors << QStringLiteral("Ожидание готовности ФР после отрезки остановлено");
        result.json[QStringLiteral("cut")] = QJsonValue::Null;
        return result;
    }
    result.lines << QStringLiteral("Отрезка выполнена");
    return result;
}

Result sendCommand(devlink::DeviceLink &link, TerminalDisplay &display, const Connection &connection,
                   const devlink::ManualCommand &command)
{
    display.setActivity(QStringLiteral("Команда ФР"));
    // Only the exchange asked for: no enquiry or query of a connect before it.
    if (!link.openPort(connection.port, devlink::speedFromText(connection.speed).value_or(0))) {
        link.reportPortProblem(devlink::portNotOpened(connection.port, link.port().openFailure()));
        return notReady(link, connection, {});
    }
    const devlink::ManualExchange x = devlink::sendManualCommand(link, command, status::modeLine);
    const devlink::Answer &answer = x.exchange.answer;
    // Byte 2 of a sound answer is its code, unless the command's answer
    // holds something else there (the state code query's mode).
    const std::optional<QString> mode = answer.sound() ? status::modeLine(command.command, answer.hex()) : std::nullopt;
    Result result;
    result.lines = devlink::describeManualExchange(x, status::modeLine);
    if (x.stopped) {
        result.interrupted = true;
    } else if (x.outcome == devlink::CommandOutcome::Unconfirmed) {
        result.status = ExitStatus::Unconfirmed;
        result.errors << QStringLiteral("%1: %2").arg(port::shownName(connection.port), devlink::unconfirmedWords(x));
    } else if (x.failure == devlink::CommandFailure::Refused && mode) {
        // Byte 2 of this answer is the mode, not a refusal.
    } else if (x.failure != devlink::CommandFailure::None) {
        const Result failed = commandFailed(link, QStringLiteral("Команда ФР"), x.exchange);
        result.status = failed.status;
        result.errors = failed.errors;
    }
    const QString received = answer.received();
    const QString code = answer.sound() && !mode ? received.mid(4, 2) : QString();
    QJsonArray bytes;
    for (const char byte : QByteArray::fromHex(answer.hex().toLatin1()))
        bytes.append(int(quint8(byte)));
    result.json = QJsonObject{
        {QStringLiteral("mode"), mode ? QJsonValue(received.mid(4, 2)) : QJsonValue()},
        {QStringLiteral("modeText"), mode ? QJsonValue(*mode) : QJsonValue()},
        {QStringLiteral("frame"), devlink::spacedHex(x.frame)},
        {QStringLiteral("received"), received.isEmpty() ? QJsonValue() : QJsonValue(devlink::spacedHex(received))},
        {QStringLiteral("answer"), answer.sound() ? QJsonValue(answer.hex()) : QJsonValue()},
        {QStringLiteral("answerBytes"), answer.sound() ? QJsonValue(bytes) : QJsonValue()},
        {QStringLiteral("code"), code.isEmpty() ? QJsonValue() : QJsonValue(code)},
        {QStringLiteral("codeText"), code.isEmpty() ? QJsonValue() : QJsonValue(devlink::answerMessage(code))},
        {QStringLiteral("checksumOk"), answer.checksum ? QJsonValue(answer.sound()) : QJsonValue()},
        {QStringLiteral("milliseconds"), double(x.elapsedUs) / 1000.0},
        {QStringLiteral("unconfirmed"), x.outcome == devlink::CommandOutcome::Unconfirmed},
        {QStringLiteral("lines"), QJsonArray::fromStringList(result.lines)},
    };
    return result;
}

}  // namespace cli
