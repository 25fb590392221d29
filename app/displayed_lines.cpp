/*
 * Both functions split the same sampleText of the memo, one keeping forms, the other plain rows.
 */
#include "app/displayed_lines.h"

#include "app/sample_text.h"
#include "print/paper_lines.h"

namespace app {

QVector<print::MarkedLine> memoPaperLines(const QPlainTextEdit &memo)
{
    return print::paperLines(sampleText(memo));
}

QStringList displayedLines(const QPlainTextEdit &memo)
{
    return print::paperRows(sampleText(memo));
}

}  // namespace app
