#include "app/displayed_lines.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

namespace {

// What the memo shows of a laid-out line within its row. Text wraps at the
// row, but white space may hang past its end, unseen: a run of 100,000
// spaces lies on a few lines of thousands of characters each, and each
// would be printed as one long frame. Only white space beyond the row is
// left out. (The layout's own positions stop at the row's end inside such
// white space, so the characters are measured here.)
QString shownPart(QString part, qreal rowWidth, const QFontMetricsF &metrics)
{
    qsizetype visibleEnd = part.size();
    while (visibleEnd > 0 && part[visibleEnd - 1].isSpace())
        --visibleEnd;
    if (visibleEnd == part.size())
        return part;
    qreal x = metrics.horizontalAdvance(part.left(visibleEnd));
    qsizetype fits = visibleEnd;
    for (; fits < part.size(); ++fits) {
        x += metrics.horizontalAdvance(part[fits]);
        if (x > rowWidth)
            break;
    }
    part.truncate(fits);
    return part;
}

}  // namespace

QStringList displayedLines(const QPlainTextEdit &memo)
{
    QStringList lines;
    const QTextDocument *document = memo.document();
    if (document->isEmpty())
        return lines;
    const QFontMetricsF metrics(document->defaultFont());
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const bool last = !block.next().isValid();
        const QString text = block.text();
        if (last && text.isEmpty() && block != document->begin())
            break;
        // Asking for the block's size makes the memo lay it out, also when it
        // was never on screen.
        document->documentLayout()->blockBoundingRect(block);
        const QTextLayout *layout = block.layout();
        QStringList shown;
        if (!layout || layout->lineCount() == 0) {
            shown = text.split(QChar::LineSeparator);
        } else {
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                QString part = text.mid(line.textStart(), line.textLength());
                if (part.endsWith(QChar::LineSeparator))
                    part.chop(1);
                shown << shownPart(part, line.width(), metrics);
            }
        }
        if (last && text.endsWith(QChar::LineSeparator) && shown.size() > 1 && shown.last().isEmpty())
            shown.removeLast();
        lines << shown;
    }
    return lines;
}
