#include "print/file_lines.h"

namespace print {

namespace {

// The parts of one line, none longer than `width`.
QStringList brokenAtWidth(const QString &line, int width)
{
    QStringList parts;
    QStringView rest(line);
    while (rest.size() > width) {
        const QStringView room = rest.first(width);
        const qsizetype space = room.lastIndexOf(QLatin1Char(' '));
        // A space in first place would leave an empty part before it.
        qsizetype cut = space > 0 ? space + 1 : width;
        // A character outside the BMP stays whole (it prints as one "?").
        if (rest[cut - 1].isHighSurrogate() && cut > 1)
            --cut;
        parts << rest.first(cut).toString();
        rest = rest.sliced(cut);
    }
    parts << rest.toString();
    return parts;
}

}  // namespace

QStringList printLines(const QString &text, int width)
{
    if (text.isEmpty())
        return {};
    QString breaks = text;
    breaks.replace(QChar::LineSeparator, QLatin1Char('\n'));
    QStringList lines = breaks.split(QLatin1Char('\n'));
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    QStringList result;
    for (const QString &line : lines)
        result << brokenAtWidth(line, width);
    return result;
}

}  // namespace print
