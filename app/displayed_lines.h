#pragma once

#include <QStringList>

class QPlainTextEdit;

// The lines of a memo as it shows them: a text line wider than the memo is
// several lines, wrapped where the memo wraps it. A text that ends with a
// line break has no empty line after that break. The memo must be on screen,
// as it is beside the print button: a hidden one has no width to wrap at.
QStringList displayedLines(const QPlainTextEdit &memo);
