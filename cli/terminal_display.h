#pragma once
// The window's side of an operation, for the terminal: tarvelinctl builds
// its text from the values operations return, so what the window would show
// in its panels, memo and caption is let go here. It shows the progress of
// a long operation on a terminal, on one line of standard error that it
// clears afterwards. The progress line never waits: on a
// terminal nobody reads (stopped with Ctrl+S, a stalled remote session) an
// update that does not fit is dropped, and the operation goes on.

#include "link/silent_display.h"

#include <QString>
#include <QStringList>

namespace cli {

class TerminalDisplay final : public devlink::SilentDisplay {
public:
    // `showProgress`: standard error is a terminal and the user did not ask
    // for quiet.
    explicit TerminalDisplay(bool showProgress);
    ~TerminalDisplay() override;

    // What the progress line calls the running operation: "Поиск ФР".
    void setActivity(const QString &activity);
    // Clears the progress line, if one is shown.
    void endProgress();

    void showTrying(const QString &port, const QString &speed) override;
    void showProgress(int done, int total) override;

private:
    void drawProgress();
    void writeProgress(const QString &text);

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
