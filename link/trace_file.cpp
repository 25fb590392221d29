#include "link/trace_file.h"

namespace devlink {

namespace {
// A step with more than this waiting goes out in parts.
constexpr qsizetype maxPending = 64 * 1024;
}  // namespace

TraceFile::TraceFile(FailureHandler onFailure) : onFailure_(std::move(onFailure)) {}

TraceFile::~TraceFile()
{
    flush();
}

bool TraceFile::open(const QString &path, QString *error)
{
    file_.setFileName(path);
    // Unbuffered: a flush is one write to the system, which keeps it even
    // when the program is killed the moment after.
    if (file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return true;
    if (error)
        *error = QStringLiteral("Не удалось открыть файл журнала %1: %2").arg(path, file_.errorString());
    return false;
}

void TraceFile::append(const TraceEvent &event)
{
    if (failed_ || !file_.isOpen())
        return;
    // A new step: the one before it is complete.
    if (event.kind == TraceEvent::Kind::Group)
        flush();
    pending_ += Trace::format(event).toUtf8();
    pending_ += '\n';
    if (pending_.size() > maxPending)
        flush();
}

void TraceFile::flush()
{
    if (failed_ || !file_.isOpen() || pending_.isEmpty())
        return;
    const qint64 written = file_.write(pending_);
    if (written == pending_.size()) {
        pending_.clear();
        return;
    }
    failed_ = true;
    const QString message = QStringLiteral("Журнал в файл %1 не записывается: %2. Запись журнала в файл выключена.")
                                .arg(file_.fileName(), file_.errorString());
    pending_.clear();
    file_.close();
    if (onFailure_)
        onFailure_(message);
}

}  // namespace devlink
