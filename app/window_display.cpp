/*
 * Carries display calls from the device thread to the form without making that thread wait for
 * widgets. Each setter goes through note(), which stores the value in pending_ under the lock and
 * queues a wakeUp() if none is due; wakeUp() takes everything stored and hands it to show(). The
 * timer then spaces the deliveries while changes keep coming.
 */
#include "app/window_display.h"

#include "app/port_box.h"
#include "app/tform1.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace app {

WindowDisplay::WindowDisplay(TForm1 &form) : form_(form)
{
    rest_.setSingleShot(true);
    // The timer is its own context object, so the call runs in the thread that built this display,
    // which must be the window's.
    QObject::connect(&rest_, &QTimer::timeout, &rest_, [this] { wakeUp(); });
}

bool WindowDisplay::Pending::empty() const
{
    // Every field of Pending must be listed: wakeUp() has already taken the values when it asks,
    // and a change it considers empty is lost.
    return !panel0 && !panel1 && !panel2 && !portProblem && !ports && !trying && !progress && !memo1 &&
           !caption && !lastCode;
}

// Runs the change before returning, so the setters' lambdas may capture their arguments by
// reference.
template <typename F>
void WindowDisplay::note(F &&change)
{
    QMutexLocker lock(&lock_);
    change(pending_);
    if (queued_ || resting_)
        return;
    queued_ = true;
    lock.unlock();
    // The form is the context: a call still queued when it is gone is dropped.
    QMetaObject::invokeMethod(&form_, [this] { wakeUp(); }, Qt::QueuedConnection);
}

// Say a change is shown at 0 ms: others at 10 and 20 ms wait, and the timer shows the latest at
// 50. If nothing follows by 100, the rest ends, and a change at 130 is queued at once.
void WindowDisplay::wakeUp()
{
    ++wakeUps_;
    Pending p;
    {
        QMutexLocker lock(&lock_);
        queued_ = false;
        p = std::exchange(pending_, {});
        // What comes while the window rests waits for the timer; a rest in
        // which nothing came ends it, and the next change is shown at once.
        resting_ = !p.empty();
    }
    if (p.empty())
        return;
    // Runs with the lock released, so the device thread can go on noting changes while the widgets
    // update.
    show(p);
    rest_.start(interval);
}

// Leaves queued_ and resting_ as they are; a wake-up still due finds nothing pending and ends the
// rest.
void WindowDisplay::deliver()
{
    Pending p;
    {
        QMutexLocker lock(&lock_);
        p = std::exchange(pending_, {});
    }
    show(p);
}

void WindowDisplay::show(const Pending &p)
{
    // The list before the pair the search tries, which is chosen from it.
    if (p.ports)
        form_.ComboBox1->setPorts(*p.ports);
    if (p.trying)
        form_.showTrying(p.trying->first, p.trying->second);
    if (p.panel0)
        form_.showPanel0(*p.panel0);
    if (p.panel1)
        form_.StatusPanel1->setText(*p.panel1);
    if (p.panel2)
        form_.showPanel2(*p.panel2);
    if (p.portProblem)
        form_.showPortProblem(*p.portProblem);
    if (p.progress)
        form_.showProgress(p.progress->first, p.progress->second);
    // An unset field means no change, while an empty string is a request to clear the memo.
    if (p.memo1) {
        if (p.memo1->isEmpty())
            form_.Memo1->clear();
        else
            form_.Memo1->setPlainText(*p.memo1);
    }
    if (p.caption)
        form_.setCaption(p.caption->isEmpty() ? TForm1::startCaption() : *p.caption);
    if (p.lastCode)
        form_.Label67->setText(*p.lastCode);
}

void WindowDisplay::setPanel0(const QString &text)
{
    note([&](Pending &p) { p.panel0 = text; });
}

void WindowDisplay::setPanel1(const QString &text)
{
    note([&](Pending &p) { p.panel1 = text; });
}

void WindowDisplay::setPanel2(const QString &text)
{
    note([&](Pending &p) { p.panel2 = text; });
}

void WindowDisplay::setPortProblem(const QString &text)
{
    note([&](Pending &p) { p.portProblem = text; });
}

void WindowDisplay::showPorts(const QList<port::PortChoice> &ports)
{
    note([&](Pending &p) { p.ports = ports; });
}

void WindowDisplay::showTrying(const QString &port, const QString &speed)
{
    note([&](Pending &p) { p.trying = std::pair(port, speed); });
}

void WindowDisplay::showProgress(int done, int total)
{
    note([&](Pending &p) { p.progress = std::pair(done, total); });
}

void WindowDisplay::answerAwaited()
{
    clearMemo1();
}

void WindowDisplay::clearMemo1()
{
    note([](Pending &p) { p.memo1 = QString(); });
}

void WindowDisplay::setMemo1(const QStringList &lines)
{
    note([&](Pending &p) { p.memo1 = lines.join(QLatin1Char('\n')); });
}

void WindowDisplay::setCaption(const QString &text)
{
    note([&](Pending &p) { p.caption = text; });
}

void WindowDisplay::setLastCode(const QString &code)
{
    note([&](Pending &p) { p.lastCode = code; });
}

}  // namespace app
