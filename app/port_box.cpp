#include "app/port_box.h"

#include <QMetaMethod>

PortBox::PortBox(QWidget *parent)
    : QComboBox(parent)
{
}

void PortBox::setPorts(const QList<devlink::PortChoice> &ports)
{
    const QString text = currentText();
    {
        // The list changes under the text: no signal of it is the user's.
        const QSignalBlocker quiet(this);
        clear();
        for (const devlink::PortChoice &port : ports) {
            addItem(port.name);
            if (!port.details.isEmpty())
                setItemData(count() - 1, port.details, Qt::ToolTipRole);
        }
        const int index = findText(text);
        if (index >= 0)
            setCurrentIndex(index);
        else
            setEditText(text);
    }
    if (awaitingList_) {
        awaitingList_ = false;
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
    awaitingList_ = true;
    emit listWanted();
}
