#pragma once
// Window tests that go through modal dialogs: a script answers each one as
// it comes up, as a user would.

#include <QtTest>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

#include <functional>

// Answers the modal dialogs that come up, in order: each handler gets the
// dialog and closes it.
class ModalScript {
public:
    using Handler = std::function<void(QWidget *)>;
    explicit ModalScript(QList<Handler> handlers) : handlers_(std::move(handlers)) { poll(); }
    bool done() const { return handlers_.isEmpty(); }

private:
    void poll()
    {
        // The context object ends the polling with the script.
        QTimer::singleShot(10, &context_, [this] {
            if (handlers_.isEmpty())
                return;
            if (QWidget *modal = QApplication::activeModalWidget()) {
                if (modal != last_) {
                    last_ = modal;
                    handlers_.takeFirst()(modal);
                }
            }
            poll();
        });
    }
    QObject context_;
    QList<Handler> handlers_;
    QPointer<QWidget> last_;
};

struct SeenBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

inline ModalScript::Handler acceptBox(SeenBox &seen)
{
    return [&seen](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        seen = {box->windowTitle(), box->text(), box->icon()};
        box->accept();
    };
}

inline ModalScript::Handler chooseFile(const QString &path, QString *offered = nullptr)
{
    return [path, offered](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(dialog);
        QLineEdit *name = dialog->findChild<QLineEdit *>("fileNameEdit");
        if (offered)
            *offered = name->text();
        // Typing into the focused name box lets go of the file the dialog
        // offered; set from here, with the focus elsewhere, the dialog
        // would keep it selected, and a selection wins over the name typed.
        if (auto *list = dialog->findChild<QAbstractItemView *>("listView"))
            list->selectionModel()->clearSelection();
        name->setText(path);  // as typed by the user
        QMetaObject::invokeMethod(dialog, "accept");
    };
}

// Clicks the message box's button of that object name, keeping what the
// box said.
inline ModalScript::Handler clickButton(const QString &button, SeenBox *seen = nullptr)
{
    return [button, seen](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY2(box, qPrintable(w->metaObject()->className()));
        if (seen)
            *seen = {box->windowTitle(), box->text(), box->icon()};
        auto *clicked = box->findChild<QAbstractButton *>(button);
        if (!clicked) {
            box->reject();  // never left open; the check below fails the test
            QVERIFY2(clicked, qPrintable(box->objectName() + ": no " + button + " in «" + box->text() + "»"));
        }
        clicked->click();
    };
}

// Presses the key in the box, where its focus is, as a user at the keyboard
// would answer it.
inline ModalScript::Handler pressKey(Qt::Key key, SeenBox *seen = nullptr)
{
    return [key, seen](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY2(box, qPrintable(w->metaObject()->className()));
        if (seen)
            *seen = {box->windowTitle(), box->text(), box->icon()};
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, key);
        if (box->isVisible()) {
            box->reject();
            QFAIL("the key answered nothing");
        }
    };
}

// Cancels the file dialog.
inline ModalScript::Handler cancelDialog()
{
    return [](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(dialog);
        dialog->reject();
    };
}
