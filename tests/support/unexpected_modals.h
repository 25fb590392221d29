#pragma once
// Window tests where no question may come up: every modal window that
// appears is noted and closed, so that one nobody should have been asked
// fails the test instead of hanging it.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

// Every window that comes up modal after it is made is noted and closed,
// and so is one open already that lingers for long: a question nobody
// should be asked must not hang the test.
class UnexpectedModals {
public:
    QStringList seen;
    UnexpectedModals() : before_(QApplication::activeModalWidget()) { since_.start(); poll(); }

private:
    void poll()
    {
        QTimer::singleShot(10, &guard_, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            const bool lingering = modal && modal == before_ && since_.elapsed() > 20'000;
            if (lingering)
                seen << QStringLiteral("still open:");
            if (modal && (modal != before_ || lingering)) {
                const auto *box = qobject_cast<QMessageBox *>(modal);
                seen << QString(modal->metaObject()->className()) + " " + modal->objectName() +
                            (box ? " " + box->text() : QString());
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
            poll();
        });
    }
    QPointer<QWidget> before_;
    QElapsedTimer since_;
    QObject guard_;
};
