#pragma once
// The exchange trace as text: what the window's byte view shows, what
// "Сохранить…" writes and what a log file ("Журнал в файл…", tarvelinctl
// --trace) is appended with. One line per event; a byte carries a control
// byte's name only where it stands as that control byte on the line, so a
// date byte 0x15 inside an answer reads as data, not as NAK. A log may run
// for days: every step's heading carries the date, and a line with the new
// date comes wherever the date changes between steps' lines.

#include "trace/trace.h"
#include "trace_reading/trace_frames.h"

#include <QDate>
#include <QStringList>

namespace trace_reading {

class TraceText {
public:
    // The lines of events read elsewhere (the window's frame view reads
    // them too), in order.
    QStringList lines(const QVector<ReadEvent> &read);
    // Reads the events here, one at a time: the lines now settled. A
    // request's bytes come when it ends (see FrameReader::takeEvents).
    QStringList add(const trace::TraceEvent &event);
    // The lines of whatever is still held: the operation is over.
    QStringList finish();
    // The next line starts afresh, with the date.
    void clear() { *this = TraceText(); }

    // All of a trace at once.
    static QStringList of(const QVector<trace::TraceEvent> &events);
    // One event's line; `byteName` as ReadEvent's controlName.
    static QString line(const trace::TraceEvent &event, const QString &byteName = {});
    // The line that says the date has changed.
    static QString dateLine(const QDate &date);

private:
    FrameReader reader_;
    QDate date_;  // of the last line written
};

}  // namespace trace_reading
