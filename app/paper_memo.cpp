#include "app/paper_memo.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QTextBlock>

#include <cmath>

namespace app {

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

}  // namespace

PaperMemo::PaperMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    chooseWrap();
    // The document tells of a change before it lays the new text out, so a
    // long word never meets the slow layout.
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int, int) { chooseWrap(); });
    fitRowToPaper();
    fitTabStops();
}

qreal PaperMemo::rowWidth() const
{
    return QFontMetricsF(document()->defaultFont()).horizontalAdvance(QString(print::paperColumns, QLatin1Char('0')));
}

void PaperMemo::resizeEvent(QResizeEvent *event)
{
    fitRowToPaper();
    QPlainTextEdit::resizeEvent(event);
}

void PaperMemo::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        fitRowToPaper();
        fitTabStops();
    }
}

void PaperMemo::fitRowToPaper()
{
    // The memo wraps at its viewport's width less the document's margins:
    // the viewport is made just wide enough for the paper's columns, and not
    // one more.
    const int wanted = int(std::ceil(rowWidth())) + 2 * int(std::ceil(document()->documentMargin()));
    const int room = viewport()->width() + viewportMargins().right();
    const int spare = qMax(0, room - wanted);
    if (viewportMargins().right() != spare)
        setViewportMargins(0, 0, spare, 0);
}

void PaperMemo::fitTabStops()
{
    // Qt counts a row's tab stops from the row's start, as the paper's rule does.
    setTabStopDistance(QFontMetricsF(document()->defaultFont())
                           .horizontalAdvance(QString(print::tabColumns, QLatin1Char('0'))));
}

void PaperMemo::chooseWrap()
{
    const QTextOption::WrapMode wanted = holdsLongWord(*document())
                                             ? QTextOption::WrapAnywhere
                                             : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (wordWrapMode() != wanted)
        setWordWrapMode(wanted);
}

}  // namespace app
