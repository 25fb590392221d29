#include "trace_reading/trace_file.h"

#include "port/no_sigpipe.h"
#include "port/system_error_words.h"
#include "port/system_names.h"

#include <cerrno>
#include <cstring>

#include <QDeadlineTimer>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace trace_reading {

namespace {

// A step with more than this waiting goes out in parts.
constexpr qsizetype maxPending = 64 * 1024;

// Why a write failed, in the user's words where the remedy differs.
QString writeProblem(int error, const QString &systemWords)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("диск заполнен");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("исчерпана дисковая квота");
#endif
    case EPIPE:
        return QStringLiteral("программа, читавшая канал, закрыла его");
    default:
        return systemWords;
    }
}

}  // namespace

TraceFile::TraceFile(FailureHandler onFailure) : onFailure_(std::move(onFailure)) {}

TraceFile::~TraceFile()
{
    take(text_.finish());
    flush(finishWaitMs);
    if (!failed_ && !pending_.isEmpty())
        fail(0, QStringLiteral("программа, читающая журнал, не берёт записи; конец журнала потерян"));
}

void TraceFile::endStep()
{
    take(text_.finish());
    flush();
}

void TraceFile::take(const QStringList &lines)
{
    const qsizetype before = pending_.size();
    for (const QString &line : lines) {
        pending_ += line.toUtf8();
        pending_ += '\n';
    }
    if (holding_)
        held_ += pending_.size() - before;
}

bool TraceFile::open(const QString &path, QString *error)
{
    const auto refuse = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("Не удалось открыть файл журнала %1: %2").arg(path, why);
        return false;
    };
    path_ = path;
    file_.setFileName(path);
#ifdef Q_OS_UNIX
    // Without O_NONBLOCK, opening a FIFO waits until something reads it,
    // and the window (or a cron job) with it.
    const int fd = ::open(port::nameForSystem(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int why = errno;
        if (why == ENXIO)
            return refuse(QStringLiteral("это канал (FIFO), и его никто не читает"));
        return refuse(why == EISDIR ? QStringLiteral("это каталог") : port::errnoWords(why));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) {
        ::close(fd);
        return refuse(QStringLiteral("это не файл"));
    }
    // Left non-blocking: a reader that is there but does not read (a pager
    // left open, a terminal stopped with Ctrl+S) must not hold the exchange.
    // Unbuffered: a flush is one write to the system, which keeps it even
    // when the program is killed the moment after. O_APPEND does the
    // appending: Qt's Append would seek, which a pipe refuses.
    if (file_.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return refuse(file_.errorString());
#else
    if (file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return true;
    return refuse(file_.errorString());
#endif
}

void TraceFile::append(const trace::TraceEvent &event)
{
    if (failed_ || !file_.isOpen())
        return;
    // A new step: the one before it is complete, the bytes held for their
    // reading included.
    if (event.kind == trace::TraceEvent::Kind::Group) {
        take(text_.finish());
        flush();
    }
    take(text_.add(event));
    if (pending_.size() > maxPending)
        flush();
}

void TraceFile::appendHeld(const QVector<trace::TraceEvent> &events)
{
    if (failed_ || !file_.isOpen())
        return;
    holding_ = true;
    for (const trace::TraceEvent &event : events)
        append(event);
    holding_ = false;
    flush();
}

void TraceFile::flush(int waitMs)
{
    if (failed_ || !file_.isOpen() || pending_.isEmpty())
        return;
    const port::NoSigpipe noSigpipe;
#ifdef Q_OS_UNIX
    // The system's own call, so that its error is known exactly: a write
    // that fills the disk takes part of the lines without a word, and only
    // the next one says why.
    const int fd = file_.handle();
    const off_t before = ::lseek(fd, 0, SEEK_END);
    const QDeadlineTimer until(waitMs, Qt::PreciseTimer);
    qsizetype done = 0;
    while (done < pending_.size()) {
        const ssize_t n = ::write(fd, pending_.constData() + done, size_t(pending_.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The reader is there and does not read: the rest waits for the
            // next step, or for the time the caller can give it.
            pollfd p{fd, POLLOUT, 0};
            const int left = int(until.remainingTime());
            if (left > 0 && ::poll(&p, 1, left) >= 0)
                continue;
            pending_.remove(0, done);
            held_ -= qMin(held_, done);
            if (pending_.size() - held_ > maxBacklog)
                fail(0, QStringLiteral("программа, читающая журнал, не берёт записи"));
            return;
        }
        const int why = n < 0 ? errno : EIO;
        // Half a line would run into whatever is written next: the file ends
        // on the last whole line that reached it. A pipe cannot take back.
        if (before >= 0 && done > 0) {
            const qsizetype whole = pending_.lastIndexOf('\n', done - 1) + 1;
            if (whole < done && ::ftruncate(fd, before + off_t(whole)) != 0) {
                // Left as it is: the message below says the log stopped.
            }
        }
        fail(why);
        return;
    }
    pending_.clear();
    held_ = 0;
#else
    if (file_.write(pending_) == pending_.size()) {
        pending_.clear();
        held_ = 0;
        return;
    }
    fail(file_.error() == QFileDevice::ResourceError ? ENOSPC : 0);
#endif
}

void TraceFile::fail(int error, const QString &why)
{
    failed_ = true;
    const QString systemWords = error ? QString::fromLocal8Bit(std::strerror(error)) : file_.errorString();
    const QString message = QStringLiteral("Журнал в файл %1 не записывается: %2. Запись журнала в файл выключена.")
                                .arg(path_, why.isEmpty() ? writeProblem(error, systemWords) : why);
    pending_.clear();
    held_ = 0;
    file_.close();
    if (onFailure_)
        onFailure_(message);
}

}  // namespace trace_reading
