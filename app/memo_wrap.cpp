#include "app/memo_wrap.h"

#include <QPlainTextEdit>
#include <QTextBlock>

namespace {

// A run of characters with no space to break at, as Qt's line breaking sees
// a space: a no-break space does not count.
bool holdsLongWord(const QTextDocument &document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.length() <= longWord)
            continue;
        int run = 0;
        for (const QChar c : block.text()) {
            if (c.isSpace() && c.decompositionTag() != QChar::NoBreak)
                run = 0;
            else if (++run > longWord)
                return true;
        }
    }
    return false;
}

void chooseWrap(QPlainTextEdit &memo)
{
    const QTextOption::WrapMode wanted = holdsLongWord(*memo.document())
                                             ? QTextOption::WrapAnywhere
                                             : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (memo.wordWrapMode() != wanted)
        memo.setWordWrapMode(wanted);
}

}  // namespace

void wrapWithinRows(QPlainTextEdit &memo)
{
    memo.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    chooseWrap(memo);
    // The document tells of a change before it lays the new text out, so a
    // long word never meets the slow layout.
    QObject::connect(memo.document(), &QTextDocument::contentsChange, &memo,
                     [&memo](int, int, int) { chooseWrap(memo); });
}
