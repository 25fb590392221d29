#pragma once
// The window's side of an operation, for the terminal: it keeps what the
// window would show at the end (status panels, the state memo, the
// caption), for tarvelinctl to print once the operation is over, and shows
// the progress of a long operation on a terminal, on one line of standard
// error that it clears afterwards. The progress line never waits: on a
// terminal nobody reads (stopped with Ctrl+S, a stalled remote session) an
// update that does not fit is dropped, and the operation goes on.

#include "link/display.h"

#include <QString>
#include <QStringList>

namespace cli {

class TerminalDisplay final : public devlink::Display {
public:
    // `showProgress`: standard error is a terminal and the user did not ask
    // for quiet.
    TerminalDisplay(const QString &password, bool showProgress);
    ~TerminalDisplay() override;

    // What the progress line calls the running operation: "Поиск ФР".
    void setActivity(const QString &activity);
    // Clears the progress line, if one is shown.
    void endProgress();

    QString panel0, panel1, panel2, portProblem, caption, lastCode;
    QStringList memo1;

    void setPanel0(const QString &text) override { panel0 = text; }
    void setPanel1(const QString &text) override { panel1 = text; }
    void setPanel2(const QString &text) override { panel2 = text; }
    void setPortProblem(const QString &text) override { portProblem = text; }
    void showPorts(const QList<devlink::PortChoice> &) override {}
    void showTrying(const QString &port, const QString &speed) override;
    void showProgress(int done, int total) override;
    void clearMemo1() override { memo1.clear(); }
    void setMemo1(const QStringList &lines) override { memo1 = lines; }
    void setCaption(const QString &text) override { caption = text; }
    void setLastCode(const QString &code) override { lastCode = code; }
    QString passwordText() const override { return password_; }

private:
    void drawProgress();
    void writeProgress(const QString &text);

    const QString password_;
    bool progress_;
    int progressFd_ = -1;  // standard error, opened anew without blocking
    bool progressShown_ = false;
    QString activity_;
    QString trying_;
    int done_ = 0, total_ = 0;
};

// Whether standard error is a terminal.
bool standardErrorIsTerminal();

}  // namespace cli
