#include "print/paper_lines.h"

#include <QTextBoundaryFinder>

namespace print {

namespace {

// A blank as the memo lets it hang past a row's end; a no-break space is
// a character like any other.
bool isBlank(QChar c)
{
    return c.isSpace() && c.decompositionTag() != QChar::NoBreak;
}

// Where `count` characters from `from` end, a surrogate pair counting as
// the one character the device gets a byte for.
qsizetype afterCharacters(const QString &line, qsizetype from, int count)
{
    qsizetype at = from;
    for (int n = 0; n < count && at < line.size(); ++n)
        at += line[at].isHighSurrogate() && at + 1 < line.size() && line[at + 1].isLowSurrogate() ? 2 : 1;
    return at;
}

// The places after which a row may end, in order, the end of the line
// included: where Unicode line breaking allows a break, and after every run
// of blanks, as the memo breaks a row (Qt ends a word at a blank even where
// Unicode keeps "12 / 34" together).
QVector<qsizetype> breakOpportunities(const QString &line)
{
    QVector<qsizetype> places;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, line);
    const auto nextBlankEnd = [&line](qsizetype from) {
        qsizetype at = from;
        while (at < line.size() && !isBlank(line[at]))
            ++at;
        if (at == line.size())
            return at;
        while (at < line.size() && isBlank(line[at]))
            ++at;
        return at;
    };
    qsizetype blankEnd = nextBlankEnd(0);  // the next place after a run of blanks
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        if (!(finder.boundaryReasons() & QTextBoundaryFinder::BreakOpportunity))
            continue;
        while (blankEnd < at) {
            places << blankEnd;
            blankEnd = nextBlankEnd(blankEnd);
        }
        if (blankEnd == at)
            blankEnd = nextBlankEnd(blankEnd);
        places << at;
    }
    while (blankEnd < line.size()) {
        places << blankEnd;
        blankEnd = nextBlankEnd(blankEnd);
    }
    if (places.isEmpty() || places.last() != line.size())
        places << line.size();
    return places;
}

// One text line as the rows it takes, each no wider than `columns`.
QStringList rowsOf(const QString &line, int columns)
{
    QStringList rows;
    qsizetype start = 0;
    if (afterCharacters(line, 0, columns) == line.size())
        return {line};
    const QVector<qsizetype> places = breakOpportunities(line);
    qsizetype next = 0;  // the first place after the row's start
    while (true) {
        const qsizetype limit = afterCharacters(line, start, columns);
        if (limit == line.size()) {
            rows << line.mid(start);
            return rows;
        }
        // The last break whose row, its blanks left out, still fits.
        qsizetype breakAt = -1;
        qsizetype rowEnd = -1;
        while (next < places.size() && places[next] <= start)
            ++next;
        for (qsizetype p = next; p < places.size(); ++p) {
            const qsizetype place = places[p];
            qsizetype end = place;
            while (end > start && isBlank(line[end - 1]))
                --end;
            if (end > limit)
                break;
            breakAt = place;
            rowEnd = end;
        }
        if (breakAt < 0) {
            // A word wider than the paper: cut where the paper ends.
            breakAt = rowEnd = limit;
        }
        rows << line.mid(start, rowEnd - start);
        start = breakAt;
        if (start == line.size())
            return rows;  // only blanks were left, and they are not sent
    }
}

}  // namespace

QVector<MarkedLine> paperLines(const QString &text, int columns)
{
    Q_ASSERT(columns > 0);
    QVector<MarkedLine> result;
    if (text.isEmpty())
        return result;
    QString breaks = text;
    breaks.replace(QChar::LineSeparator, QLatin1Char('\n'));
    QStringList lines = breaks.split(QLatin1Char('\n'));
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    for (const QString &line : lines) {
        const QStringList rows = rowsOf(line, columns);
        const MarkedLine first = markedLine(rows.first());
        result << first;
        // The fiscal sign is printed once, on the first row.
        const LineForm further = first.form == LineForm::FiscalSign ? LineForm::Plain : first.form;
        for (qsizetype i = 1; i < rows.size(); ++i)
            result << MarkedLine{further, rows[i], true};
    }
    return result;
}

QString shownRow(const MarkedLine &line)
{
    if (!line.continued && line.form == LineForm::Bold)
        return QLatin1Char('!') + line.text;
    if (!line.continued && line.form == LineForm::Double)
        return QLatin1Char('?') + line.text;
    return line.text;
}

QStringList paperRows(const QString &text, int columns)
{
    QStringList rows;
    for (const MarkedLine &line : paperLines(text, columns))
        rows << shownRow(line);
    return rows;
}

}  // namespace print
