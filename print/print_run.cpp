#include "print/print_run.h"

#include "print/line_commands.h"

#include "link/failure_words.h"

namespace print {

namespace {

QString formName(LineForm form)
{
    switch (form) {
    case LineForm::Plain: return QStringLiteral("обычная");
    case LineForm::Double: return QStringLiteral("двойная ширина");
    case LineForm::Bold: return QStringLiteral("жирная");
    case LineForm::FiscalSign: return QStringLiteral("с признаком ФП");
    }
    return {};
}

QByteArray lineFrame(devlink::DeviceLink &link, const MarkedLine &line)
{
    switch (line.form) {
    case LineForm::Plain: return plainLineFrame(link, line.text);
    case LineForm::Double: return doubleLineFrame(link, line.text);
    case LineForm::Bold: return boldLineFrame(link, line.text);
    case LineForm::FiscalSign: return fiscalSignLineFrame(link, line.text);
    }
    return {};
}

}  // namespace

MarkedLine markedLine(const QString &line)
{
    if (line.startsWith(QLatin1Char('!')))
        return {LineForm::Bold, line.mid(1)};
    if (line.startsWith(QLatin1Char('?')))
        return {LineForm::Double, line.mid(1)};
    if (line.startsWith(QLatin1Char('^')))
        return {LineForm::FiscalSign, line};
    return {LineForm::Plain, line};
}

PrintSummary printRun(devlink::DeviceLink &link, const QStringList &lines)
{
    QVector<MarkedLine> marked;
    marked.reserve(lines.size());
    for (const QString &line : lines)
        marked << markedLine(line);
    return printRun(link, marked);
}

PrintSummary printRun(devlink::DeviceLink &link, const QVector<MarkedLine> &lines)
{
    devlink::Display &display = link.display();
    PrintSummary summary;
    const int total = summary.total = int(lines.size());
    int &printed = summary.printed;
    int &firstFailedLine = summary.firstFailedLine;
    QString &firstFailure = summary.firstFailure;
    const bool openAtStart = link.port().isOpen();
    int silentInARow = 0;
    const QString gaveUp = QStringLiteral("печать прекращена: ФР не ответил ни на одну из %1 строк подряд")
                               .arg(maxSilentLines);
    // A line counts as printed only when the device answered it with code
    // 00, and as not printed only when it surely was not.
    const auto tally = [&](int lineNumber, const devlink::Exchange &x) {
        LineResult result;
        result.line = lineNumber;
        result.failure = x.failure;
        result.outcome = devlink::commandOutcome(x.failure, x.sent);
        result.why = devlink::whyCommandFailed(link, x);
        if (result.failure == devlink::CommandFailure::Refused)
            result.code = *x.answer.code();
        if (result.failure == devlink::CommandFailure::PortClosed && openAtStart)
            summary.portLost = true;
        switch (result.outcome) {
        case devlink::CommandOutcome::Done:
            ++printed;
            break;
        case devlink::CommandOutcome::Unconfirmed:
            ++summary.unconfirmed;
            summary.unconfirmedLines << lineNumber;
            link.traceOutcome(QStringLiteral("строка %1 не подтверждена: %2").arg(lineNumber).arg(result.why));
            break;
        case devlink::CommandOutcome::NotDone:
            if (!firstFailedLine) {
                firstFailedLine = lineNumber;
                firstFailure = result.why;
                summary.firstFailureKind = result.failure;
            }
            break;
        }
        summary.lines << result;
    };
    // Panel 2: what the operator must do first. Lines that may be on the
    // paper come before lines that surely are not: printing the receipt
    // again for them would print those twice.
    const auto tellShortfall = [&] {
        QStringList parts;
        if (summary.unconfirmed)
            parts << QStringLiteral("Напечатано строк %1 из %2, не подтверждено %3: проверьте чек на бумаге")
                         .arg(printed)
                         .arg(total)
                         .arg(summary.unconfirmed);
        if (summary.abandoned)
            parts << gaveUp;
        else if (firstFailedLine)
            parts << QStringLiteral("строка %1: %2").arg(firstFailedLine).arg(firstFailure);
        if (!parts.isEmpty())
            display.setPanel2(parts.join(QStringLiteral("; ")));
        return parts.join(QStringLiteral("; "));
    };

    // The lines from `from` on are not sent: each is named, as not printed.
    const auto giveUp = [&](int from) {
        summary.abandoned = true;
        for (int n = from + 1; n <= total; ++n) {
            LineResult result;
            result.line = n;
            result.failure = devlink::CommandFailure::NoReply;
            result.why = gaveUp;
            if (!firstFailedLine) {
                firstFailedLine = n;
                firstFailure = gaveUp;
                summary.firstFailureKind = result.failure;
            }
            summary.lines << result;
        }
        link.traceOutcome(gaveUp);
    };

    for (int i = 0; i < total; ++i) {
        if (link.stopRequested()) {
            summary.stopWords =
                QStringLiteral("Печать остановлена: отправлено строк %1 из %2").arg(summary.sent).arg(total);
            display.setPanel1(summary.stopWords);
            if (tellShortfall().isEmpty())
                display.setPanel2(QStringLiteral("Напечатано строк %1 из %2").arg(printed).arg(total));
            summary.stopped = true;
            return summary;
        }
        display.showProgress(i, total);
        const MarkedLine &line = lines[i];
        link.traceGroup(QStringLiteral("Печать: строка %1 из %2, %3")
                            .arg(i + 1)
                            .arg(total)
                            .arg(formName(line.form)));
        // Each line's enquiry on a quiet line: what came in since the last
        // answer (noise after its EOT) is no reply to it.
        link.port().discardInput();
        const devlink::Exchange x = link.command([&] { return lineFrame(link, line); });
        if (!x.sent) {
            tally(i + 1, x);
            // The device never got the line: no answer to wait for. A NAK
            // to the enquiry is an answer; silence to it is none.
            if (!x.enq.ready() || link.interrupted())
                silentInARow = x.enq.none() && !link.interrupted() && link.port().isOpen() ? silentInARow + 1 : 0;
            if (silentInARow >= maxSilentLines && i + 1 < total) {
                giveUp(i + 1);
                break;
            }
            continue;  // busy, silent or unsent: this line is lost, the next may print
        }
        ++summary.sent;
        tally(i + 1, x);
        // Nothing at all from the device: not a byte after the frame.
        const bool silent = x.answer.end == devlink::Answer::End::NotAnnounced && !x.answer.heard;
        silentInARow = silent ? silentInARow + 1 : 0;
        if (silentInARow >= maxSilentLines && i + 1 < total) {
            giveUp(i + 1);
            break;
        }
    }
    display.showProgress(total, total);

    // A run that lost lines must not end on an earlier command's "no errors":
    // it says how much reached the paper and why the first line did not.
    if (printed < total) {
        const QString shortfall = QStringLiteral("Напечатано строк %1 из %2").arg(printed).arg(total);
        display.setPanel1(shortfall);
        const QString told = tellShortfall();
        link.traceOutcome(told.startsWith(shortfall) ? told : QStringLiteral("%1; %2").arg(shortfall, told));
    } else {
        // Said as plainly as a shortfall: panel 1 read "00-Ошибок нет" before.
        display.setPanel2(QStringLiteral("Напечатано строк %1 из %2").arg(printed).arg(total));
    }
    return summary;
}

}  // namespace print
