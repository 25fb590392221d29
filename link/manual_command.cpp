/*
 * Turns two hand-typed hex fields into a command, sends it over the link and words the result for
 * the technician. parseManualCommand reads both fields through parseHexBytes; the command it
 * yields goes to manualFrame for a preview or to sendManualCommand for the exchange. The latter
 * gathers the frame, answer, outcome and time in a ManualExchange, from which
 * describeManualExchange later writes its lines without needing the link. Bad input comes back as
 * an empty optional with an error text.
 */
#include "link/manual_command.h"

#include "link/answer_codes.h"
#include "link/count_words.h"
#include "link/failure_words.h"
#include "link/frame_areas.h"
#include "link/hex_text.h"
#include "link/request_frame.h"

#include <QElapsedTimer>

namespace devlink {

namespace {

// Gives 0 to 15 for a hex digit in either case and -1 for other characters. parseHexBytes rules
// out -1 before it computes a byte.
int hexDigit(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    return -1;
}

bool isGap(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The three ends reached after an ETX give an empty text: describeManualExchange tells them apart
// on its checksum line, and the empty text also leaves out the brackets after the answer.
QString receptionEnd(const Answer &r)
{
    switch (r.end) {
    case Answer::End::FrameRefused: return QStringLiteral("нет: ФР отверг кадр (NAK)");
    case Answer::End::NotAnnounced: return QStringLiteral("нет: ФР не объявил ответ (ENQ не пришел)");
    case Answer::End::NoStx: return QStringLiteral("нет: после ENQ не пришел STX");
    case Answer::End::CutOff: return QStringLiteral("оборван: ФР замолчал посреди ответа");
    case Answer::End::NoEtx: return QStringLiteral("без конца: ETX не пришел");
    case Answer::End::TooSlow:
        return QStringLiteral("оборван: ФР передавал ответ медленнее, чем позволяет скорость линии");
    case Answer::End::Stopped: return QStringLiteral("нет: остановлено");
    case Answer::End::NoChecksum:
    case Answer::End::ChecksumWrong:
    case Answer::End::Sound: return {};
    }
    return {};
}

}  // namespace

// Splits the text into groups at the gaps and each group into pairs, so "028C 03" gives the bytes
// 02, 8C and 03. The first bad group ends the parse, and the bytes read before it are dropped.
HexBytes parseHexBytes(const QString &text)
{
    QByteArray bytes;
    qsizetype at = 0;
    while (at < text.size()) {
        if (isGap(text[at])) {
            ++at;
            continue;
        }
        qsizetype end = at;
        while (end < text.size() && !isGap(text[end]))
            ++end;
        const QString group = text.mid(at, end - at);
        // Digits are checked before the length, so "0G1" is reported for its G and not for a
        // missing digit.
        for (const QChar c : group)
            if (hexDigit(c) < 0)
                return {std::nullopt, QStringLiteral("«%1» не шестнадцатеричная цифра (0–9, A–F)").arg(c)};
        // A pair cannot span a gap: "1 2" is refused, not read as 12. The even length also keeps i
        // + 1 inside the group below.
        if (group.size() % 2 != 0)
            return {std::nullopt,
                    QStringLiteral("в «%1» не хватает цифры: байт пишется двумя шестнадцатеричными цифрами")
                        .arg(group)};
        // "8C" becomes 8 * 16 + 12 = 140.
        for (qsizetype i = 0; i < group.size(); i += 2)
            bytes.append(char(hexDigit(group[i]) * 16 + hexDigit(group[i + 1])));
        at = end;
    }
    return {bytes, {}};
}

// The command field is judged first, so when both fields are bad only its error is shown.
ManualInput parseManualCommand(const QString &commandText, const QString &dataText)
{
    const HexBytes command = parseHexBytes(commandText);
    if (!command.bytes)
        return {std::nullopt, QStringLiteral("Команда: ") + command.error + QLatin1Char('.')};
    // Blank text parses without error into no bytes, so it needs its own test; at(0) below relies
    // on it.
    if (command.bytes->isEmpty())
        return {std::nullopt, QStringLiteral("Команда: не задан байт команды.")};
    if (command.bytes->size() > 1)
        return {std::nullopt, QStringLiteral("Команда: один байт (две шестнадцатеричные цифры), а задано %1.")
                                  .arg(byteCount(command.bytes->size()))};
    const HexBytes data = parseHexBytes(dataText);
    if (!data.bytes)
        return {std::nullopt, QStringLiteral("Данные: ") + data.error + QLatin1Char('.')};
    if (data.bytes->size() > maxRequestData)
        return {std::nullopt, QStringLiteral("Данные: задано %1, а в кадр помещается не больше %2.")
                                  .arg(byteCount(data.bytes->size()), byteCount(maxRequestData))};
    return {ManualCommand{quint8(command.bytes->at(0)), *data.bytes}, {}};
}

QByteArray manualFrame(const QString &passwordText, const ManualCommand &command)
{
    // The checksum is worked out in these areas. Local ones vanish with the call, so a preview
    // leaves no state behind.
    FrameAreas scratch;
    return buildRequestFrame(scratch, passwordByte(passwordText), command.command, command.data);
}

QString spacedHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// Takes the text two characters at a time without checking them; an odd last digit stands alone,
// so "02003" gives "02 00 3".
QString spacedHex(const QString &hexText)
{
    QString out;
    for (qsizetype i = 0; i < hexText.size(); i += 2) {
        if (i)
            out += QLatin1Char(' ');
        out += hexText.mid(i, 2);
    }
    return out;
}

ManualExchange sendManualCommand(DeviceLink &link, const ManualCommand &command, const AnswerByteTwo &byteTwo)
{
    link.traceGroup(QStringLiteral("Команда ФР (%1)").arg(hexByte(command.command)));
    ManualExchange x;
    x.command = command;
    x.frame = link.requestFrame(command.command, command.data);
    // Noted before the exchange, so it tells how the port stood at the start even if the
    // connection is lost on the way.
    x.portOpen = link.port().isOpen();
    QElapsedTimer clock;
    clock.start();
    // Stays empty when the caller gave no byteTwo. Otherwise the lambda borrows command and
    // byteTwo by reference, so it must not be called after this function returns.
    DeviceLink::ByteTwoMeaning meaning;
    if (byteTwo)
        meaning = [&](const Answer &answer) { return byteTwo(command.command, answer.hex()); };
    x.exchange = link.command(x.frame, DeviceLink::Report::Shown, meaning);
    x.failure = x.exchange.failure;
    // Needs both the failure and whether the command was sent, so it comes after the exchange has
    // filled them in.
    x.outcome = commandOutcome(x.failure, x.exchange.sent);
    x.stopped = x.failure == CommandFailure::Stopped;
    // Whole microseconds, rounded down: 12345678 ns is kept as 12345 and later shown as 12.3 ms.
    x.elapsedUs = clock.nsecsElapsed() / 1000;
    return x;
}

// The cases are tried in order: a lost connection or a stop is named even when the answer also
// counts as damaged. The last wording takes whatever is left.
QString unconfirmedWords(const ManualExchange &x)
{
    return QStringLiteral("не подтверждена: ФР принял кадр, но ответ %1; команда могла "
                          "выполниться — проверьте, прежде чем повторять")
        .arg(x.failure == CommandFailure::PortClosed ? QStringLiteral("не пришёл: связь потеряна")
             : x.failure == CommandFailure::Stopped  ? QStringLiteral("не дочитан: остановлено")
             : x.exchange.answer.damaged()          ? QStringLiteral("искажен")
                                                    : QStringLiteral("не пришёл целиком"));
}

// The request line comes first in every report. Three cases then end it early: a closed port
// (without a time, as nothing was exchanged), a command not sent, and a command sent with no
// answer bytes received. Otherwise the answer, its code or mode, the checksum, the verdict and the
// time follow.
QStringList describeManualExchange(const ManualExchange &x, const AnswerByteTwo &byteTwo)
{
    QStringList lines{QStringLiteral("Запрос: ") + spacedHex(x.frame)};
    const QString time = QStringLiteral("Время обмена: %1 мс").arg(double(x.elapsedUs) / 1000.0, 0, 'f', 1);
    if (!x.portOpen) {
        lines << QStringLiteral("Порт закрыт: команда не отправлена. Откройте его кнопкой «Подключить ФР».");
        return lines;
    }
    if (!x.exchange.sent) {
        const EnqReply &enq = x.exchange.enq;
        // The enquiry's reply was not waited for: its silence says nothing.
        if (x.stopped)
            lines << QStringLiteral("Остановлено до ответа на ENQ: команда не отправлена.");
        else if (enq.none())
            lines << QStringLiteral("Нет ответа на ENQ: команда не отправлена.");
        else if (enq.busy())
            lines << QStringLiteral("Ответ на ENQ: 15 (NAK), ФР занят: команда не отправлена.");
        else
            lines << QStringLiteral("Ответ на ENQ: %1 вместо ACK: команда не отправлена.").arg(enq.hex());
        lines << time;
        return lines;
    }

    const Answer &r = x.exchange.answer;
    const QString end = receptionEnd(r);
    const QString received = r.received();
    // The frame went out: what the device made of it, when not plain.
    const auto verdict = [&] {
        // Other outcomes add no line. Both paths that call this do so just before the time line.
        if (x.outcome == CommandOutcome::Unconfirmed)
            lines << QStringLiteral("Итог: ") + unconfirmedWords(x);
        else if (x.failure == CommandFailure::FrameRefused)
            lines << QStringLiteral("Итог: не выполнена: ФР отверг кадр");
    };
    // Without bytes there is no code or checksum to report, so the reason stands in the answer's
    // place.
    if (received.isEmpty()) {
        lines << QStringLiteral("Ответ: ") + end;
        verdict();
        lines << time;
        return lines;
    }
    lines << QStringLiteral("Ответ: ") + spacedHex(received) +
                 (end.isEmpty() ? QString() : QStringLiteral("  (") + end + QLatin1Char(')'));
    // Two characters make a byte, so position 4 is byte 2 counted from 0: "30" in "020030". A
    // shorter text such as "0200" gives an empty code, which is handled below.
    const QString code = received.mid(4, 2);
    const QString unsure = r.end == Answer::End::Sound           ? QString()
                           : r.end == Answer::End::ChecksumWrong ? QStringLiteral("  (ответ искажен)")
                                                                    : QStringLiteral("  (ответ не закончен)");
    // Only a sound answer is offered to byteTwo, since a damaged byte could name a wrong mode. A
    // damaged or unfinished answer is reported by its code with the doubt added.
    const std::optional<QString> instead =
        r.sound() && byteTwo ? byteTwo(x.command.command, r.hex()) : std::optional<QString>();
    if (instead)
        lines << QStringLiteral("Режим: ") + *instead;
    else if (code.isEmpty())
        lines << QStringLiteral("Код: нет: в ответе меньше двух байт") + unsure;
    else
        lines << QStringLiteral("Код: ") + codeReport(code) + unsure;
    // The checksum is dereferenced only for the two ends that mean a checksum byte came; the other
    // cases must not touch it.
    switch (r.end) {
    case Answer::End::Sound:
        lines << QStringLiteral("Контрольная сумма: верна (%1)").arg(hexByte(*r.checksum));
        break;
    case Answer::End::ChecksumWrong:
        lines << QStringLiteral("Контрольная сумма: неверна: пришла %1, ожидалась %2")
                     .arg(hexByte(*r.checksum), hexByte(r.expectedChecksum));
        break;
    case Answer::End::NoChecksum:
        lines << QStringLiteral("Контрольная сумма: не пришла");
        break;
    default:
        lines << QStringLiteral("Контрольная сумма: не проверена: ответ не закончен");
        break;
    }
    verdict();
    lines << time;
    return lines;
}

}  // namespace devlink
