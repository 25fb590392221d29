#include "app/trace_window.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
constexpr int refreshMs = 100;
}

TraceWindow::TraceWindow(devlink::Trace &trace, QWidget *parent)
    : QDialog(parent), trace_(trace), view_(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("TraceWindow"));
    setWindowTitle(QStringLiteral("Журнал обмена"));
    resize(640, 480);

    view_->setObjectName(QStringLiteral("TraceView"));
    view_->setReadOnly(true);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(12);
    view_->setFont(mono);
    // The view keeps no more than the trace does.
    view_->setMaximumBlockCount(trace.capacity());

    auto *clear = new QPushButton(QStringLiteral("Очистить"), this);
    clear->setObjectName(QStringLiteral("TraceClear"));
    auto *save = new QPushButton(QStringLiteral("Сохранить…"), this);
    save->setObjectName(QStringLiteral("TraceSave"));
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    connect(clear, &QPushButton::clicked, this, &TraceWindow::clearTrace);
    connect(save, &QPushButton::clicked, this, &TraceWindow::save);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(clear);
    buttons->addWidget(save);
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(view_);
    layout->addLayout(buttons);

    timer_.setInterval(refreshMs);
    connect(&timer_, &QTimer::timeout, this, &TraceWindow::refresh);
}

void TraceWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    refresh();
    timer_.start();
}

void TraceWindow::hideEvent(QHideEvent *event)
{
    timer_.stop();
    QDialog::hideEvent(event);
}

void TraceWindow::refresh()
{
    const QVector<devlink::TraceEvent> events = trace_.since(shown_);
    if (events.isEmpty())
        return;
    QStringList lines;
    lines.reserve(events.size());
    for (const devlink::TraceEvent &e : events)
        lines << devlink::Trace::format(e);
    shown_ = events.last().sequence;

    QScrollBar *bar = view_->verticalScrollBar();
    const bool following = bar->value() == bar->maximum();
    view_->appendPlainText(lines.join(QLatin1Char('\n')));
    if (following)
        bar->setValue(bar->maximum());
}

void TraceWindow::clearTrace()
{
    trace_.clear();
    view_->clear();
}

bool TraceWindow::saveTo(const QString &path, QString *error) const
{
    QStringList lines;
    for (const devlink::TraceEvent &e : trace_.since(0))
        lines << devlink::Trace::format(e);
    QSaveFile file(path);
    const QByteArray bytes = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("Не удалось записать журнал в %1: %2").arg(path, file.errorString());
    return false;
}

void TraceWindow::save()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить журнал обмена"),
                                                      QStringLiteral("журнал-обмена.txt"),
                                                      QStringLiteral("Текстовый (*.txt)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!saveTo(path, &error))
        QMessageBox::critical(this, windowTitle(), error);
}
