#include "app/window_display.h"

#include "app/port_box.h"
#include "app/tform1.h"

#include <QLabel>
#include <QPlainTextEdit>

template <typename F>
void WindowDisplay::post(F &&f)
{
    // The form is the context: a call still queued when it is gone is dropped.
    QMetaObject::invokeMethod(&form_, std::forward<F>(f), Qt::QueuedConnection);
}

void WindowDisplay::setPanel0(const QString &text)
{
    post([this, text] { form_.StatusPanel0->setText(text); });
}

void WindowDisplay::setPanel1(const QString &text)
{
    post([this, text] { form_.StatusPanel1->setText(text); });
}

void WindowDisplay::setPanel2(const QString &text)
{
    post([this, text] { form_.showPanel2(text); });
}

void WindowDisplay::setPortProblem(const QString &text)
{
    post([this, text] { form_.showPortProblem(text); });
}

void WindowDisplay::showPorts(const QList<devlink::PortChoice> &ports)
{
    post([this, ports] { form_.ComboBox1->setPorts(ports); });
}

void WindowDisplay::showTrying(const QString &port, const QString &speed)
{
    post([this, port, speed] { form_.showTrying(port, speed); });
}

void WindowDisplay::showProgress(int done, int total)
{
    post([this, done, total] { form_.showProgress(done, total); });
}

void WindowDisplay::clearMemo1()
{
    post([this] { form_.Memo1->clear(); });
}

void WindowDisplay::setMemo1(const QStringList &lines)
{
    post([this, lines] { form_.Memo1->setPlainText(lines.join(QLatin1Char('\n'))); });
}

void WindowDisplay::setCaption(const QString &text)
{
    post([this, text] { form_.setWindowTitle(text); });
}

void WindowDisplay::setLastCode(const QString &code)
{
    post([this, code] { form_.Label67->setText(code); });
}

QString WindowDisplay::passwordText() const
{
    QMutexLocker lock(&passwordLock_);
    return password_;
}

void WindowDisplay::setPassword(const QString &text)
{
    QMutexLocker lock(&passwordLock_);
    password_ = text;
}
