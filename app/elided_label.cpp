#include "app/elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace app {

ElidedLabel::ElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    // It takes the room it is given and never widens a fixed window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QRect ElidedLabel::textRect() const
{
    // As a framed label places its text: half an "x" in from the frame.
    const int inset = margin() + (indent() >= 0 ? indent() : fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2);
    return contentsRect().adjusted(inset, margin(), -inset, -margin());
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, textRect().width());
}

bool ElidedLabel::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && shownText() != text()) {
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);  // the sunken frame; the text is drawn here
    QPainter painter(this);
    style()->drawItemText(&painter, textRect(), int(alignment()), palette(), isEnabled(), shownText(),
                          foregroundRole());
}

}  // namespace app
