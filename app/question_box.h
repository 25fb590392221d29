#pragma once
// The window's questions: a box with buttons of the program's own words,
// one of them taken by Enter and one by Esc.

#include <QList>
#include <QMessageBox>
#include <QString>

class QWidget;

namespace app {

struct Answer {
    QString text;
    const char *objectName;  // for tests and screen readers' scripts
    QMessageBox::ButtonRole role;
};

struct Question {
    const char *objectName;
    QString text;
    QString informative;
    QList<Answer> answers;
    int enter = 0;   // the answer Enter gives
    int escape = 0;  // the answer Esc, the title bar's close or a box closed unanswered gives
    QMessageBox::Icon icon = QMessageBox::Warning;
};

// Asks and waits; the index of the answer given.
int ask(QWidget *parent, const Question &question);

}  // namespace app
