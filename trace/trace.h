#pragma once
// The exchange trace: every byte that crosses the line, with its time, and
// the opening and closing of the port, grouped by what the program was
// doing. A technician reads it to see what the device really said. Bounded:
// the oldest events make room for new ones.

#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <QVector>

#include <vector>

namespace trace {

struct TraceEvent {
    enum class Kind {
        Group,       // text: what the program does now (connect, a search try, a print line ...)
        Sent,        // byte
        Received,    // byte
        Silence,     // no byte within the read time-out
        Opened,      // text: port and speed
        OpenFailed,  // text: port and why
        Closed,
        Outcome,     // text: how the step ended
        Unsent,      // byte: meant to go out, but the line did not take it
    };
    Kind kind = Kind::Group;
    quint64 sequence = 0;
    qint64 sinceGroupUs = 0;  // microseconds since its group began
    qint64 wallMs = 0;        // wall-clock time, ms since the epoch
    quint8 byte = 0;
    QString text;
};

// Sees every event as it is recorded, in order, on the recording thread,
// while the trace holds its lock: it must not call back into the trace.
class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void append(const TraceEvent &event) = 0;
    // The operation is over, and with it its last step.
    virtual void endStep() = 0;
};

class Trace {
public:
    static constexpr int defaultCapacity = 50'000;
    explicit Trace(int capacity = defaultCapacity);

    // Thread-safe: the device thread records, the window reads.
    void group(const QString &title);
    void sent(quint8 byte) { record(TraceEvent::Kind::Sent, byte); }
    void received(quint8 byte) { record(TraceEvent::Kind::Received, byte); }
    void unsent(quint8 byte) { record(TraceEvent::Kind::Unsent, byte); }
    void silence() { record(TraceEvent::Kind::Silence); }
    void opened(const QString &port, qint32 speed);
    void openFailed(const QString &port, const QString &reason);
    void closed() { record(TraceEvent::Kind::Closed); }
    void outcome(const QString &text) { record(TraceEvent::Kind::Outcome, 0, text); }

    // Thread-safe. Once it returns, the sink it replaced gets no more calls.
    void setSink(TraceSink *sink);
    // The same for a sink that has been given the events up to `sequence`
    // already: it first gets those kept after it, in order and under the
    // same lock as the new ones, so that it sees every event once. The
    // caller reads the many old events outside the lock; only the few that
    // came meanwhile are handed over here.
    void setSink(TraceSink *sink, quint64 sequence);
    // Thread-safe: the running operation has ended.
    void endStep();

    // The events after the given sequence number that are still kept, oldest first.
    QVector<TraceEvent> since(quint64 sequence) const;
    void clear();
    int capacity() const { return capacity_; }

private:
    void record(TraceEvent::Kind kind, quint8 byte = 0, const QString &text = {});
    QVector<TraceEvent> keptSince(quint64 sequence) const;  // with the lock held

    const int capacity_;
    mutable QMutex mutex_;
    std::vector<TraceEvent> ring_;  // grows to capacity, then wraps
    std::size_t oldest_ = 0;        // index of the oldest event once full
    quint64 next_ = 1;              // sequence number of the next event
    QElapsedTimer groupClock_;
    TraceSink *sink_ = nullptr;
};

}  // namespace trace
