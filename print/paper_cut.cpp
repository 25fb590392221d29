#include "print/paper_cut.h"

#include "link/failure_reasons.h"

namespace print {

namespace {
constexpr quint8 stateCodeCommand = 0x45;
const QString waitTarget = QStringLiteral("02");
}  // namespace

CutSummary paperCut(devlink::DeviceLink &link)
{
    // Without an ACK no cut goes out, but the wait runs all the same: the
    // device may already be cutting.
    link.traceGroup(QStringLiteral("Отрезка (75)"));
    const bool sent = link.command(link.requestFrame(cutCommand, QByteArray(1, '\x01')));
    CutSummary summary;
    summary.failure = devlink::commandFailure(link);
    summary.why = devlink::whyCommandFailed(link);
    // A cut that did not go through says so: the status bar must not keep
    // an earlier command's "no errors". A sent one has its answer's report
    // in panel 1 already.
    if (const QString &why = summary.why; !why.isEmpty()) {
        if (!sent) {
            link.display().setPanel1(QStringLiteral("Отрезка не выполнена"));
            link.display().setPanel2(why);
        } else {
            link.display().setPanel2(QStringLiteral("отрезка: ") + why);
        }
        link.traceOutcome(QStringLiteral("Отрезка: ") + why);
    } else {
        // Panel 1 may have read "00-Ошибок нет" before: say what was done.
        link.display().setPanel2(QStringLiteral("Отрезка выполнена"));
    }

    for (int pass = 0; pass < cutPollPasses; ++pass) {
        if (link.stopRequested()) {
            summary.stopped = true;
            return summary;
        }
        link.display().showProgress(pass, cutPollPasses);
        link.traceGroup(QStringLiteral("Отрезка: опрос %1 из %2 (45)").arg(pass + 1).arg(cutPollPasses));
        // Bytes that came in between passes are stale.
        link.port().discardInput();
        const bool wasOpen = link.port().isOpen();
        const bool asked = link.command(link.requestFrame(stateCodeCommand), devlink::DeviceLink::Report::Quiet);
        if (wasOpen && !link.port().isOpen()) {
            // The device went away under the wait (its port closed): the
            // cut will not be seen through, and the cut's own "no errors"
            // must not stand.
            summary.waitFailure = devlink::commandFailure(link);
            summary.waitWhy = devlink::whyCommandFailed(link);
            link.display().setPanel1(QStringLiteral("Нет ответа от ФР-Ошибка"));
            link.display().setPanel2(QStringLiteral("отрезка: ") + summary.waitWhy);
            link.traceOutcome(QStringLiteral("Отрезка: ") + summary.waitWhy);
            return summary;
        }
        if (!asked)
            continue;
        if (link.lastCode == waitTarget)
            return summary;
    }
    return summary;
}

}  // namespace print
