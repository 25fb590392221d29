// The window as a whole: its making, its showing and closing, and the
// operations it starts; each page, menu and the status bar are built and
// handled in a tform1_*.cpp of their own.

#include "app/tform1.h"

#include "app/command_window.h"
#include "app/designed_widgets.h"
#include "app/dialog_history.h"
#include "frontend/command_line.h"
#include "frontend/saved_settings.h"
#include "port/any_port.h"
#include "trace_reading/trace_file.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

namespace app {

namespace {
constexpr int clientWidth = 597;
constexpr int clientHeight = 450;
}  // namespace

using designed::face;
using designed::setBoxText;

DeviceThread::PortFactory TForm1::defaultPortFactory()
{
    return [] { return std::make_unique<port::AnyPort>(); };
}

QString TForm1::startCaption()
{
    return QStringLiteral("Tarvelin  ПЕЧАТЬ v1");
}

TForm1::TForm1(DeviceThread::PortFactory portFactory, QWidget *parent)
    : QMainWindow(parent, Qt::Window),
      display_(*this),
      portFactory_(std::move(portFactory))
{
    // The registrar worked with at the last close: the first of the list.
    current_ = addSession({}, port::defaultPortName, QString::number(port::defaultSpeed), {});
    current_->display().setChosen(true);
    setObjectName(QStringLiteral("Form1"));
    // Russian whatever the system's locale: the dialogs the window opens
    // take it from here.
    setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    caption_ = startCaption();
    setFont(face({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}, 11));

    // Each menu and item with its mnemonic: Alt with the letter opens it.
    buildSampleMenu();
    buildServiceMenu();
    buildHelpMenu();
    // Set before the first file dialog of any kind is made.
    keepNoFileDialogHistory();

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    setCentralWidget(PageControl1);
    buildConnectionPage();
    buildStatePage();
    buildPrintPage();
    PageControl1->setCurrentWidget(TabSheet3);
    buildStatusBar();
    connect(Memo2->document(), &QTextDocument::modificationChanged, this, &TForm1::showTitle);
    showTitle();

    // F10 reaches the menu bar, as on other desktops (Alt alone does so
    // through Qt's menu bar itself).
    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(f10, &QShortcut::activated, this, [this] { menuBar()->setActiveAction(N1->menuAction()); });

    // The designed size at the first start, and the least: every control
    // has its designed place there. Grown, the memos and the list take the
    // room.
    designedSize_ = QSize(clientWidth, clientHeight + menuBar()->sizeHint().height());
    setMinimumSize(designedSize_);
    resize(designedSize_);
    ComboBox1->setFocus();
}

TForm1::~TForm1()
{
    FormClose();
    // Destroying the children still makes some of them signal (a combo box
    // whose text was typed reports it when its focus goes): none of that may
    // reach a window that is half gone.
    for (QObject *child : findChildren<QObject *>())
        QObject::disconnect(child, nullptr, this, nullptr);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // Shift+Tab leaves a memo for the page tabs, where Space and Enter
    // start nothing; Qt's own way out depends on what the text control
    // makes of the key.
    if (event->type() == QEvent::KeyPress && (watched == Memo1 || watched == Memo2)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool backwards = key->key() == Qt::Key_Backtab ||
                               (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ShiftModifier);
        if (backwards) {
            PageControl1->tabBar()->setFocus(Qt::BacktabFocusReason);
            return true;
        }
        // The state memo is read only, where Qt lets Tab pass on to the
        // next button, and Space there would start a query: Tab stays in
        // it, as it does in the receipt text.
        if (watched == Memo1 && key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier)
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    FormShow();
    restoreDesk();
}

void TForm1::restoreDesk()
{
    // Where the last close left it, while that is on a screen there is now
    // (a second monitor may be gone); at the first start, at the centre.
    const QRect last = startDesk_.geometry;
    if (!last.isEmpty() && QGuiApplication::screenAt(last.center())) {
        setGeometry(QRect(last.topLeft(), last.size().expandedTo(designedSize_)));
    } else {
        if (!last.isEmpty())
            resize(last.size().expandedTo(designedSize_));
        if (const QScreen *s = screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(s->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    if (startDesk_.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The menu, page tabs and status bar keep their heights: what the
    // window gains past its designed size, each page gains.
    anchors_.grow(size() - designedSize_);
    fitStatusPanels();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (!closed_ && !maySetSampleAside()) {
        event->ignore();
        return;
    }
    if (!closed_ && unattended_ && Memo2->document()->isModified()) {
        // Told where a signal's sender or a session's log can see it.
        const QString name = QFileInfo(sampleFile_).fileName();
        frontend::writeError(QStringLiteral("tarvelin: несохранённые изменения образца чека%1 потеряны: "
                                  "программа завершена извне, без вопроса.\n")
                       .arg(name.isEmpty() ? QString() : QStringLiteral(" «%1»").arg(name)));
    }
    FormClose();
    event->accept();
}

void TForm1::closeUnattended()
{
    // A signal or a logout ends the program from outside, when nobody may be
    // at the screen: a question would hold the end (and a shutdown's
    // SIGKILL would then lose the settings too), and a file written unasked
    // would lie where nobody looks for it. So unsaved sample text is
    // dropped, and said so on stderr.
    unattended_ = true;
    // A box or dialog already open is answered as by Esc; whatever asked
    // sees unattended_ and goes no further.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible() && dialog->isModal())
            dialog->reject();
    }
    close();
}

void TForm1::setCaption(const QString &caption)
{
    caption_ = caption;
    showTitle();
}

void TForm1::showTitle()
{
    // "[*]" is where Qt puts the changed mark; one in a caption or a file
    // name is text, which Qt reads so when doubled.
    const auto literal = [](QString text) { return text.replace(QLatin1String("[*]"), QLatin1String("[*][*]")); };
    const bool changed = Memo2->document()->isModified();
    QString title = literal(caption_);
    if (!sampleFile_.isEmpty())
        title += QStringLiteral(" — ") + literal(QFileInfo(sampleFile_).fileName());
    // No placeholder while there is nothing to mark: the title is then the
    // caption alone.
    if (!sampleFile_.isEmpty() || changed)
        title += QLatin1String("[*]");
    // A model's name in place of the caption would leave the task bar
    // without the program's.
    const QString program = QApplication::applicationName();
    if (!program.isEmpty() && !caption_.contains(program))
        title += QStringLiteral(" — ") + literal(program);
    setWindowTitle(title);
    setWindowModified(changed);
}

void TForm1::startWith(const std::optional<QString> &port, const std::optional<QString> &speed)
{
    startPort_ = port;
    startSpeed_ = speed;
}

void TForm1::FormShow()
{
    const frontend::StoredConnection stored = frontend::readConnection(ComboBox1->currentText(), ComboBox2->currentText());
    setBoxText(ComboBox1, startPort_.value_or(stored.port));
    setBoxText(ComboBox2, startSpeed_.value_or(stored.speed));
    current_->port = ComboBox1->currentText();
    current_->speed = ComboBox2->currentText();
    // The named registrars, none connected yet; the one worked with at the
    // last close is the chosen one, under its name.
    for (const frontend::NamedRegistrar &r : stored.registrars) {
        if (current_->name.isEmpty() && r.port == current_->port) {
            current_->name = r.name;
            if (!r.password.isEmpty()) {
                current_->password = r.password;
                Edit33->setText(r.password);
            }
            continue;
        }
        addSession(r.name, r.port, r.speed, r.password);
    }
    showSessionRow(current_);
    refreshPortList();
    startDesk_ = stored.desk;
    sampleFolder_ = stored.desk.sampleFolder;
    recentSamples_ = stored.desk.recentSamples;
    showRecentSamples();
    if (stored.desk.page < PageControl1->count())
        PageControl1->setCurrentIndex(stored.desk.page);
    settingsUnreachable_ = stored.unreachable;
    if (!stored.problem.isEmpty())
        QTimer::singleShot(0, this, [this, problem = stored.problem] { showError(problem); });
}

void TForm1::FormClose()
{
    if (closed_)
        return;
    closed_ = true;
    for (const auto &session : sessions_)
        session->device().shutdown();
    stopTraceFile();
    if (!shown_)
        return;  // never shown, nothing read: nothing of the user's to keep
    // Says how the write went, whatever the start found: in a box, or on
    // standard error when the close came from outside (a signal, a logout),
    // where nobody may answer a box and the end must not wait for one.
    QList<frontend::NamedRegistrar> named;
    const QString defaultPassword = frontend::defaultPassword();
    for (const auto &session : sessions_)
        if (!session->name.isEmpty())
            named << frontend::NamedRegistrar{session->name, session->port, session->speed,
                                              session->password == defaultPassword ? QString() : session->password};
    // The size it had before it was maximised, to come back to.
    const frontend::DeskState desk{normalGeometry(), isMaximized(), PageControl1->currentIndex(), sampleFolder_,
                                   recentSamples_};
    const frontend::SettingsWrite written =
        frontend::writeConnection(ComboBox1->currentText(), ComboBox2->currentText(), named, desk);
    const QString problem = !written.ok && !settingsUnreachable_ ? written.problem
                            : written.ok                          ? written.notice
                                                                  : QString();
    if (problem.isEmpty())
        return;
    if (unattended_)
        frontend::writeError(QStringLiteral("tarvelin: %1\n").arg(problem));
    else if (!written.ok)
        showError(problem);
    else
        QMessageBox::warning(this, QApplication::applicationName(), problem);
}

void TForm1::showError(const QString &text)
{
    QMessageBox::critical(this, QApplication::applicationName(), text);
}

void TForm1::start(DeviceThread::Operation operation, bool stoppable)
{
    current_->port = ComboBox1->currentText();
    current_->speed = ComboBox2->currentText();
    if (!current_->device().run(std::move(operation)))
        return;
    showPanel2({});
    // Greying out the clicked button moves the focus away; it comes back.
    focusBeforeOperation_ = focusWidget();
    StopButton->setVisible(stoppable);
    // Left to itself, the focus would pass to the next control in the tab
    // chain, the password box, with its text selected: a key pressed during
    // the operation would replace the password. It waits where a key does
    // no harm: on the stop button, or on the page.
    if (QWidget *focus = focusWidget(); focus && (deviceControls().contains(focus) ||
                                                  deviceControls().contains(focus->parentWidget()))) {
        if (stoppable)
            StopButton->setFocus(Qt::OtherFocusReason);
        else
            PageControl1->currentWidget()->setFocus(Qt::OtherFocusReason);
    }
    setDeviceControlsEnabled(false);
    showSessionRow(current_);
}

void TForm1::operationFinished()
{
    // What the operation left for the window, before the controls come back.
    display_.deliver();
    setDeviceControlsEnabled(true);
    StopButton->hide();
    ProgressLabel->hide();
    if (focusBeforeOperation_ && focusBeforeOperation_->isVisible())
        focusBeforeOperation_->setFocus();
}

QList<QWidget *> TForm1::deviceControls() const
{
    return {ComboBox1, ComboBox2, Button4, DisconnectButton, Button12, FindAllButton, Button15, Button2, Button48, Button1};
}

void TForm1::setDeviceControlsEnabled(bool enabled)
{
    for (QWidget *w : deviceControls())
        w->setEnabled(enabled);
    if (PreviewPrintButton)
        PreviewPrintButton->setEnabled(enabled);
    if (commandWindow_)
        commandWindow_->setSendingEnabled(enabled);
}

}  // namespace app
