#include "print/paper_cut.h"

namespace print {

namespace {
constexpr quint8 stateCodeCommand = 0x45;
const QString waitTarget = QStringLiteral("02");
}  // namespace

void paperCut(devlink::DeviceLink &link)
{
    // Without an ACK no cut goes out, but the wait runs all the same: the
    // device may already be cutting.
    link.traceGroup(QStringLiteral("Отрезка (75)"));
    link.command(link.requestFrame(cutCommand, QByteArray(1, '\x01')));

    for (int pass = 0; pass < cutPollPasses; ++pass) {
        if (link.stopRequested())
            return;
        link.display().showProgress(pass, cutPollPasses);
        link.traceGroup(QStringLiteral("Отрезка: опрос %1 из %2 (45)").arg(pass + 1).arg(cutPollPasses));
        // Bytes that came in between passes are stale.
        link.port().discardInput();
        if (!link.command(link.requestFrame(stateCodeCommand), devlink::DeviceLink::Report::Quiet))
            continue;
        if (link.lastCode == waitTarget)
            return;
    }
}

}  // namespace print
