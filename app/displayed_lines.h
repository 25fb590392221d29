#pragma once

#include <QStringList>

class QPlainTextEdit;

// The lines of a memo as it shows them: a text line wider than the memo is
// several lines, wrapped where the memo wraps it, and a line separator
// (U+2028, which Shift+Enter types) ends a line as a line break does, not
// being part of it. A text that ends with a line break or separator has no
// empty line after it. The memo must be on screen, as it is beside the print
// button: a hidden one has no width to wrap at.
QStringList displayedLines(const QPlainTextEdit &memo);
