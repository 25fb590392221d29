/*
 * Fills an editable combo box with port names and holds its popup back until a fresh list arrives.
 * showPopup sets awaitingList_ and emits listWanted; setPorts rebuilds the items, puts the old
 * text back, and opens the popup if the flag was set. Whoever connects to listWanted has to answer
 * with setPorts, since the flag is cleared nowhere else and further popup requests are ignored
 * while it is set.
 */
#include "app/port_box.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QMetaMethod>
#include <QStyle>

namespace app {

PortBox::PortBox(QWidget *parent)
    : QComboBox(parent)
{
}

void PortBox::setPorts(const QList<port::PortChoice> &ports)
{
    // Kept before clear(), which empties the edit text too; the first addItem into an empty box
    // would then select that item.
    const QString text = currentText();
    {
        // The list changes under the text: no signal of it is the user's.
        const QSignalBlocker quiet(this);
        clear();
        for (const port::PortChoice &port : ports) {
            addItem(port.name);
            QString tip = port.details;
            if (!port.present) {
                tip = tip.isEmpty() ? absentNote() : tip + QLatin1Char('\n') + absentNote();
                setItemData(count() - 1, palette().color(QPalette::Disabled, QPalette::Text),
                            Qt::ForegroundRole);
            }
            if (!tip.isEmpty())
                setItemData(count() - 1, tip, Qt::ToolTipRole);
        }
        // The list as wide as its longest name, however narrow the box.
        int widest = 0;
        for (int i = 0; i < count(); ++i)
            widest = qMax(widest, view()->fontMetrics().horizontalAdvance(itemText(i)));
        view()->setMinimumWidth(widest + 4 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) + 24);
        const int index = findText(text);
        if (index >= 0)
            setCurrentIndex(index);
        else
            setEditText(text);
    }
    if (awaitingList_) {
        awaitingList_ = false;
        // The base class's popup, because this class's own would only ask for another list. A box
        // hidden or disabled meanwhile stays shut.
        if (isEnabled() && isVisible())
            QComboBox::showPopup();
    }
}

void PortBox::showPopup()
{
    if (!isSignalConnected(QMetaMethod::fromSignal(&PortBox::listWanted))) {
        QComboBox::showPopup();
        return;
    }
    if (awaitingList_)
        return;
    // Set before the signal: a directly connected slot may call setPorts inside the emit and must
    // find the flag up.
    awaitingList_ = true;
    emit listWanted();
}

QString PortBox::absentNote()
{
    return QStringLiteral("нет устройства");
}

void PortBox::showWholeNameWhereCut()
{
    const QString text = currentText();
    const QLineEdit *edit = lineEdit();
    const bool cut = edit && edit->fontMetrics().horizontalAdvance(text) > edit->contentsRect().width() - 4;
    setToolTip(cut ? text : QString());
}

}  // namespace app
