/*
 * Records a session's reports in one Standing and hands them on to the window while chosen_ is
 * set. The reports all go through keep(), which pairs a change to the record with the matching
 * window call; replay() later reads that record back. One mutex guards both the record and the
 * flag, since reports and choosing come from different threads.
 */
#include "app/session_display.h"

namespace app {

void SessionDisplay::setChosen(bool chosen)
{
    // Waits for a report already inside keep() to finish its window call, so none is still under
    // way on return.
    QMutexLocker lock(&lock_);
    chosen_ = chosen;
}

void SessionDisplay::replay()
{
    Standing s;
    {
        // Copied under the lock, told after it: the window calls below run without holding up the
        // session's reports.
        QMutexLocker lock(&lock_);
        s = standing_;
    }
    window_.setPortProblem(s.portProblem);
    window_.setPanel0(s.panel0);
    window_.setPanel1(s.panel1);
    window_.setPanel2(s.panel2);
    // The memo as the window starts with it: four empty lines.
    window_.setMemo1(s.memo1.value_or(QStringList(4, QString())));
    window_.setCaption(s.caption);
    window_.setLastCode(s.lastCode);
}

// Notes the change and, while chosen, passes it on: both under the lock,
// so that nothing reaches the window after setChosen(false).
template <typename Keep, typename Forward>
void SessionDisplay::keep(Keep &&change, Forward &&forward)
{
    // QMutex is not recursive: a window call that came back into this object on the same thread
    // would deadlock.
    QMutexLocker lock(&lock_);
    change(standing_);
    if (chosen_)
        forward(window_);
}

void SessionDisplay::setPanel0(const QString &text)
{
    keep([&](Standing &s) { s.panel0 = text; }, [&](devlink::Display &w) { w.setPanel0(text); });
}

void SessionDisplay::setPanel1(const QString &text)
{
    keep([&](Standing &s) { s.panel1 = text; }, [&](devlink::Display &w) { w.setPanel1(text); });
}

void SessionDisplay::setPanel2(const QString &text)
{
    keep([&](Standing &s) { s.panel2 = text; }, [&](devlink::Display &w) { w.setPanel2(text); });
}

void SessionDisplay::setPortProblem(const QString &text)
{
    keep([&](Standing &s) { s.portProblem = text; }, [&](devlink::Display &w) { w.setPortProblem(text); });
}

void SessionDisplay::showPorts(const QList<port::PortChoice> &ports)
{
    // The empty change leaves nothing for replay(): a port list told while not chosen is dropped.
    keep([](Standing &) {}, [&](devlink::Display &w) { w.showPorts(ports); });
}

void SessionDisplay::showTrying(const QString &port, const QString &speed)
{
    keep([](Standing &) {}, [&](devlink::Display &w) { w.showTrying(port, speed); });
}

void SessionDisplay::showProgress(int done, int total)
{
    keep([](Standing &) {}, [&](devlink::Display &w) { w.showProgress(done, total); });
}

void SessionDisplay::answerAwaited()
{
    // An empty list, not nullopt: replay() then shows an empty memo instead of the four starting
    // lines.
    keep([&](Standing &s) { s.memo1 = QStringList(); }, [&](devlink::Display &w) { w.answerAwaited(); });
}

void SessionDisplay::clearMemo1()
{
    keep([&](Standing &s) { s.memo1 = QStringList(); }, [&](devlink::Display &w) { w.clearMemo1(); });
}

void SessionDisplay::setMemo1(const QStringList &lines)
{
    keep([&](Standing &s) { s.memo1 = lines; }, [&](devlink::Display &w) { w.setMemo1(lines); });
}

void SessionDisplay::setCaption(const QString &text)
{
    keep([&](Standing &s) { s.caption = text; }, [&](devlink::Display &w) { w.setCaption(text); });
}

void SessionDisplay::setLastCode(const QString &code)
{
    keep([&](Standing &s) { s.lastCode = code; }, [&](devlink::Display &w) { w.setLastCode(code); });
}

}  // namespace app
