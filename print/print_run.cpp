#include "print/print_run.h"

#include "print/line_commands.h"

#include "link/failure_words.h"

#include <optional>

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

namespace {

// One run of lines: what each brought, kept in its summary as it goes.
class Run {
public:
    Run(devlink::DeviceLink &link, int total)
        : link_(link), display_(link.display()), openAtStart_(link.port().isOpen())
    {
        summary_.total = total;
    }

    PrintSummary &summary() { return summary_; }

    // A line counts as printed only when the device answered it with code
    // 00, and as not printed only when it surely was not.
    void tally(int lineNumber, const devlink::Exchange &x)
    {
        LineResult result;
        result.line = lineNumber;
        result.failure = x.failure;
        result.outcome = devlink::commandOutcome(x.failure, x.sent);
        result.why = devlink::whyCommandFailed(link_, x);
        if (result.failure == devlink::CommandFailure::Refused)
            result.code = *x.answer.code();
        if (result.failure == devlink::CommandFailure::PortClosed && openAtStart_)
            summary_.portLost = true;
        switch (result.outcome) {
        case devlink::CommandOutcome::Done:
            ++summary_.printed;
            break;
        case devlink::CommandOutcome::Unconfirmed:
            ++summary_.unconfirmed;
            summary_.unconfirmedLines << lineNumber;
            link_.traceOutcome(QStringLiteral("строка %1 не подтверждена: %2").arg(lineNumber).arg(result.why));
            break;
        case devlink::CommandOutcome::NotDone:
            noteFirstFailure(lineNumber, result.why, result.failure);
            break;
        }
        summary_.lines << result;
    }

    // Counts a line the device said nothing at all to (nothing: one that
    // neither counts nor breaks the row); true when that makes
    // maxSilentLines in a row and lines are left after `lineNumber`: the
    // rest is then named as not printed, and the run ends.
    bool silence(std::optional<bool> silent, int lineNumber)
    {
        if (silent)
            silentInARow_ = *silent ? silentInARow_ + 1 : 0;
        if (silentInARow_ < maxSilentLines || lineNumber >= summary_.total)
            return false;
        giveUp(lineNumber);
        return true;
    }

    // A stop asked for between lines: the rest is not sent.
    void stop()
    {
        summary_.stopWords =
            QStringLiteral("Печать остановлена: отправлено строк %1 из %2").arg(summary_.sent).arg(summary_.total);
        display_.setPanel1(summary_.stopWords);
        if (tellShortfall().isEmpty())
            display_.setPanel2(printedOf());
        summary_.stopped = true;
    }

    // A run that lost lines must not end on an earlier command's "no
    // errors": it says how much reached the paper and why the first line
    // did not.
    void finish()
    {
        if (summary_.printed < summary_.total) {
            const QString shortfall = printedOf();
            display_.setPanel1(shortfall);
            const QString told = tellShortfall();
            link_.traceOutcome(told.startsWith(shortfall) ? told : QStringLiteral("%1; %2").arg(shortfall, told));
        } else {
            // Said as plainly as a shortfall: panel 1 read "00-Ошибок нет" before.
            display_.setPanel2(printedOf());
        }
    }

private:
    QString printedOf() const
    {
        return QStringLiteral("Напечатано строк %1 из %2").arg(summary_.printed).arg(summary_.total);
    }

    void noteFirstFailure(int lineNumber, const QString &why, devlink::CommandFailure failure)
    {
        if (summary_.firstFailedLine)
            return;
        summary_.firstFailedLine = lineNumber;
        summary_.firstFailure = why;
        summary_.firstFailureKind = failure;
    }

    // Panel 2: what the operator must do first. Lines that may be on the
    // paper come before lines that surely are not: printing the receipt
    // again for them would print those twice.
    QString tellShortfall()
    {
        QStringList parts;
        if (summary_.unconfirmed)
            parts << QStringLiteral("Напечатано строк %1 из %2, не подтверждено %3: проверьте чек на бумаге")
                         .arg(summary_.printed)
                         .arg(summary_.total)
                         .arg(summary_.unconfirmed);
        if (summary_.abandoned)
            parts << gaveUp_;
        else if (summary_.firstFailedLine)
            parts << QStringLiteral("строка %1: %2").arg(summary_.firstFailedLine).arg(summary_.firstFailure);
        const QString told = parts.join(QStringLiteral("; "));
        if (!told.isEmpty())
            display_.setPanel2(told);
        return told;
    }

    // The lines after `lineNumber` are not sent: each is named, as not printed.
    void giveUp(int lineNumber)
    {
        summary_.abandoned = true;
        for (int n = lineNumber + 1; n <= summary_.total; ++n) {
            LineResult result;
            result.line = n;
            result.failure = devlink::CommandFailure::NoReply;
            result.why = gaveUp_;
            noteFirstFailure(n, gaveUp_, result.failure);
            summary_.lines << result;
        }
        link_.traceOutcome(gaveUp_);
    }

    devlink::DeviceLink &link_;
    devlink::Display &display_;
    const bool openAtStart_;
    PrintSummary summary_;
    int silentInARow_ = 0;
    const QString gaveUp_ =
        QStringLiteral("печать прекращена: ФР не ответил ни на одну из %1 строк подряд").arg(maxSilentLines);
};

}  // namespace

PrintSummary printRun(devlink::DeviceLink &link, const QVector<MarkedLine> &lines)
{
    const int total = int(lines.size());
    Run run(link, total);
    for (int i = 0; i < total; ++i) {
        if (link.stopRequested()) {
            run.stop();
            return run.summary();
        }
        link.display().showProgress(i, total);
        const MarkedLine &line = lines[i];
        link.traceGroup(QStringLiteral("Печать: строка %1 из %2, %3")
                            .arg(i + 1)
                            .arg(total)
                            .arg(formName(line.form)));
        // Each line's enquiry on a quiet line: what came in since the last
        // answer (noise after its EOT) is no reply to it.
        link.port().discardInput();
        const devlink::Exchange x = link.command([&] { return lineFrame(link, line); });
        run.tally(i + 1, x);
        std::optional<bool> silent;
        if (!x.sent) {
            // The device never got the line: no answer to wait for. A NAK
            // to the enquiry is an answer; silence to it is none; a frame
            // that did not leave after ACK says nothing of the device.
            // Busy, silent or unsent: this line is lost, the next may print.
            if (!x.enq.ready() || link.interrupted())
                silent = x.enq.none() && !link.interrupted() && link.port().isOpen();
        } else {
            ++run.summary().sent;
            // Nothing at all from the device: not a byte after the frame.
            silent = x.answer.end == devlink::Answer::End::NotAnnounced && !x.answer.heard;
        }
        if (run.silence(silent, i + 1))
            break;
    }
    link.display().showProgress(total, total);
    run.finish();
    return run.summary();
}

}  // namespace print
