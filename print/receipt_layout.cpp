#include "print/receipt_layout.h"

#include "print/line_commands.h"

#include <QStringDecoder>

#include <array>

namespace print {

namespace {

// Characters 8 to 11 of a fiscal-sign line longer than 11, counted from the
// "^" as 1, are where the device puts its sign.
constexpr int signFrom = devlink::standardModel.marks.signFrom;
constexpr int signLength = devlink::standardModel.marks.signLength;
constexpr int signAfter = devlink::standardModel.marks.signAfter;

// Code page 866 as the device's font has it, by byte.
const std::array<QChar, 256> &codePage866()
{
    static const std::array<QChar, 256> table = [] {
        std::array<QChar, 256> t{};
        QStringDecoder decoder("IBM866");
        Q_ASSERT(decoder.isValid());
        QByteArray all(256, '\0');
        for (int b = 0; b < 256; ++b)
            all[b] = char(b);
        const QString text = decoder.decode(all);
        Q_ASSERT(text.size() == 256);
        for (int b = 0; b < 256; ++b)
            t[std::size_t(b)] = text.at(b);
        return t;
    }();
    return table;
}

QVector<PaperCell> cellsOfLine(const MarkedLine &line)
{
    const QByteArray bytes = printableBytes(line.text);
    const bool wideForm = line.form == LineForm::Double || line.form == LineForm::Bold;
    const bool bold = line.form == LineForm::Bold;
    const bool withSign = line.form == LineForm::FiscalSign && bytes.size() > signAfter;

    QVector<PaperCell> cells;
    cells.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (withSign && i == signFrom) {
            cells.append(PaperCell{QChar(), true, false, true});
            i += signLength - 1;
            continue;
        }
        const char byte = bytes[i];
        cells.append(PaperCell{printedCharacter(quint8(byte)), wideForm && byte != ' ', bold, false});
    }
    return cells;
}

}  // namespace

int cellsOf(const PaperCell &cell)
{
    if (cell.sign)
        return signLength;
    return cell.wide ? 2 : 1;
}

QChar printedCharacter(quint8 windows1251Byte)
{
    return codePage866()[kodirowka3(windows1251Byte)];
}

QVector<PaperLine> receiptLayout(const QStringList &displayedLines, int paperCells)
{
    QVector<MarkedLine> lines;
    lines.reserve(displayedLines.size());
    for (const QString &line : displayedLines)
        lines << markedLine(line);
    return receiptLayout(lines, paperCells);
}

QVector<PaperLine> receiptLayout(const QVector<MarkedLine> &lines, int paperCells)
{
    Q_ASSERT(paperCells > 0);
    QVector<PaperLine> paper;
    for (int source = 0; source < lines.size(); ++source) {
        const MarkedLine &marked = lines[source];
        PaperLine current{marked.form, {}, source};
        int used = 0;
        for (const PaperCell &cell : cellsOfLine(marked)) {
            const int width = cellsOf(cell);
            // A double-width character or the sign is never split: it goes
            // whole to the next paper line. An item wider than the paper
            // still takes a line of its own rather than none.
            if (used > 0 && used + width > paperCells) {
                paper.append(current);
                current.cells.clear();
                used = 0;
            }
            current.cells.append(cell);
            used += width;
        }
        paper.append(current);  // an empty memo line feeds an empty paper line
    }
    return paper;
}

QString paperLineText(const PaperLine &line)
{
    QString text;
    for (const PaperCell &cell : line.cells) {
        if (cell.sign)
            text += QStringLiteral("[ФП]");
        else
            text += cell.ch;
    }
    return text;
}

}  // namespace print
