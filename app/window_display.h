#pragma once
// The window's side of devlink::Display. Every call may come from the device
// thread, which may make hundreds a second (a print run reports each line);
// so a call only notes what the window should show, and the window takes
// what has changed at most every `interval`, each panel, box and memo as it
// last stood. When the operation ends the window takes the rest at once,
// so what it shows then is exact.

#include "link/display.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QTimer>

#include <optional>
#include <utility>

namespace app {

class TForm1;

class WindowDisplay final : public devlink::Display {
public:
    static constexpr int interval = 50;  // ms between two deliveries

    explicit WindowDisplay(TForm1 &form);

    void setPanel0(const QString &text) override;
    void setPanel1(const QString &text) override;
    void setPanel2(const QString &text) override;
    void setPortProblem(const QString &text) override;
    void showPorts(const QList<port::PortChoice> &ports) override;
    void showTrying(const QString &port, const QString &speed) override;
    void showProgress(int done, int total) override;
    void answerAwaited() override;
    void clearMemo1() override;
    void setMemo1(const QStringList &lines) override;
    void setCaption(const QString &text) override;
    void setLastCode(const QString &code) override;

    // On the window's thread: shows at once what is still waiting.
    void deliver();
    // How often the window's thread has been called on for the display, by
    // a queued call or the timer: for tests that count them.
    int wakeUps() const { return wakeUps_; }

private:
    // What the window has yet to show; each field as it last stood.
    struct Pending {
        std::optional<QString> panel0, panel1, panel2, portProblem;
        std::optional<QList<port::PortChoice>> ports;
        std::optional<std::pair<QString, QString>> trying;
        std::optional<std::pair<int, int>> progress;
        std::optional<QString> memo1;
        std::optional<QString> caption, lastCode;
        bool empty() const;
    };

    // Notes a change and, unless a delivery is on its way, sends one.
    template <typename F>
    void note(F &&change);
    void show(const Pending &p);
    void wakeUp();

    TForm1 &form_;
    // Guards everything the device thread touches.
    mutable QMutex lock_;
    Pending pending_;
    bool queued_ = false;   // a queued call to deliver() is on its way
    bool resting_ = false;  // the timer delivers what comes meanwhile

    // On the window's thread only.
    QTimer rest_;
    int wakeUps_ = 0;
};

}  // namespace app
