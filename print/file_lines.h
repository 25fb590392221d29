#pragma once
// The lines a print run takes from a sample's text where no memo shows it
// (tarvelinctl): the text's own lines, each no wider than the paper.

#include "print/receipt_layout.h"

#include <QString>
#include <QStringList>

namespace print {

// The text's lines as the memo counts them: a line break ("\n", or the line
// separator U+2028 that Shift+Enter types in the memo) ends a line, and a
// text that ends with one has no empty line after it. An empty text has
// no lines.
//
// A line longer than `width` characters goes out as several, as the memo
// shows a line wider than its row: each part breaks after the last space
// within its `width` characters, which stays at its end, or, where there
// is none, after the `width`th character. Every part is a line of its own,
// marked by its own first character, as in the window. No character is
// lost or added.
QStringList printLines(const QString &text, int width = paperCellsPerLine);

}  // namespace print
