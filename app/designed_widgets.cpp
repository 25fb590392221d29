#include "app/designed_widgets.h"

#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

namespace app {

namespace designed {

QFont face(const QStringList &families, int pixelSize)
{
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    return font;
}

void setBoxText(QComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    if (index >= 0)
        box->setCurrentIndex(index);
    else
        box->setEditText(text);
}

QLabel *label(QWidget *page, const char *name, const QString &text, int left, int top, int width,
              int height)
{
    auto *l = place(new QLabel(text, page), name, left, top, width, height);
    // Labels size themselves to their text, as the designed ones did.
    l->adjustSize();
    return l;
}

QPushButton *button(QWidget *page, const char *name, const QString &text, int left, int top,
                    int width, int height)
{
    auto *b = place(new QPushButton(text, page), name, left, top, width, height);
    // Enter on a focused button presses it, as Space does (outside a dialog
    // Qt's buttons take only Space).
    b->setAutoDefault(true);
    return b;
}

void setTextFileFilters(QFileDialog &dialog)
{
    // The dialog matches the names in a filter's last brackets and, with
    // HideNameFilterDetails, shows the text before them. So the user sees
    // "Любой файл (*.*)" while the dialog lists every file, also one whose
    // name has no dot (README), which "*.*" would leave out.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters({QStringLiteral("Текстовый (*.txt) (*.txt)"),
                           QStringLiteral("Любой файл (*.*) (*)")});
    dialog.selectNameFilter(dialog.nameFilters().constFirst());
}

}  // namespace designed

}  // namespace app
