#include "print/paper_cut.h"

#include "link/failure_words.h"
#include "link/hex_text.h"
#include "link/status_texts.h"

#include <QElapsedTimer>

namespace print {

namespace {

const QString waitTarget = QStringLiteral("02");

// A cut that did not go through says so: the status bar must not keep an
// earlier command's "no errors". A sent one has its answer's report in
// panel 1 already. There is nothing to wait for then: the device did not
// take the cut (or it is not known that it did).
void reportCutNotThrough(devlink::DeviceLink &link, CutSummary &summary, bool sent)
{
    const QString &why = summary.why;
    summary.stopped = summary.failure == devlink::CommandFailure::Stopped;
    if (devlink::commandOutcome(summary.failure, sent) == devlink::CommandOutcome::Unconfirmed) {
        // Taken, and its answer lost: the paper may well be cut. Said so,
        // so that nobody cuts again on a "not done".
        summary.unconfirmed = true;
        link.display().setPanel1(QStringLiteral("Отрезка не подтверждена"));
        link.display().setPanel2(QStringLiteral("отрезка: %1: проверьте бумагу").arg(why));
        link.traceOutcome(QStringLiteral("Отрезка не подтверждена: ") + why);
        return;
    }
    if (!sent) {
        link.display().setPanel1(QStringLiteral("Отрезка не выполнена"));
        link.display().setPanel2(why);
    } else {
        link.display().setPanel2(QStringLiteral("отрезка: ") + why);
    }
    link.traceOutcome(QStringLiteral("Отрезка: ") + why);
}

// Polls the device's mode until it reads the wait's target, the cut taken:
// done, not seen done in time, stopped, or the device gone.
void waitForCut(devlink::DeviceLink &link, CutSummary &summary)
{
    const devlink::DeviceModel::Commands &commands = link.model().commands;
    const int seconds = cutWaitMs / 1000;
    // The wait's time is the clock's, or the pauses' alone where a test
    // watches the pauses instead of sleeping through them.
    QElapsedTimer waited;
    waited.start();
    qint64 paused = 0;
    const auto timeUp = [&] { return waited.hasExpired(cutWaitMs) || paused >= cutWaitMs; };
    QString lastMode;  // what the last answered poll said
    // Stopped before the device said it was done: the cut's "no errors"
    // must not stand for a cut that may not have happened.
    const auto waitStopped = [&] {
        summary.stopped = true;
        link.display().setPanel1(QStringLiteral("Отрезка не подтверждена"));
        link.display().setPanel2(QStringLiteral("отрезка: ожидание готовности остановлено"));
        link.traceOutcome(QStringLiteral("Отрезка не подтверждена: ожидание готовности остановлено"));
    };
    for (int pass = 1;; ++pass) {
        if (pass > 1) {
            link.pause(cutPollIntervalMs);  // wakes at once for a stop
            paused += cutPollIntervalMs;
        }
        if (link.stopRequested())
            return waitStopped();
        link.display().showProgress(int(qMin<qint64>(qMax(waited.elapsed(), paused), cutWaitMs) / 1000), seconds);
        link.traceGroup(QStringLiteral("Отрезка: опрос %1 (%2)").arg(pass).arg(devlink::hexByte(commands.stateCode)));
        // Bytes that came in between passes are stale.
        link.port().discardInput();
        const bool wasOpen = link.port().isOpen();
        const devlink::Exchange poll =
            link.command(link.requestFrame(commands.stateCode), devlink::DeviceLink::Report::Quiet);
        if (wasOpen && !link.port().isOpen()) {
            // The device went away under the wait (its port closed): the
            // cut will not be seen through, and the cut's own "no errors"
            // must not stand.
            summary.waitFailure = poll.failure;
            summary.waitWhy = devlink::whyCommandFailed(link, poll);
            link.display().setPanel1(devlink::texts::noAnswer);
            link.display().setPanel2(QStringLiteral("отрезка: ") + summary.waitWhy);
            link.traceOutcome(QStringLiteral("Отрезка: ") + summary.waitWhy);
            return;
        }
        if (link.interrupted())
            return waitStopped();
        // The mode as the state code query reads it: a device that marks
        // its mode byte (0x10) names the mode in the next one.
        if (const QString mode = devlink::stateCodeMode(poll.answer.hex(), link.model()); !mode.isEmpty()) {
            lastMode = mode;
            if (lastMode == waitTarget) {
                // Panel 1 may have read "00-Ошибок нет" before: say what was done.
                link.display().setPanel2(QStringLiteral("Отрезка выполнена"));
                return;
            }
        }
        if (timeUp())
            break;
    }
    // Taken, but never seen done: no success, and the cut's "no errors"
    // must not stand for one.
    summary.notConfirmed = true;
    summary.notConfirmedWhy = QStringLiteral("ФР не сообщил о готовности за %1 с").arg(seconds) +
                              (lastMode.isEmpty() ? QStringLiteral(" (ни одного ответа на опрос)")
                                                  : QStringLiteral(" (режим %1)").arg(lastMode));
    link.display().setPanel1(QStringLiteral("Отрезка не подтверждена"));
    link.display().setPanel2(QStringLiteral("отрезка: ") + summary.notConfirmedWhy);
    link.traceOutcome(QStringLiteral("Отрезка не подтверждена: ") + summary.notConfirmedWhy);
}

}  // namespace

CutSummary paperCut(devlink::DeviceLink &link)
{
    const devlink::DeviceModel::Commands &commands = link.model().commands;
    link.traceGroup(QStringLiteral("Отрезка (%1)").arg(devlink::hexByte(commands.cut)));
    const devlink::Exchange cut = link.command(link.requestFrame(commands.cut, QByteArray(1, char(commands.cutData))));
    CutSummary summary;
    summary.failure = cut.failure;
    summary.why = devlink::whyCommandFailed(link, cut);
    if (summary.failure == devlink::CommandFailure::Refused)
        summary.code = *cut.answer.code();
    if (!summary.why.isEmpty()) {
        reportCutNotThrough(link, summary, cut.sent);
        return summary;
    }
    waitForCut(link, summary);
    return summary;
}

}  // namespace print
