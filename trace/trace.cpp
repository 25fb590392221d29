/*
 * Stamps each event with a sequence number, wall time and microseconds since the last group began,
 * then stores it in a ring that overwrites its oldest entry once full. Every recording call ends
 * in record(), which also passes the event to the sink. One mutex guards ring, counter, clock and
 * sink, so a sink sees events in sequence order.
 */
#include "trace/trace.h"

#include <QDateTime>

namespace trace {

// At least one slot, since record() would otherwise index an empty ring and divide by zero.
Trace::Trace(int capacity) : capacity_(qMax(1, capacity))
{
    groupClock_.start();
}

void Trace::record(TraceEvent::Kind kind, quint8 byte, const QString &text)
{
    const qint64 wall = QDateTime::currentMSecsSinceEpoch();
    QMutexLocker lock(&mutex_);
    if (kind == TraceEvent::Kind::Group)
        groupClock_.restart();
    TraceEvent event{kind, next_, groupClock_.nsecsElapsed() / 1000, wall, byte, text};
    if (sink_)
        sink_->append(event);
    if (ring_.size() < std::size_t(capacity_)) {
        ring_.push_back(std::move(event));
    } else {
        ring_[oldest_] = std::move(event);
        oldest_ = (oldest_ + 1) % ring_.size();
    }
    ++next_;
}

void Trace::setSink(TraceSink *sink)
{
    QMutexLocker lock(&mutex_);
    sink_ = sink;
}

void Trace::setSink(TraceSink *sink, quint64 sequence)
{
    QMutexLocker lock(&mutex_);
    if (sink)
        for (const TraceEvent &event : keptSince(sequence))
            sink->append(event);
    sink_ = sink;
}

void Trace::endStep()
{
    QMutexLocker lock(&mutex_);
    if (sink_)
        sink_->endStep();
}

void Trace::group(const QString &title)
{
    record(TraceEvent::Kind::Group, 0, title);
}

void Trace::opened(const QString &port, qint32 speed)
{
    record(TraceEvent::Kind::Opened, 0, QStringLiteral("%1, %2").arg(port).arg(speed));
}

void Trace::openFailed(const QString &port, const QString &reason)
{
    record(TraceEvent::Kind::OpenFailed, 0, QStringLiteral("%1: %2").arg(port, reason));
}

QVector<TraceEvent> Trace::since(quint64 sequence) const
{
    QMutexLocker lock(&mutex_);
    return keptSince(sequence);
}

QVector<TraceEvent> Trace::keptSince(quint64 sequence) const
{
    QVector<TraceEvent> events;
    if (ring_.empty())
        return events;
    const quint64 oldest = ring_[oldest_].sequence;
    const quint64 from = qMax(sequence + 1, oldest);
    events.reserve(qsizetype(next_ - qMin(from, next_)));
    // Kept sequence numbers are consecutive, so distance from the oldest gives the slot: with
    // capacity 3 after five events the ring holds 4, 5, 3 and oldest_ is 2, so event 5 is at (2 +
    // 2) % 3 = 1.
    for (quint64 s = from; s < next_; ++s)
        events.append(ring_[(oldest_ + std::size_t(s - oldest)) % ring_.size()]);
    return events;
}

void Trace::clear()
{
    QMutexLocker lock(&mutex_);
    // Sequence numbers go on, so a reader never mistakes new events for old.
    ring_.clear();
    // The ring fills from slot 0 again, so a leftover index would point past its end.
    oldest_ = 0;
}

}  // namespace trace
