// The "Сервис" menu: the exchange trace, commands typed by hand, the log file.

#include "app/tform1.h"

#include "app/command_window.h"
#include "app/designed_widgets.h"
#include "app/trace_window.h"
#include "link/manual_command.h"
#include "status/queries.h"
#include "trace_reading/trace_file.h"

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>

namespace app {

using designed::setTextFileFilters;

// Builds the service menu and carries out its three entries: showing the exchange trace, sending a
// command typed by hand, and copying the trace to a file. The two windows are made on first use
// and then shown again. A manual command runs as a device operation, and its result returns to the
// window through a queued call. For the file, traceFile_ and traceFileTrace_ are set and cleared
// together, and a generation number tells a late failure of an earlier file from one of the
// present file.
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
    connect(TraceFileAction, &QAction::triggered, this, &TForm1::TraceFileActionClick);
}

// The window takes the trace of the session chosen at the time it is made; chooseSession deletes
// it so that the next call binds to the new one.
TraceWindow *TForm1::showTrace()
{
    if (!traceWindow_)
        traceWindow_ = new TraceWindow(current_->trace(), this);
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

// Connected to triggered, which setChecked does not emit, so correcting the check mark from code
// does not come back here.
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
    dialog.selectFile(QStringLiteral("журнал-обмена.txt"));
    // Qt has already checked the action by now. After a cancel or a failed open the mark is set
    // back to whether a log is really being written.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().value(0).isEmpty() ||
        !startTraceFile(dialog.selectedFiles().value(0)))
        TraceFileAction->setChecked(traceFile_ != nullptr);
}

// The earlier log is closed first, so if the new file fails to open, no log is running.
bool TForm1::startTraceFile(const QString &path)
{
    stopTraceFile();
    // If file 1 fails and file 2 is chosen before the message arrives, 1 no longer equals 2 and
    // the message is dropped.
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
        TraceFileAction->setChecked(false);
        showError(error);
        return false;
    }
    traceFile_ = std::move(file);
    // Remembered because current_ may change: the log stays with the registrar it was started for.
    traceFileTrace_ = &current_->trace();
    traceFileTrace_->setSink(traceFile_.get());
    TraceFileAction->setChecked(true);
    TraceFileAction->setToolTip(QStringLiteral("Журнал пишется в %1").arg(path));
    return true;
}

void TForm1::stopTraceFile()
{
    if (!traceFile_)
        return;
    // The trace holds a plain pointer to the file, so it is detached before the file is destroyed.
    traceFileTrace_->setSink(nullptr);
    traceFileTrace_ = nullptr;
    traceFile_.reset();  // writes what is left
    TraceFileAction->setChecked(false);
    TraceFileAction->setToolTip({});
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
