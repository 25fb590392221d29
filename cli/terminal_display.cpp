#include "cli/terminal_display.h"

#include "frontend/command_line.h"

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace cli {

TerminalDisplay::TerminalDisplay(const QString &password, bool showProgress)
    : password_(password), progress_(showProgress)
{
}

TerminalDisplay::~TerminalDisplay()
{
    endProgress();
}

void TerminalDisplay::setActivity(const QString &activity)
{
    activity_ = activity;
    trying_.clear();
    done_ = total_ = 0;
}

void TerminalDisplay::showTrying(const QString &port, const QString &speed)
{
    trying_ = QStringLiteral("%1, %2").arg(port, speed);
    drawProgress();
}

void TerminalDisplay::showProgress(int done, int total)
{
    done_ = done;
    total_ = total;
    drawProgress();
}

void TerminalDisplay::drawProgress()
{
    if (!progress_)
        return;
    QString line = activity_;
    if (total_ > 0)
        line += QStringLiteral(": %1 из %2").arg(done_).arg(total_);
    if (!trying_.isEmpty())
        line += QStringLiteral(" — ") + trying_;
    // Back to the line's start, the old text erased.
    writeError(QStringLiteral("\r\x1b[K") + line);
    progressShown_ = true;
}

void TerminalDisplay::endProgress()
{
    if (!progressShown_)
        return;
    writeError(QStringLiteral("\r\x1b[K"));
    progressShown_ = false;
}

bool standardErrorIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr));
#else
    return ::isatty(STDERR_FILENO) == 1;
#endif
}

}  // namespace cli
