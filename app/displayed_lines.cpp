#include "app/displayed_lines.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

QStringList displayedLines(const QPlainTextEdit &memo)
{
    QStringList lines;
    const QTextDocument *document = memo.document();
    if (document->isEmpty())
        return lines;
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
                shown << part;
            }
        }
        if (last && text.endsWith(QChar::LineSeparator) && shown.size() > 1 && shown.last().isEmpty())
            shown.removeLast();
        lines << shown;
    }
    return lines;
}
