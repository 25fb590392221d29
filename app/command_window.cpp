#include "app/command_window.h"

#include "link/hex_text.h"
#include "port/system_names.h"
#include "status/queries.h"

#include <QDateTime>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

namespace {

QFont monospace()
{
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(12);
    return mono;
}

}  // namespace

CommandWindow::CommandWindow(QWidget *parent, const QString &historyFile)
    : QDialog(parent),
      CommandEdit(new QLineEdit(this)),
      DataEdit(new QLineEdit(this)),
      PasswordLabel(new QLabel(this)),
      FrameView(new QLineEdit(this)),
      InputProblem(new QLabel(this)),
      HistoryProblem(new QLabel(this)),
      SendButton(new QPushButton(QStringLiteral("Отправить"), this)),
      RepeatButton(new QPushButton(QStringLiteral("Повторить последнюю"), this)),
      ResultView(new QPlainTextEdit(this)),
      historyFile_(historyFile)
{
    setObjectName(QStringLiteral("CommandWindow"));
    setWindowTitle(QStringLiteral("Команда ФР"));
    resize(600, 420);

    CommandEdit->setObjectName(QStringLiteral("CommandEdit"));
    DataEdit->setObjectName(QStringLiteral("DataEdit"));
    PasswordLabel->setObjectName(QStringLiteral("PasswordLabel"));
    FrameView->setObjectName(QStringLiteral("FrameView"));
    InputProblem->setObjectName(QStringLiteral("InputProblem"));
    HistoryProblem->setObjectName(QStringLiteral("HistoryProblem"));
    SendButton->setObjectName(QStringLiteral("SendButton"));
    RepeatButton->setObjectName(QStringLiteral("RepeatButton"));
    ResultView->setObjectName(QStringLiteral("ResultView"));

    for (QLineEdit *edit : {CommandEdit, DataEdit, FrameView})
        edit->setFont(monospace());
    CommandEdit->setPlaceholderText(QStringLiteral("например 45"));
    CommandEdit->setMaximumWidth(120);
    DataEdit->setPlaceholderText(QStringLiteral("байты в hex, например 01 02 0A; пусто — без данных"));
    CommandEdit->setToolTip(QStringLiteral("Байт команды, две шестнадцатеричные цифры. "
                                           "Вверх и вниз — команды, отправленные раньше."));
    DataEdit->setToolTip(CommandEdit->toolTip());
    FrameView->setReadOnly(true);
    FrameView->setToolTip(QStringLiteral("Кадр запроса: STX, 00, пароль, команда, данные, ETX, КС"));
    InputProblem->setWordWrap(true);
    // Room for the longest message, so that the buttons stay put as the
    // input turns good and bad while it is typed: a fixed height, which a
    // wrapped label's height for its width cannot change.
    InputProblem->setFixedHeight(2 * InputProblem->fontMetrics().lineSpacing() +
                                 2 * InputProblem->margin());
    InputProblem->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    InputProblem->setStyleSheet(QStringLiteral("color: #b00000"));
    // Said once, in the window, not in a box at each command sent.
    HistoryProblem->setWordWrap(true);
    HistoryProblem->setTextFormat(Qt::PlainText);
    HistoryProblem->hide();
    ResultView->setReadOnly(true);
    ResultView->setFont(monospace());
    ResultView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    ResultView->setTabChangesFocus(true);

    // Enter in the fields sends: the one thing this window is for. Repeat
    // and close take Enter only when they have the focus.
    SendButton->setDefault(true);
    RepeatButton->setAutoDefault(false);
    RepeatButton->setEnabled(false);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setAutoDefault(false);

    auto *commandLabel = new QLabel(QStringLiteral("&Команда:"), this);
    commandLabel->setBuddy(CommandEdit);
    auto *dataLabel = new QLabel(QStringLiteral("&Данные:"), this);
    dataLabel->setBuddy(DataEdit);
    auto *frameLabel = new QLabel(QStringLiteral("Кадр:"), this);
    frameLabel->setBuddy(FrameView);

    auto *form = new QFormLayout;
    form->addRow(commandLabel, CommandEdit);
    form->addRow(dataLabel, DataEdit);
    form->addRow(QStringLiteral("Пароль:"), PasswordLabel);
    form->addRow(frameLabel, FrameView);
    form->addRow(QString(), InputProblem);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(SendButton);
    buttons->addWidget(RepeatButton);
    buttons->addStretch();
    buttons->addWidget(close);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(ResultView, 1);
    layout->addWidget(HistoryProblem);

    for (const CommandHistory::Entry &entry : readCommandHistory(historyFile_))
        history_.add(entry);

    connect(CommandEdit, &QLineEdit::textChanged, this, &CommandWindow::updateFrame);
    connect(DataEdit, &QLineEdit::textChanged, this, &CommandWindow::updateFrame);
    connect(SendButton, &QPushButton::clicked, this, &CommandWindow::send);
    connect(RepeatButton, &QPushButton::clicked, this, &CommandWindow::repeatLast);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    CommandEdit->installEventFilter(this);
    DataEdit->installEventFilter(this);

    setTabOrder(CommandEdit, DataEdit);
    setTabOrder(DataEdit, SendButton);
    setTabOrder(SendButton, RepeatButton);
    setTabOrder(RepeatButton, close);
    setTabOrder(close, ResultView);
    CommandEdit->setFocus();
    updateFrame();
}

// The label shows just the byte the text comes down to, while the text itself is kept for building
// frames. A new password changes neither field, so the preview has to be refreshed here.
void CommandWindow::setPasswordText(const QString &text)
{
    password_ = text;
    const QString byte = devlink::hexByte(devlink::passwordByte(text));
    PasswordLabel->setText(QStringLiteral("%1 (поле «Пароль» на странице «Подключение ФР»)").arg(byte));
    updateFrame();
}

void CommandWindow::setSendingEnabled(bool enabled)
{
    sendingEnabled_ = enabled;
    SendButton->setEnabled(enabled);
    RepeatButton->setEnabled(enabled && sentHere_);
}

void CommandWindow::updateFrame()
{
    const devlink::ManualInput input = devlink::parseManualCommand(CommandEdit->text(), DataEdit->text());
    // The frame and the message exclude each other: whichever one is filled, the other is cleared,
    // so no old frame stays beside a new error.
    if (input.command) {
        FrameView->setText(devlink::spacedHex(devlink::manualFrame(password_, *input.command)));
        InputProblem->clear();
    } else {
        FrameView->clear();
        // Nothing typed yet is no mistake: the placeholders say what to type.
        const bool untouched = CommandEdit->text().trimmed().isEmpty() && DataEdit->text().trimmed().isEmpty();
        // Two blank fields show no message while the user types; when send() has raised
        // complainOfEmpty_, the same blank fields show the parser's error.
        InputProblem->setText(untouched && !complainOfEmpty_ ? QString() : input.error);
    }
}

void CommandWindow::send()
{
    if (!sendingEnabled_)
        return;
    const devlink::ManualInput input = devlink::parseManualCommand(CommandEdit->text(), DataEdit->text());
    // A send of nothing is told why.
    complainOfEmpty_ = true;
    updateFrame();
    complainOfEmpty_ = false;
    if (!input.command) {
        // The message stands under the fields; the cursor goes where the fault is.
        (input.error.startsWith(QStringLiteral("Данные")) ? DataEdit : CommandEdit)->setFocus();
        return;
    }
    if (history_.add(CommandHistory::of(*input.command)))
        keepHistory();
    sentHere_ = true;
    RepeatButton->setEnabled(sendingEnabled_);
    // The next command typed replaces the one sent, not appends to it.
    for (QLineEdit *edit : {CommandEdit, DataEdit})
        edit->selectAll();
    emit sendRequested(*input.command);
}

void CommandWindow::repeatLast()
{
    const std::optional<CommandHistory::Entry> last = history_.last();
    if (!last || !sendingEnabled_ || !sentHere_)
        return;
    CommandEdit->setText(last->command);
    DataEdit->setText(last->data);
    send();
}

void CommandWindow::keepHistory()
{
    const QString why = writeCommandHistory(historyFile_, history_.entries());
    if (!why.isEmpty())
        HistoryProblem->setText(QStringLiteral("История команд не сохраняется в файле %1: %2.")
                                    .arg(port::shownName(QDir::toNativeSeparators(historyFile_)), why));
    HistoryProblem->setVisible(!why.isEmpty());
}

void CommandWindow::recall(const std::optional<CommandHistory::Entry> &entry)
{
    // With no older or newer entry the fields stay as they are, instead of being blanked.
    if (!entry)
        return;
    // Each setText that changes a field refreshes the preview, so it may briefly pair the new
    // command with the old data; the second call settles it.
    CommandEdit->setText(entry->command);
    DataEdit->setText(entry->data);
}

bool CommandWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && (watched == CommandEdit || watched == DataEdit)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Arrows pressed with Shift, Ctrl or Alt are left to the field.
        if (key->key() == Qt::Key_Up && key->modifiers() == Qt::NoModifier) {
            // The current text is passed on each press, but older() keeps it just when leaving the
            // end. Edits made to a recalled entry are lost on the next step.
            recall(history_.older({CommandEdit->text(), DataEdit->text()}));
            // The key counts as handled even when the history had nothing to give, so the field
            // never acts on it.
            return true;
        }
        if (key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier) {
            recall(history_.newer());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CommandWindow::showExchange(const devlink::ManualExchange &exchange)
{
    // The heading is built from the exchange and not from the fields, which may have been edited
    // while the answer was awaited.
    QString heading = QStringLiteral("---- %1  команда %2")
                          .arg(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")),
                               devlink::hexByte(exchange.command.command));
    if (!exchange.command.data.isEmpty())
        heading += QStringLiteral(", данные ") + devlink::spacedHex(exchange.command.data);
    // The newline at the end leaves an empty line before the next exchange.
    ResultView->appendPlainText(heading + QStringLiteral(" ----\n") +
                                devlink::describeManualExchange(exchange, status::modeLine).join(QLatin1Char('\n')) +
                                QLatin1Char('\n'));
    ResultView->ensureCursorVisible();
}

}  // namespace app
