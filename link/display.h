#pragma once
// What an operation shows the person at the window. The window implements it with queued calls onto its own
// thread; tests record the calls.

#include "port/system_ports.h"

#include <QString>
#include <QStringList>

namespace devlink {

class Display {
public:
    virtual ~Display() = default;

    // Status bar: panel 0 the port name, panel 1 the link state or the last
    // answer code with its message.
    virtual void setPanel0(const QString &text) = 0;
    virtual void setPanel1(const QString &text) = 0;
    // Panel 2, right of panel 1: how the last operation ended, in a few
    // words: why it fell short (a port that did not open, a device that did
    // not answer, lines not printed), or what it did ("Напечатано строк 21
    // из 21", "Отрезка выполнена", the port and speed a search found). The
    // window empties it when the next one starts.
    virtual void setPanel2(const QString &text) = 0;
    // Why the port did not open, in full; empty when there is nothing to tell.
    virtual void setPortProblem(const QString &text) = 0;
    // The port box's list, as the search found the system's ports before
    // its tries; the box keeps its text.
    virtual void showPorts(const QList<port::PortChoice> &ports) = 0;
    // The search puts the pair it is about to try into the port and speed
    // boxes, as a selection made by the program (no change event).
    virtual void showTrying(const QString &port, const QString &speed) = 0;
    // Progress of a long operation: step done of total.
    virtual void showProgress(int done, int total) = 0;
    // An answer is awaited: a frame went out and its reception begins. The
    // window empties its state memo then, so that no earlier state stands
    // beside a new answer.
    virtual void answerAwaited() = 0;
    // Empties the state memo.
    virtual void clearMemo1() = 0;
    // Replaces the whole text of the state memo by these lines.
    virtual void setMemo1(const QStringList &lines) = 0;
    // The window caption, which names the device model once it is known.
    // An empty text puts back the window's own caption: the model it named
    // no longer answers.
    virtual void setCaption(const QString &text) = 0;
    // The last answer code, kept where the window holds it.
    virtual void setLastCode(const QString &code) = 0;
};

}  // namespace devlink
