#pragma once
// The lines "Печать" sends for the receipt memo, by the paper's rule
// (print/paper_lines.h), the rule tarvelinctl prints a file by. The memo
// wraps its rows at the paper's width (app/paper_memo.h), so each row it
// shows is one of these lines.

#include "print/print_run.h"

#include <QStringList>
#include <QVector>

class QPlainTextEdit;

namespace app {

// The lines to send, with their forms.
QVector<print::MarkedLine> memoPaperLines(const QPlainTextEdit &memo);

// The same lines as the memo's rows show them, marks included.
QStringList displayedLines(const QPlainTextEdit &memo);

}  // namespace app
