#pragma once
// The exchange trace appended to a file as it happens, in the text form the
// log window saves, so that a program that dies leaves its events on disk
// up to its last finished step. A step's lines go out together when the
// next step begins or the operation ends. The first write error stops the
// file and is told once; the file then ends on a whole line where it can.
//
// It never holds the exchange: a pipe or terminal whose reader stays but
// does not read takes what it has room for, and the rest waits in memory
// for the next step. When more than maxBacklog waits, or the reader has
// not taken what is left within finishWaitMs of the end, the file stops,
// and that is told like a write error: the log may be lost, never the
// receipt.

#include "trace/trace.h"
#include "trace_reading/trace_text.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>

namespace trace_reading {

class TraceFile final : public trace::TraceSink {
public:
    // Called once, on the recording thread, with the trace's lock held:
    // it may only hand the message on.
    using FailureHandler = std::function<void(const QString &message)>;

    // What may wait for a reader that does not read, and how long the end
    // waits for it.
    static constexpr qsizetype maxBacklog = 1024 * 1024;
    static constexpr int finishWaitMs = 1000;

    explicit TraceFile(FailureHandler onFailure = {});
    ~TraceFile() override;  // writes what is left, waiting at most finishWaitMs

    // Opens the file for appending, creating it if need be. Never waits: a
    // FIFO that nobody reads is refused, as is what is no file to write.
    bool open(const QString &path, QString *error = nullptr);
    QString path() const { return path_; }

    void append(const trace::TraceEvent &event) override;
    void endStep() override;

    // What the trace held before the file was opened, to go first: called
    // on the thread that opened the file, before the file becomes the
    // trace's sink (Trace::setSink with the last of these events' sequence
    // then hands over what came meanwhile). Written as far as the file
    // takes it at once; the rest waits with the next step's lines. It may
    // wait beyond maxBacklog, being no more than the trace keeps; what comes
    // after it may not.
    void appendHeld(const QVector<trace::TraceEvent> &events);

private:
    void take(const QStringList &lines);
    // Writes what the file takes now, without waiting for a reader; with
    // `waitMs` waits that long at most for one to take the rest.
    void flush(int waitMs = 0);
    void fail(int error, const QString &why = {});

    QString path_;
    QFile file_;
    TraceText text_;
    QByteArray pending_;  // the current step's lines
    qsizetype held_ = 0;    // how much of pending_, from its start, is the held events' lines
    bool holding_ = false;  // appendHeld is under way
    bool failed_ = false;
    FailureHandler onFailure_;
};

}  // namespace trace_reading
