#include "cli/terminal_display.h"

#include "frontend/command_line.h"

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace cli {

TerminalDisplay::TerminalDisplay(bool showProgress)
    : progress_(showProgress)
{
#ifndef Q_OS_WIN
    // A description of its own: O_NONBLOCK on standard error itself would
    // reach the shell and every program sharing the terminal.
    if (progress_) {
        progressFd_ = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        progress_ = progressFd_ >= 0;
    }
#endif
}

TerminalDisplay::~TerminalDisplay()
{
    endProgress();
#ifndef Q_OS_WIN
    if (progressFd_ >= 0)
        ::close(progressFd_);
#endif
}

void TerminalDisplay::writeProgress(const QString &text)
{
#ifdef Q_OS_WIN
    writeError(text);
#else
    const QByteArray bytes = text.toUtf8();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(progressFd_, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (!(n < 0 && errno == EINTR))
            return;  // nobody reads now: this update is dropped, the next one redraws the line
    }
#endif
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
    writeProgress(QStringLiteral("\r\x1b[K") + line);
    progressShown_ = true;
}

void TerminalDisplay::endProgress()
{
    if (!progressShown_)
        return;
    writeProgress(QStringLiteral("\r\x1b[K"));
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
