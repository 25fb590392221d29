// Frames as the log window's frame view and its copy show them as text.

#include "trace_reading/trace_frames.h"

#include <QDateTime>

namespace trace_reading {

using Direction = FrameRow::Direction;

QString directionText(FrameRow::Direction direction)
{
    switch (direction) {
    case Direction::Out: return QStringLiteral("→ ФР");
    case Direction::In: return QStringLiteral("← ФР");
    case Direction::None: return {};
    }
    return {};
}

QString rowTime(qint64 wallMs)
{
    return QDateTime::fromMSecsSinceEpoch(wallMs).toString(QStringLiteral("HH:mm:ss.zzz"));
}

// Three decimals keep every microsecond: 12345 gives "+12.345 мс".
QString rowSinceStep(qint64 sinceGroupUs)
{
    return QStringLiteral("+%1 мс").arg(double(sinceGroupUs) / 1000.0, 0, 'f', 3);
}

QString stepTime(qint64 wallMs)
{
    return QDateTime::fromMSecsSinceEpoch(wallMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// The title is empty for a step made from rows that came before any group. One bad row is enough
// to mark the whole step as failed.
QString frameStepText(const FrameStep &step)
{
    return QStringLiteral("==== %1  %2%3")
        .arg(stepTime(step.wallMs), step.title.isEmpty() ? QStringLiteral("(вне шага)") : step.title,
             step.failed() ? QStringLiteral("  [неудача]") : QString());
}

QString frameRowText(const FrameRow &row)
{
    // The padding lines up the columns: 14 places hold an offset up to "+999999.999 мс", and a
    // longer one pushes the rest of its row to the right instead of being cut.
    QString text = rowTime(row.wallMs) + QLatin1String("  ") + rowSinceStep(row.sinceGroupUs).rightJustified(14) +
                   QLatin1String("  ") + directionText(row.direction).leftJustified(4) + QLatin1String("  ");
    // A row without bytes, such as a silence or a port event, goes straight on to its meaning.
    if (!row.bytes.isEmpty())
        text += QString::fromLatin1(row.bytes.toHex(' ').toUpper()) + QLatin1String("  ");
    text += row.meaning;
    if (row.bad)
        text += QStringLiteral("  [!]");
    return text;
}

}  // namespace trace_reading
