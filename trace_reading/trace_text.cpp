/*
 * Turns trace events into text, one line per event plus a date line where the day changes. Events
 * pass through the reader first, which holds some back until it knows what their bytes stand as,
 * so add() may return nothing and a later call several lines. finish() has to follow the last
 * event, or those still held are never written. The last date is kept between calls, so one object
 * serves one continuous log.
 */
#include "trace_reading/trace_text.h"

#include "link/hex_text.h"

#include <QDateTime>

namespace trace_reading {

namespace {

QString byteText(quint8 byte, const QString &name)
{
    return name.isEmpty() ? devlink::hexByte(byte) : devlink::hexByte(byte) + QLatin1Char(' ') + name;
}

}  // namespace

QString TraceText::dateLine(const QDate &date)
{
    return QStringLiteral("---- ") + date.toString(Qt::ISODate);
}

QString TraceText::line(const trace::TraceEvent &e, const QString &byteName)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(e.wallMs);
    const QString wall = when.toString(QStringLiteral("HH:mm:ss.zzz"));
    // Microseconds shown as milliseconds, padded to nine characters to keep the columns even:
    // 1234567 gives 1234.567 after one space. From 100 s on the field grows wider.
    const QString since = QStringLiteral("%1 мс").arg(double(e.sinceGroupUs) / 1000.0, 9, 'f', 3);
    const QString stamp = wall + QLatin1String("  ") + since + QLatin1String("  ");
    switch (e.kind) {
    case trace::TraceEvent::Kind::Group:
        return QStringLiteral("==== %1 %2  %3").arg(when.date().toString(Qt::ISODate), wall, e.text);
    case trace::TraceEvent::Kind::Sent:
        return stamp + QLatin1String("-> ") + byteText(e.byte, byteName);
    case trace::TraceEvent::Kind::Received:
        return stamp + QLatin1String("<- ") + byteText(e.byte, byteName);
    case trace::TraceEvent::Kind::Unsent:
        return stamp + QLatin1String("-x ") + byteText(e.byte, byteName) + QStringLiteral("  не отправлен");
    case trace::TraceEvent::Kind::Silence:
        return stamp + QStringLiteral("<- (нет байта)");
    case trace::TraceEvent::Kind::Opened:
        return stamp + QStringLiteral("порт открыт: ") + e.text;
    case trace::TraceEvent::Kind::OpenFailed:
        return stamp + QStringLiteral("порт не открыт: ") + e.text;
    case trace::TraceEvent::Kind::Closed:
        return stamp + QStringLiteral("порт закрыт");
    case trace::TraceEvent::Kind::Outcome:
        return stamp + QStringLiteral("=> ") + e.text;
    }
    return {};
}

QStringList TraceText::lines(const QVector<ReadEvent> &read)
{
    QStringList out;
    out.reserve(read.size());
    for (const ReadEvent &r : read) {
        const QDate date = QDateTime::fromMSecsSinceEpoch(r.event.wallMs).date();
        // A step's heading says its date itself.
        if (date != date_ && r.event.kind != trace::TraceEvent::Kind::Group)
            out << dateLine(date);
        // Set for a heading too, so events after it on the same day get no date line. A new object
        // holds a null date, which differs from any real one, so a log that starts without a
        // heading starts with its date.
        date_ = date;
        out << line(r.event, r.controlName);
    }
    return out;
}

QStringList TraceText::add(const trace::TraceEvent &event)
{
    reader_.add(event);
    reader_.take();  // the rows are the frame view's: not needed here
    return lines(reader_.takeEvents());
}

QStringList TraceText::finish()
{
    reader_.finish();
    reader_.take();
    return lines(reader_.takeEvents());
}

QStringList TraceText::of(const QVector<trace::TraceEvent> &events)
{
    TraceText text;
    QStringList out;
    for (const trace::TraceEvent &e : events)
        out += text.add(e);
    out += text.finish();
    return out;
}

}  // namespace trace_reading
