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

bool isTab(QChar c)
{
    return c == QLatin1Char('\t');
}

bool pairAt(const QString &line, qsizetype at)
{
    return line[at].isHighSurrogate() && at + 1 < line.size() && line[at + 1].isLowSurrogate();
}

// Where a row that starts at `from` ends when it may take `columns`
// columns: a character takes one, a surrogate pair too (the device gets one
// byte for it), a TAB those to the next tab stop from the row's start.
qsizetype rowLimit(const QString &line, qsizetype from, int columns)
{
    qsizetype at = from;
    int used = 0;
    while (at < line.size()) {
        const int width = isTab(line[at]) ? tabColumns - used % tabColumns : 1;
        if (used + width > columns)
            break;
        used += width;
        at += pairAt(line, at) ? 2 : 1;
    }
    return at;
}

// A row as it is sent: each TAB as the blanks to the next tab stop.
QString expandTabs(const QString &line, qsizetype from, qsizetype to)
{
    QString row;
    row.reserve(to - from);
    int column = 0;
    for (qsizetype at = from; at < to; ++at) {
        if (isTab(line[at])) {
            const int blanks = tabColumns - column % tabColumns;
            row += QString(blanks, QLatin1Char(' '));
            column += blanks;
            continue;
        }
        row += line[at];
        if (!pairAt(line, at))
            ++column;  // a pair counts once, at its second half
    }
    return row;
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
    if (rowLimit(line, 0, columns) == line.size())
        return {expandTabs(line, 0, line.size())};
    const QVector<qsizetype> places = breakOpportunities(line);
    qsizetype next = 0;  // the first place after the row's start
    while (true) {
        const qsizetype limit = rowLimit(line, start, columns);
        if (limit == line.size()) {
            rows << expandTabs(line, start, line.size());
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
        rows << expandTabs(line, start, rowEnd);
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
