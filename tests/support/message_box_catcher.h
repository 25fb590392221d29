#pragma once
// Closes the message boxes a window test makes appear and keeps what they
// said.

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

class MessageBoxCatcher {
public:
    QStringList texts;

    // Catches every box from now on, as long as the catcher lives.
    MessageBoxCatcher() { QTimer::singleShot(0, &guard_, [this] { poll(); }); }

private:
    void poll()
    {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            texts << box->text();
            box->accept();
        }
        QTimer::singleShot(10, &guard_, [this] { poll(); });
    }
    QObject guard_;  // ends the polling with the catcher
};
