#pragma once
// Window tests that go through modal dialogs: a script answers each one as
// it comes up, as a user would.

#include <QtTest>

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
        name->setText(path);  // as typed by the user
        QMetaObject::invokeMethod(dialog, "accept");
    };
}
