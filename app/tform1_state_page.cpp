// The state page: the device's state and its state code.

#include "app/tform1.h"

#include "app/designed_widgets.h"
#include "status/queries.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace app {

using designed::button;
using designed::face;
using designed::place;

void TForm1::buildStatePage()
{
    TabSheet4 = new QWidget;
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    PageControl1->addTab(TabSheet4, QStringLiteral("Запрос состояния"));
    QWidget *page = TabSheet4;

    Memo1 = place(new QPlainTextEdit(page), "Memo1", 24, 24, 313, 353);
    Memo1->setFont(face({QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")}, 15));
    // What the device said, to read and copy, never to type over: an edit
    // would pass for an answer.
    Memo1->setReadOnly(true);
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Tab stays in the memo, never a step to a button (see the print page).
    Memo1->setTabChangesFocus(false);
    Memo1->installEventFilter(this);
    Memo1->setPlainText(QStringLiteral("\n\n\n"));  // four empty lines
    Button15 = button(page, "Button15", QStringLiteral("Сос&тояние ФР"), 392, 136, 145, 25);
    Button2 = button(page, "Button2", QStringLiteral("&Запрос кода состояния"), 392, 184, 145, 25);

    // Grown, the memo takes the room and the buttons stay beside it.
    anchors_.add(Memo1, Anchors::Grows);
    anchors_.add(Button15, Anchors::MovesRight);
    anchors_.add(Button2, Anchors::MovesRight);

    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button15, &QPushButton::clicked, this, &TForm1::Button15Click);
    // The designed cycle Button2, Memo1, Button15, begun at the memo: what
    // comes before it, Shift+Tab's way out, is the page tabs, not a button.
    setTabOrder(Memo1, Button15);
    setTabOrder(Button15, Button2);
}

void TForm1::Button2Click()
{
    start(status::stateCodeQuery, true);
}

void TForm1::Button15Click()
{
    RegistrarSession *session = current_;
    start([session](devlink::DeviceLink &link) { learnState(link, session); }, true);
}

}  // namespace app
