#pragma once
// What the paper shows for a receipt sample, worked out from the lines alone
// so the operator can look at a receipt before anything reaches the device.

#include "print/paper_lines.h"
#include "print/print_run.h"

#include <QChar>
#include <QStringList>
#include <QVector>

namespace print {

constexpr int paperCellsPerLine = paperColumns;

// One printed item: a character, or the fiscal-memory sign.
struct PaperCell {
    QChar ch;           // as the device's code page shows it; none for the sign
    bool wide = false;  // double width: two cells
    bool bold = false;
    bool sign = false;  // the device's fiscal-memory sign: four cells

    friend bool operator==(const PaperCell &, const PaperCell &) = default;
};

// How many character cells of the paper the item takes.
int cellsOf(const PaperCell &cell);

// One line of paper. A memo line too wide for the paper goes on over
// several, each with the form and source line of the memo line.
struct PaperLine {
    LineForm form = LineForm::Plain;
    QVector<PaperCell> cells;
    int sourceLine = 0;  // index into the displayed lines

    friend bool operator==(const PaperLine &, const PaperLine &) = default;
};

// The character the device prints for a character of the sample: the
// sample goes out as Windows-1251, Russian letters moved to code page 866,
// and the device shows that code page. So a character with no Windows-1251
// form, and a control character, prints as "?" (see
// printableBytes), and the non-Russian characters of Windows-1251's
// upper half (Ё, ё, №, « and the like) print as what code page 866 has at
// their byte.
QChar printedCharacter(quint8 windows1251Byte);

// The paper for the lines the print run sends (print/paper_lines.h). A
// line wider than the paper, as a double-width one can be, goes on over
// further paper lines, as the device carries it over.
QVector<PaperLine> receiptLayout(const QVector<MarkedLine> &lines,
                                 int paperCells = paperCellsPerLine);
// The same for lines each marked by its own first character.
QVector<PaperLine> receiptLayout(const QStringList &displayedLines,
                                 int paperCells = paperCellsPerLine);

// The text of one paper line; the sign reads "[ФП]".
QString paperLineText(const PaperLine &line);

}  // namespace print
