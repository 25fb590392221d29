/*
 * Turns a Question into a message box, waits in its own event loop until the box closes, and gives
 * back the answer's index in question.answers.
 */
#include "app/question_box.h"

#include <QApplication>
#include <QPushButton>

namespace app {

int ask(QWidget *parent, const Question &question)
{
    QMessageBox box(question.icon, QApplication::applicationName(), question.text, QMessageBox::NoButton, parent);
    box.setObjectName(QLatin1String(question.objectName));
    box.setInformativeText(question.informative);
    QList<QPushButton *> buttons;
    for (const Answer &answer : question.answers) {
        buttons << box.addButton(answer.text, answer.role);
        buttons.last()->setObjectName(QLatin1String(answer.objectName));
    }
    box.setDefaultButton(buttons.value(question.enter));
    box.setEscapeButton(buttons.value(question.escape));
    box.exec();
    // The list keeps the order of question.answers, however the box arranges its buttons by role.
    // A box closed without a click gives a null button, so indexOf returns -1 and the escape
    // answer stands.
    const qsizetype given = buttons.indexOf(qobject_cast<QPushButton *>(box.clickedButton()));
    return given < 0 ? question.escape : int(given);
}

}  // namespace app
