#pragma once

#include <QString>

class QPlainTextEdit;

namespace app {

// The memo's text as a sample file keeps it, lines separated by "\n": a line
// break wherever the memo shows one, at the end of a paragraph and at a line
// separator (U+2028, which Shift+Enter types), and every other character as
// it is. QPlainTextEdit::toPlainText would also make a no-break space, which
// Windows-1251 holds and the print run sends, a plain one.
QString sampleText(const QPlainTextEdit &memo);

}  // namespace app
