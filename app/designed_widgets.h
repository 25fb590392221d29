#pragma once
// The window's controls made as they were designed: by name, at a place
// and size in pixels, in the faces nearest the designed ones.

#include <QComboBox>
#include <QFont>
#include <QString>
#include <QStringList>

class QFileDialog;
class QLabel;
class QPushButton;
class QWidget;

namespace app {

namespace designed {

// The nearest faces on a Linux desktop to the ones the window was drawn
// with; sizes in pixels, as designed.
QFont face(const QStringList &families, int pixelSize);

// Puts a text into a box as a choice from its list where it is one.
// Programmatic: raises no change event.
void setBoxText(QComboBox *box, const QString &text);

template <typename W>
W *place(W *widget, const char *name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel *label(QWidget *page, const char *name, const QString &text, int left, int top, int width,
              int height);

// `text` carries its mnemonic ("&Печать"): the button shows it underlined
// and Alt with the letter presses it.
QPushButton *button(QWidget *page, const char *name, const QString &text, int left, int top,
                    int width, int height);

template <typename Box = QComboBox>
Box *comboBox(QWidget *page, const char *name, const QStringList &items, const QString &text,
              int left, int top, int width, int height)
{
    auto *box = place(new Box(page), name, left, top, width, height);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items);
    box->setCurrentText(text);
    return box;
}

// The filters of every text file dialog of the window.
void setTextFileFilters(QFileDialog &dialog);

}  // namespace designed

}  // namespace app
