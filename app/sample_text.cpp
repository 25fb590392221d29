/*
 * Joins the memo's blocks with "\n" and then turns line separators inside them into "\n" too; an
 * empty memo gives an empty string.
 */
#include "app/sample_text.h"

#include <QPlainTextEdit>
#include <QTextBlock>

namespace app {

QString sampleText(const QPlainTextEdit &memo)
{
    QStringList paragraphs;
    for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next())
        paragraphs << block.text();
    QString text = paragraphs.join(QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

}  // namespace app
