#pragma once
// The window's side of devlink::Display: every call may come from the device
// thread, so each is queued onto the window's own thread.

#include "link/display.h"

#include <QMutex>

class TForm1;

class WindowDisplay final : public devlink::Display {
public:
    explicit WindowDisplay(TForm1 &form) : form_(form) {}

    void setPanel0(const QString &text) override;
    void setPanel1(const QString &text) override;
    void setPanel2(const QString &text) override;
    void setPortProblem(const QString &text) override;
    void showPorts(const QList<devlink::PortChoice> &ports) override;
    void showTrying(const QString &port, const QString &speed) override;
    void showProgress(int done, int total) override;
    void clearMemo1() override;
    void setMemo1(const QStringList &lines) override;
    void setCaption(const QString &text) override;
    void setLastCode(const QString &code) override;
    QString passwordText() const override;

private:
    template <typename F>
    void post(F &&f);

    TForm1 &form_;
    // A copy of the password box for the device thread, kept current by the
    // window.
    mutable QMutex passwordLock_;
    QString password_;

    friend class TForm1;
    void setPassword(const QString &text);
};
