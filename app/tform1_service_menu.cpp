// The "Сервис" menu: the exchange trace, commands typed by hand, the log file.

#include "app/tform1.h"

#include "app/command_window.h"
#include "app/designed_widgets.h"
#include "app/file_dialog_columns.h"
#include "app/question_box.h"
#include "app/trace_window.h"
#include "link/manual_command.h"
#include "port/system_names.h"
#include "status/queries.h"
#include "trace_reading/trace_file.h"
#include "trace_reading/trace_frames.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>

namespace app {

using designed::setTextFileFilters;

namespace {

// Whether a log file that starts now begins with what the log already
// holds, from `since` on. Enter writes it; Esc and a box closed without a
// button take only the new events, as the file did before it was asked.
// No button has a mnemonic: a box takes its letter without Alt.
bool askToWriteHeldLog(QWidget *parent, const QString &path, qint64 since)
{
    return ask(parent, {"HeldLog",
                        QStringLiteral("В журнале обмена уже есть записи, с %1. Записать их в файл «%2» перед новыми?")
                            .arg(trace_reading::stepTime(since), port::shownName(QFileInfo(path).fileName(), 60)),
                        QStringLiteral("«Только новые» — в файл пойдёт только то, что будет дальше."),
                        {{QStringLiteral("Записать"), "WriteHeldLog", QMessageBox::AcceptRole},
                         {QStringLiteral("Только новые"), "OnlyNewEvents", QMessageBox::RejectRole}},
                        0, 1, QMessageBox::Question}) == 0;
}

}  // namespace

void TForm1::buildServiceMenu()
{
    ServiceMenu = menuBar()->addMenu(QStringLiteral("&Сервис"));
    ServiceMenu->setObjectName(QStringLiteral("ServiceMenu"));
    TraceAction = ServiceMenu->addAction(QStringLiteral("&Журнал обмена"));
    TraceAction->setObjectName(QStringLiteral("TraceAction"));
    connect(TraceAction, &QAction::triggered, this, &TForm1::showTrace);
    CommandAction = ServiceMenu->addAction(QStringLiteral("&Команда ФР…"));
    CommandAction->setObjectName(QStringLiteral("CommandAction"));
    connect(CommandAction, &QAction::triggered, this, &TForm1::showCommandWindow);
    TraceFileAction = ServiceMenu->addAction(QStringLiteral("Журнал в &файл…"));
    TraceFileAction->setObjectName(QStringLiteral("TraceFileAction"));
    TraceFileAction->setCheckable(true);
    // The file's whole path is in the item's tooltip.
    ServiceMenu->setToolTipsVisible(true);
    connect(TraceFileAction, &QAction::triggered, this, &TForm1::TraceFileActionClick);
}

TraceWindow *TForm1::showTrace()
{
    if (!traceWindow_) {
        traceWindow_ = new TraceWindow(current_->trace(), this);
        showTraceFile();
    }
    traceWindow_->show();
    traceWindow_->raise();
    return traceWindow_;
}

CommandWindow *TForm1::showCommandWindow()
{
    if (!commandWindow_) {
        commandWindow_ = new CommandWindow(this);
        // The window starts with the password and busy state of this moment; the connection below
        // passes on later edits of the password.
        commandWindow_->setPasswordText(Edit33->text());
        commandWindow_->setSendingEnabled(!operationRunning());
        connect(Edit33, &QLineEdit::textChanged, commandWindow_, &CommandWindow::setPasswordText);
        connect(commandWindow_, &CommandWindow::sendRequested, this, &TForm1::sendManualCommand);
    }
    commandWindow_->show();
    commandWindow_->raise();
    commandWindow_->activateWindow();
    return commandWindow_;
}

void TForm1::sendManualCommand(const devlink::ManualCommand &command)
{
    // The port is used as the operator left it: a closed one stays closed.
    start([this, command](devlink::DeviceLink &link) {
        const devlink::ManualExchange exchange = devlink::sendManualCommand(link, command, status::modeLine);
        // The exchange is copied and shown on the window's thread, where the pointer is checked at
        // the time of the call.
        QMetaObject::invokeMethod(this, [this, exchange] {
            if (commandWindow_)
                commandWindow_->showExchange(exchange);
        }, Qt::QueuedConnection);
    }, true);
}

void TForm1::TraceFileActionClick(bool checked)
{
    if (!checked) {
        stopTraceFile();
        return;
    }
    QFileDialog dialog(this, QStringLiteral("Журнал в файл"));
    dialog.setObjectName(QStringLiteral("TraceFileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The log is appended: an existing file keeps what it holds.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    setTextFileFilters(dialog);
    showFileColumnsInRussian(dialog);
    dialog.selectFile(QStringLiteral("журнал-обмена.txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().value(0).isEmpty() ||
        !startTraceFile(dialog.selectedFiles().value(0), HeldLog::Ask))
        showTraceFile();
}

bool TForm1::startTraceFile(const QString &path, HeldLog held)
{
    stopTraceFile();
    const int generation = ++traceFileGeneration_;
    auto file = std::make_unique<trace_reading::TraceFile>([this, generation](const QString &message) {
        // On the device thread, inside the trace: only hand it on.
        QMetaObject::invokeMethod(this, [this, generation, message] {
            // A file chosen since then is not the one that failed.
            if (generation == traceFileGeneration_)
                traceFileFailed(message);
        }, Qt::QueuedConnection);
    });
    QString error;
    if (!file->open(path, &error)) {
        showTraceFile();
        showError(error);
        return false;
    }
    trace::Trace &trace = current_->trace();
    if (held == HeldLog::Ask) {
        const QVector<trace::TraceEvent> kept = trace.since(0);
        held = kept.isEmpty() || !askToWriteHeldLog(this, path, kept.first().wallMs) ? HeldLog::Skipped
                                                                                    : HeldLog::Written;
        // Closing for a signal or a logout answers the box as Esc: then
        // nothing is started.
        if (unattended_ || closed_)
            return false;
    }
    // Read now, after the question: the events that came while it was up
    // are held ones too.
    quint64 written = 0;
    if (held == HeldLog::Written) {
        const QVector<trace::TraceEvent> kept = trace.since(0);
        file->appendHeld(kept);
        written = kept.isEmpty() ? 0 : kept.last().sequence;
    }
    traceFile_ = std::move(file);
    traceFileTrace_ = &trace;
    if (written)
        traceFileTrace_->setSink(traceFile_.get(), written);
    else
        traceFileTrace_->setSink(traceFile_.get());
    showTraceFile();
    return true;
}

void TForm1::stopTraceFile()
{
    if (!traceFile_)
        return;
    traceFileTrace_->setSink(nullptr);
    traceFileTrace_ = nullptr;
    traceFile_.reset();  // writes what is left
    showTraceFile();
}

void TForm1::showTraceFile()
{
    const QString path = traceFilePath();
    TraceFileAction->setChecked(!path.isEmpty());
    if (path.isEmpty()) {
        TraceFileAction->setText(QStringLiteral("Журнал в &файл…"));
        TraceFileAction->setToolTip({});
    } else {
        // The name alone keeps the menu narrow; the tooltip has the path.
        QString name = port::shownName(QFileInfo(path).fileName(), 60);
        name.replace(QLatin1Char('&'), QLatin1String("&&"));
        TraceFileAction->setText(QStringLiteral("Журнал в &файл: %1").arg(name));
        TraceFileAction->setToolTip(
            QStringLiteral("Журнал пишется в %1").arg(port::shownName(QDir::toNativeSeparators(path))));
    }
    // The window shows the chosen registrar's log: it says so only when
    // that is the one written.
    if (traceWindow_)
        traceWindow_->setLogFile(traceFileTrace_ == &current_->trace() ? path : QString());
}

QString TForm1::traceFilePath() const
{
    return traceFile_ ? traceFile_->path() : QString();
}

// Stopping comes first, so the log is detached and the action unchecked before the message is
// shown. Once closed_ is set, the failure passes without a message.
void TForm1::traceFileFailed(const QString &message)
{
    stopTraceFile();
    if (!closed_)
        showError(message);
}

}  // namespace app
