#pragma once
// The one rule by which a receipt sample's text becomes the lines sent to
// the device, whichever front prints it: the window shows these lines as
// the rows of its memo, and tarvelinctl sends the same ones for a file.
//
// - A line break ("\n", or the line separator U+2028 that Shift+Enter types
//   in the memo) ends a line; a text that ends with one has no empty line
//   after it. An empty text has no lines.
// - A TAB goes out as the blanks that reach the next tab stop, one every 8
//   columns, as the memo shows it; the byte 0x09 would make the device
//   print the next character double width. Stops count from the start of
//   the row the TAB stands in, as the memo counts them: the text line's
//   start for its first row, mark included, a further row's own start for
//   that row. So the row's width below counts a TAB as those blanks.
// - No line sent is wider than the paper's 42 characters. A longer text
//   line goes out as several, broken where the memo breaks a row: at the
//   last place within 42 characters where Unicode line breaking allows a
//   break (after blanks, after a hyphen between words), or, for a word
//   longer than the paper, after the 42nd character. A mark ("!", "?",
//   "^") stands in the row and counts in its 42.
// - The blanks at which a line is broken are not sent: they would end one
//   paper line with nothing and start the next further right. So "abc"
//   followed by 100 blanks is the one line "abc". A line that fits is sent
//   as it is, its trailing blanks included.
// - Each further line of a broken "!" or "?" line keeps the mark: it is
//   bold or double width like the first, the mark not repeated in the text.
//   A broken plain line goes on plain, whatever its next part begins with.
//   A broken "^" line goes on plain: the device puts its fiscal sign in
//   place of characters 8 to 11 of the line, and a second fiscal line
//   would lose four of its characters to a second sign.
// - Double width: in a "!" or "?" line every character but the blank goes
//   out double width, so the paper holds 21 of them a line. A row of such
//   a line with more is one line sent, and the device carries what does not
//   fit over onto a further paper line by itself; the window's preview
//   shows it so. Breaking such lines at 21 would make the memo's rows and
//   the printed lines differ, the memo showing every character one column
//   wide.

#include "link/device_model.h"

#include "print/print_run.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace print {

// Characters in a line of paper, and in a row of the receipt memo.
constexpr int paperColumns = devlink::standardModel.paperColumns;
// Columns from one tab stop to the next, on paper and in the memo.
constexpr int tabColumns = 8;

// The lines to send for a sample's text, in order, with their forms.
QVector<MarkedLine> paperLines(const QString &text, int columns = paperColumns);

// How a line shows in its row of the memo: the first line of a marked
// text line with its "!" or "?", every other as it is sent.
QString shownRow(const MarkedLine &line);

// The rows of the memo for a sample's text: shownRow of each paper line.
QStringList paperRows(const QString &text, int columns = paperColumns);

}  // namespace print
