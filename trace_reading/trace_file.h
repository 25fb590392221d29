#pragma once
// The exchange trace appended to a file as it happens, in the text form the
// log window saves, so that a program that dies leaves its events on disk
// up to its last finished step. A step's lines go out together when the
// next step begins or the operation ends. The first write error stops the
// file and is told once; the file then ends on a whole line where it can.

#include "trace/trace.h"
#include "trace_reading/trace_text.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>

namespace devlink {

class TraceFile final : public TraceSink {
public:
    // Called once, on the recording thread, with the trace's lock held:
    // it may only hand the message on.
    using FailureHandler = std::function<void(const QString &message)>;

    explicit TraceFile(FailureHandler onFailure = {});
    ~TraceFile() override;  // writes what is left

    // Opens the file for appending, creating it if need be. Never waits: a
    // FIFO that nobody reads is refused, as is what is no file to write.
    bool open(const QString &path, QString *error = nullptr);
    QString path() const { return path_; }

    void append(const TraceEvent &event) override;
    void endStep() override;

private:
    void take(const QStringList &lines);
    void flush();
    void fail(int error);

    QString path_;
    QFile file_;
    TraceText text_;
    QByteArray pending_;  // the current step's lines
    bool failed_ = false;
    FailureHandler onFailure_;
};

}  // namespace devlink
