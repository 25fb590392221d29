#pragma once
// The window's side of devlink::Display: every call may come from the device
// thread, so each is queued onto the window's own thread.

#include "link/display.h"

class TForm1;

class WindowDisplay final : public devlink::Display {
public:
    explicit WindowDisplay(TForm1 &form) : form_(form) {}

    void setPanel0(const QString &text) override;
    void setPanel1(const QString &text) override;
    void setPortProblem(const QString &text) override;
    void showTrying(const QString &port, const QString &speed) override;
    void showProgress(int done, int total) override;

private:
    template <typename F>
    void post(F &&f);

    TForm1 &form_;
};
