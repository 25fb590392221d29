#pragma once
// "Команда ФР…": the technician types a command byte and data in hex, sees
// the frame that will go out, and sends it through the window, which runs
// it on the device thread like every operation. The answer is shown as it
// came: its bytes, its code, whether its checksum held, how long it took.
// The commands sent are kept for Up and Down from run to run.

#include "app/command_history.h"
#include "link/manual_command.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace app {

class CommandWindow : public QDialog {
    Q_OBJECT
public:
    // The history is read from `historyFile` here and written back to it
    // with each command added.
    explicit CommandWindow(QWidget *parent = nullptr, const QString &historyFile = commandHistoryLocation());

    QLineEdit *CommandEdit;
    QLineEdit *DataEdit;
    QLabel *PasswordLabel;
    QLineEdit *FrameView;     // the request frame in hex, as it will go out
    QLabel *InputProblem;     // why the input cannot be sent
    QLabel *HistoryProblem;   // why the history is not kept, until it is again
    QPushButton *SendButton;
    QPushButton *RepeatButton;
    QPlainTextEdit *ResultView;

    const CommandHistory &history() const { return history_; }

signals:
    // A well-formed command to send; the window starts the operation.
    void sendRequested(const devlink::ManualCommand &command);

public slots:
    // The password box's text, read afresh for the frame shown.
    void setPasswordText(const QString &text);
    // Off while any device operation runs.
    void setSendingEnabled(bool enabled);
    void showExchange(const devlink::ManualExchange &exchange);
    void send();
    void repeatLast();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateFrame();
    void recall(const std::optional<CommandHistory::Entry> &entry);
    void keepHistory();

    QString password_;
    QString historyFile_;
    CommandHistory history_;
    bool sendingEnabled_ = true;
    // "Повторить последнюю" repeats a command of this run only: one from an
    // earlier run goes again only as the user recalls and sends it, seen.
    bool sentHere_ = false;
    bool complainOfEmpty_ = false;  // a send: an empty input is told why
};

}  // namespace app
