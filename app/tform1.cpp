#include "app/tform1.h"

#include "frontend/command_line.h"
#include "frontend/saved_settings.h"
#include "port/any_port.h"
#include "link/connection.h"
#include "port/system_ports.h"
#include "app/dialog_history.h"
#include "app/displayed_lines.h"
#include "app/paper_memo.h"
#include "app/port_box.h"
#include "app/receipt_preview.h"
#include "app/sample_text.h"
#include "app/trace_window.h"
#include "app/unprintable_warning.h"
#include "app/command_window.h"
#include "link/manual_command.h"
#include "trace_reading/trace_file.h"
#include "print/default_sample.h"
#include "print/paper_cut.h"
#include "print/print_run.h"
#include "print/sample_file.h"
#include "status/queries.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QKeyEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

namespace {

constexpr int clientWidth = 597;
constexpr int clientHeight = 450;
constexpr int statusBarHeight = 19;

// The nearest faces on a Linux desktop to the ones the window was drawn
// with; sizes in pixels, as designed.
QFont face(const QStringList &families, int pixelSize)
{
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    return font;
}

// Puts a text into a box as a choice from its list where it is one.
// Programmatic: raises no change event.
void setBoxText(QComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    if (index >= 0)
        box->setCurrentIndex(index);
    else
        box->setEditText(text);
}

template <typename W>
W *place(W *widget, const char *name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel *label(QWidget *page, const char *name, const QString &text, int left, int top, int width,
              int height)
{
    auto *l = place(new QLabel(text, page), name, left, top, width, height);
    // Labels size themselves to their text, as the designed ones did.
    l->adjustSize();
    return l;
}

// `text` carries its mnemonic ("&Печать"): the button shows it underlined
// and Alt with the letter presses it.
QPushButton *button(QWidget *page, const char *name, const QString &text, int left, int top,
                    int width, int height)
{
    auto *b = place(new QPushButton(text, page), name, left, top, width, height);
    // Enter on a focused button presses it, as Space does (outside a dialog
    // Qt's buttons take only Space).
    b->setAutoDefault(true);
    return b;
}

template <typename Box = QComboBox>
Box *comboBox(QWidget *page, const char *name, const QStringList &items, const QString &text,
              int left, int top, int width, int height)
{
    auto *box = place(new Box(page), name, left, top, width, height);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items);
    box->setCurrentText(text);
    return box;
}

}  // namespace

DeviceThread::PortFactory TForm1::defaultPortFactory()
{
    return [] { return std::make_unique<devlink::AnyPort>(); };
}

QString TForm1::startCaption()
{
    return QStringLiteral("Tarvelin  ПЕЧАТЬ v1");
}

TForm1::TForm1(DeviceThread::PortFactory portFactory, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      display_(*this),
      device_(std::move(portFactory), display_, &trace_)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(startCaption());
    setFont(face({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}, 11));

    // Each menu and item with its mnemonic: Alt with the letter opens it.
    N1 = menuBar()->addMenu(QStringLiteral("&Образец чека"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = N1->addAction(QStringLiteral("&Открыть"));
    N2->setObjectName(QStringLiteral("N2"));
    N2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    N3 = N1->addAction(QStringLiteral("&Сохранить"));
    N3->setObjectName(QStringLiteral("N3"));
    N3->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(N2, &QAction::triggered, this, &TForm1::N2Click);
    connect(N3, &QAction::triggered, this, &TForm1::N3Click);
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

    // F10 reaches the menu bar, as on other desktops (Alt alone does so
    // through Qt's menu bar itself).
    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(f10, &QShortcut::activated, this, [this] { menuBar()->setActiveAction(N1->menuAction()); });

    connect(&device_, &DeviceThread::operationFinished, this, &TForm1::operationFinished);

    setFixedSize(clientWidth, clientHeight + menuBar()->sizeHint().height());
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

void TForm1::buildConnectionPage()
{
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Подключение ФР"));
    QWidget *page = TabSheet3;

    // "СОМ" here is spelt with Cyrillic letters.
    Label42 = label(page, "Label42", QStringLiteral("СОМ порт"), 184, 96, 50, 13);
    QStringList ports;
    for (int n = 1; n <= 9; ++n)
        ports << QStringLiteral("COM%1").arg(n);
    // The system's own ports join these once the device thread has listed them.
    ComboBox1 = comboBox<PortBox>(page, "ComboBox1", ports, QStringLiteral("COM1"), 144, 112, 140, 21);
    // A network port's name is wider than the box: its tooltip holds it whole.
    connect(ComboBox1, &QComboBox::editTextChanged, ComboBox1, &PortBox::showWholeNameWhereCut);
    connect(ComboBox1, &PortBox::listWanted, this, &TForm1::refreshPortList);
    Label43 = label(page, "Label43", QStringLiteral("Скорость"), 184, 144, 48, 13);
    ComboBox2 = comboBox(page, "ComboBox2", devlink::listedSpeeds(), QStringLiteral("115200"), 144,
                         160, 140, 21);
    Label34 = label(page, "Label34", QStringLiteral("Пароль (00-30h)"), 168, 192, 80, 13);
    Edit33 = place(new QLineEdit(defaultPassword(), page), "Edit33", 144, 208, 140, 21);
    display_.setPassword(Edit33->text());
    connect(Edit33, &QLineEdit::textChanged, this, [this](const QString &text) {
        display_.setPassword(text);
    });
    Label34->setBuddy(Edit33);
    Label42->setBuddy(ComboBox1);
    Label43->setBuddy(ComboBox2);
    Button4 = button(page, "Button4", QStringLiteral("&Подключить ФР"), 336, 112, 129, 25);
    Button12 = button(page, "Button12", QStringLiteral("Поис&к ФР"), 336, 160, 129, 25);
    // Holds the last answer code for the commands; never shown.
    Label67 = label(page, "Label67", QStringLiteral("ошибка"), 40, 344, 38, 13);
    Label67->hide();

    setTabOrder(ComboBox1, ComboBox2);
    setTabOrder(ComboBox2, Button4);
    setTabOrder(Button4, Button12);
    setTabOrder(Button12, Edit33);

    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button12, &QPushButton::clicked, this, &TForm1::Button12Click);
    // Only the user's own changes count: typing, or a choice from the list.
    // The search selecting entries must not look like one.
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, &TForm1::ComboBox1Change);
    connect(ComboBox1, &QComboBox::textActivated, this, &TForm1::ComboBox1Change);
}

void TForm1::buildStatePage()
{
    TabSheet4 = new QWidget;
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    PageControl1->addTab(TabSheet4, QStringLiteral("Запрос состояния"));
    QWidget *page = TabSheet4;

    Memo1 = place(new QPlainTextEdit(page), "Memo1", 24, 24, 313, 353);
    Memo1->setFont(face({QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")}, 15));
    // Tab is typed into the memo, never a step to a button (see the print page).
    Memo1->setTabChangesFocus(false);
    Memo1->installEventFilter(this);
    Memo1->setPlainText(QStringLiteral("\n\n\n"));  // four empty lines
    Button15 = button(page, "Button15", QStringLiteral("Сос&тояние ФР"), 392, 136, 145, 25);
    Button2 = button(page, "Button2", QStringLiteral("&Запрос кода состояния"), 392, 184, 145, 25);

    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button15, &QPushButton::clicked, this, &TForm1::Button15Click);
    // The designed cycle Button2, Memo1, Button15, begun at the memo: what
    // comes before it, Shift+Tab's way out, is the page tabs, not a button.
    setTabOrder(Memo1, Button15);
    setTabOrder(Button15, Button2);
}

void TForm1::buildPrintPage()
{
    TabSheet11 = new QWidget;
    TabSheet11->setObjectName(QStringLiteral("TabSheet11"));
    PageControl1->addTab(TabSheet11, QStringLiteral("Печать"));
    QWidget *page = TabSheet11;

    Memo2 = place(new PaperMemo(page), "Memo2", 24, 24, 417, 353);
    Memo2->setFont(face({QStringLiteral("DejaVu Sans Mono")}, 13));
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A TAB typed into a receipt line is a TAB in it (columns are lined up
    // with it), never a step to "Отрезка", where the next space would cut
    // the paper. Ctrl+Tab still turns the page and Shift+Tab leaves the memo
    // for the page tabs.
    Memo2->setTabChangesFocus(false);
    Memo2->installEventFilter(this);
    Memo2->setPlainText(print::defaultSample());
    Button48 = button(page, "Button48", QStringLiteral("&Печать"), 480, 176, 73, 25);
    Button1 = button(page, "Button1", QStringLiteral("О&трезка"), 480, 224, 75, 25);
    PreviewButton = button(page, "PreviewButton", QStringLiteral("Прос&мотр"), 480, 272, 75, 25);
    PreviewButton->setToolTip(QStringLiteral("Образец чека так, как его напечатает ФР"));
    connect(PreviewButton, &QPushButton::clicked, this, &TForm1::showPreview);

    connect(Button48, &QPushButton::clicked, this, &TForm1::Button48Click);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    // The designed cycle Button48, Memo2, Button1, begun at the memo, as on
    // the state page.
    setTabOrder(Memo2, Button1);
    setTabOrder(Button1, PreviewButton);
    setTabOrder(PreviewButton, Button48);
}

void TForm1::buildStatusBar()
{
    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFixedHeight(statusBarHeight);

    // A network port's name is wider than the panel: it is shortened with
    // "…", and its tooltip holds it whole.
    StatusPanel0 = new ElidedLabel(StatusBar1);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setFixedWidth(100);
    StatusPanel0->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    StatusPanel1 = new QLabel(StatusBar1);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    // It takes the room panel 1 leaves; a reason too long for it loses its
    // middle, and its tooltip holds it whole.
    StatusPanel2 = new ElidedLabel(StatusBar1);
    StatusPanel2->setObjectName(QStringLiteral("StatusPanel2"));
    for (QLabel *panel : std::initializer_list<QLabel *>{StatusPanel0, StatusPanel1, StatusPanel2})
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatusBar1->addWidget(StatusPanel0);
    StatusBar1->addWidget(StatusPanel1, 1);
    StatusBar1->addWidget(StatusPanel2, 2);

    ProgressLabel = new QLabel(StatusBar1);
    ProgressLabel->setObjectName(QStringLiteral("ProgressLabel"));
    StopButton = new QPushButton(QStringLiteral("Стоп"), StatusBar1);
    StopButton->setAutoDefault(true);
    StopButton->setObjectName(QStringLiteral("StopButton"));
    StopButton->setToolTip(QStringLiteral("Остановить операцию (Esc)"));
    StatusBar1->addPermanentWidget(ProgressLabel);
    StatusBar1->addPermanentWidget(StopButton);
    ProgressLabel->hide();
    StopButton->hide();

    connect(StopButton, &QPushButton::clicked, this, [this] { device_.requestStop(); });
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (StopButton->isVisible())
            device_.requestStop();
    });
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
    if (const QScreen *s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TForm1::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TForm1::startWith(const std::optional<QString> &port, const std::optional<QString> &speed)
{
    startPort_ = port;
    startSpeed_ = speed;
}

void TForm1::FormShow()
{
    const StoredConnection stored = readConnection(ComboBox1->currentText(), ComboBox2->currentText());
    setBoxText(ComboBox1, startPort_.value_or(stored.port));
    setBoxText(ComboBox2, startSpeed_.value_or(stored.speed));
    refreshPortList();
    settingsUnreachable_ = stored.unreachable;
    if (!stored.problem.isEmpty())
        QTimer::singleShot(0, this, [this, problem = stored.problem] { showError(problem); });
}

void TForm1::FormClose()
{
    if (closed_)
        return;
    closed_ = true;
    device_.shutdown();
    stopTraceFile();
    if (!shown_)
        return;  // never shown, nothing read: nothing of the user's to keep
    // Says how the write went, whatever the start found.
    const SettingsWrite written = writeConnection(ComboBox1->currentText(), ComboBox2->currentText());
    if (!written.ok && !settingsUnreachable_)
        showError(written.problem);
    else if (written.ok && !written.notice.isEmpty())
        QMessageBox::warning(this, QApplication::applicationName(), written.notice);
}

void TForm1::showError(const QString &text)
{
    QMessageBox::critical(this, QApplication::applicationName(), text);
}

QFileDialog *TForm1::OpenDialog1()
{
    if (!openDialog_)
        openDialog_ = sampleDialog("OpenDialog1", false);
    return openDialog_;
}

QFileDialog *TForm1::SaveDialog1()
{
    if (!saveDialog_)
        saveDialog_ = sampleDialog("SaveDialog1", true);
    return saveDialog_;
}

// The filters of every text file dialog of the window.
static void setTextFileFilters(QFileDialog &dialog)
{
    // The dialog matches the names in a filter's last brackets and, with
    // HideNameFilterDetails, shows the text before them. So the user sees
    // "Любой файл (*.*)" while the dialog lists every file, also one whose
    // name has no dot (README), which "*.*" would leave out.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters({QStringLiteral("Текстовый (*.txt) (*.txt)"),
                           QStringLiteral("Любой файл (*.*) (*)")});
    dialog.selectNameFilter(dialog.nameFilters().constFirst());
}

QFileDialog *TForm1::sampleDialog(const char *name, bool save)
{
    auto *dialog = new QFileDialog(this);
    dialog->setObjectName(QLatin1String(name));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    setTextFileFilters(*dialog);
    dialog->selectFile(QStringLiteral("*.txt"));
    if (save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        // A name that does not exist is taken too; opening it then fails.
        dialog->setFileMode(QFileDialog::AnyFile);
    }
    return dialog;
}

void TForm1::start(DeviceThread::Operation operation, bool stoppable)
{
    if (!device_.run(std::move(operation)))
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
}

void TForm1::operationFinished()
{
    // What the operation left for the window, before the controls come back.
    display_.deliver();
    setDeviceControlsEnabled(true);
    Memo2->setReadOnly(false);
    N2->setEnabled(true);
    StopButton->hide();
    ProgressLabel->hide();
    if (focusBeforeOperation_ && focusBeforeOperation_->isVisible())
        focusBeforeOperation_->setFocus();
}

QList<QWidget *> TForm1::deviceControls() const
{
    return {ComboBox1, ComboBox2, Button4, Button12, Button15, Button2, Button48, Button1};
}

void TForm1::setDeviceControlsEnabled(bool enabled)
{
    for (QWidget *w : deviceControls())
        w->setEnabled(enabled);
    if (commandWindow_)
        commandWindow_->setSendingEnabled(enabled);
}

void TForm1::showPortProblem(const QString &text)
{
    portProblem_ = text;
    StatusPanel1->setToolTip(text);
    showPanel0(StatusPanel0->text());
}

void TForm1::showPanel0(const QString &port)
{
    StatusPanel0->setText(port);
    // The name whole, then why the port did not open, when it did not.
    QStringList tip;
    if (!port.isEmpty() && StatusPanel0->shownText() != port)
        tip << port;
    if (!portProblem_.isEmpty())
        tip << portProblem_;
    StatusPanel0->setToolTip(tip.join(QLatin1Char('\n')));
}

void TForm1::showPanel2(const QString &text)
{
    StatusPanel2->setText(text);
    StatusPanel2->setToolTip(text);
}

void TForm1::refreshPortList()
{
    device_.listPorts([this](const QList<devlink::PortChoice> &ports) { ComboBox1->setPorts(ports); });
}

void TForm1::showTrying(const QString &port, const QString &speed)
{
    setBoxText(ComboBox1, port);
    setBoxText(ComboBox2, speed);
}

void TForm1::showProgress(int done, int total)
{
    ProgressLabel->setText(QStringLiteral("%1 из %2").arg(done).arg(total));
    ProgressLabel->show();
}

void TForm1::Button4Click()
{
    const QString portText = ComboBox1->currentText();
    const QString speedText = ComboBox2->currentText();
    const std::optional<qint32> checkedSpeed = speedFromText(speedText);
    start([=](devlink::DeviceLink &link) {
        devlink::connectDevice(link, portText, speedText, checkedSpeed,
                               [&link] { return status::Zapros_sostoyanie(link); });
    }, true);
    if (!checkedSpeed)
        showError(notASpeed(speedText));
}

void TForm1::Button12Click()
{
    QStringList speeds;
    for (int i = 0; i < ComboBox2->count(); ++i)
        speeds << ComboBox2->itemText(i);
    const QString typedPort = ComboBox1->currentText();
    const QString typedSpeed = ComboBox2->currentText();
    start([=](devlink::DeviceLink &link) {
        // The ports as the system has them now: an adapter plugged in since
        // the list was last opened is searched too; then a network port
        // typed in the box, which no list holds.
        const QList<devlink::PortChoice> choices = devlink::portChoices();
        link.display().showPorts(choices);
        devlink::searchDevice(link, devlink::portsToSearch(devlink::portNames(choices), typedPort),
                              speeds, [&link] { return status::Zapros_sostoyanie(link); }, typedSpeed);
    }, true);
}

void TForm1::ComboBox1Change()
{
    showPanel0(ComboBox1->currentText());
    StatusPanel1->clear();
}

void TForm1::Button2Click()
{
    start(status::stateCodeQuery, true);
}

void TForm1::Button15Click()
{
    start(status::Zapros_sostoyanie, true);
}

void TForm1::Button48Click()
{
    const QVector<print::MarkedLine> lines = memoPaperLines(*Memo2);
    if (lines.isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("Нет текста для печати!"));
        return;
    }
    // Said before anything is sent: the operator may mend the text first.
    if (const auto unprintable = print::unprintableLines(lines); !unprintable.isEmpty()) {
        switch (askAboutUnprintable(this, unprintable)) {
        case UnprintableAnswer::Print:
            break;
        case UnprintableAnswer::Preview:
            showPreview();
            return;
        case UnprintableAnswer::Cancel:
            return;
        }
    }
    start([lines](devlink::DeviceLink &link) { print::printRun(link, lines); }, true);
    if (operationRunning()) {
        // The lines were counted at the start: the text must not change under the run.
        Memo2->setReadOnly(true);
        N2->setEnabled(false);
    }
}

void TForm1::Button1Click()
{
    start(print::paperCut, true);
}

void TForm1::N2Click()
{
    QFileDialog *dialog = OpenDialog1();
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().value(0).isEmpty())
        return;
    const print::SampleLoad loaded = print::loadSampleFile(dialog->selectedFiles().value(0));
    if (!loaded.ok) {
        showError(loaded.error);
        return;
    }
    Memo2->setPlainText(loaded.text);
}

void TForm1::N3Click()
{
    QFileDialog *dialog = SaveDialog1();
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().value(0).isEmpty())
        return;
    const print::SampleSave saved = print::saveSampleFile(dialog->selectedFiles().value(0),
                                                          sampleText(*Memo2));
    if (!saved.ok) {
        showError(saved.error);
        return;
    }
    QMessageBox confirmation(QMessageBox::NoIcon, QStringLiteral("Сообщение"),
                             QStringLiteral("Файл  сохранен."), QMessageBox::Ok, this);
    confirmation.setInformativeText(saved.notice);  // other names that kept the old text
    confirmation.exec();
}

TraceWindow *TForm1::showTrace()
{
    if (!traceWindow_)
        traceWindow_ = new TraceWindow(trace_, this);
    traceWindow_->show();
    traceWindow_->raise();
    return traceWindow_;
}

QDialog *TForm1::showPreview()
{
    if (!previewWindow_) {
        previewWindow_ = new QDialog(this);
        previewWindow_->setObjectName(QStringLiteral("PreviewWindow"));
        previewWindow_->setWindowTitle(QStringLiteral("Просмотр чека"));
        auto *scroll = new QScrollArea(previewWindow_);
        scroll->setWidget(new ReceiptPreview(Memo2));
        scroll->setWidgetResizable(true);
        auto *layout = new QVBoxLayout(previewWindow_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(scroll);
        previewWindow_->resize(scroll->widget()->sizeHint().width() + 40, 520);
    }
    previewWindow_->show();
    previewWindow_->raise();
    return previewWindow_;
}

CommandWindow *TForm1::showCommandWindow()
{
    if (!commandWindow_) {
        commandWindow_ = new CommandWindow(this);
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
        const devlink::ManualExchange exchange = devlink::sendManualCommand(link, command);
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
    dialog.selectFile(QStringLiteral("журнал-обмена.txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().value(0).isEmpty() ||
        !startTraceFile(dialog.selectedFiles().value(0)))
        TraceFileAction->setChecked(traceFile_ != nullptr);
}

bool TForm1::startTraceFile(const QString &path)
{
    stopTraceFile();
    const int generation = ++traceFileGeneration_;
    auto file = std::make_unique<devlink::TraceFile>([this, generation](const QString &message) {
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
    trace_.setSink(traceFile_.get());
    TraceFileAction->setChecked(true);
    TraceFileAction->setToolTip(QStringLiteral("Журнал пишется в %1").arg(path));
    return true;
}

void TForm1::stopTraceFile()
{
    if (!traceFile_)
        return;
    trace_.setSink(nullptr);
    traceFile_.reset();  // writes what is left
    TraceFileAction->setChecked(false);
    TraceFileAction->setToolTip({});
}

QString TForm1::traceFilePath() const
{
    return traceFile_ ? traceFile_->path() : QString();
}

void TForm1::traceFileFailed(const QString &message)
{
    stopTraceFile();
    if (!closed_)
        showError(message);
}
