// The window offscreen: its controls as designed, and operations started
// from it running on the device thread while it stays responsive.

#include "app/application_identity.h"
#include "app/displayed_lines.h"
#include "app/receipt_preview.h"
#include "app/tform1.h"
#include "app/trace_window.h"
#include "frontend/saved_settings.h"
#include "link/connection.h"
#include "link/control_bytes.h"
#include "print/default_sample.h"
#include "print/paper_lines.h"
#include "port/serial_port.h"
#include "sim/simulator.h"
#include "tests/support/fake_port.h"
#include "tests/support/fixed_device_clock.h"
#include "tests/support/ser2net_process.h"

#include "trace_reading/trace_text.h"

#include <QtTest>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>

namespace {

// Makes the window's port: a fake with the given devices on named ports.
app::DeviceThread::PortFactory fakePorts(QHash<QString, FakePort::Device> devices)
{
    // The table of devices is captured by value, so the factory does not depend on the argument of
    // this function staying alive. A second call builds a second port with the same devices, and
    // neither shares its port object with the other.
    return [devices] {
        auto port = std::make_unique<FakePort>();
        for (auto it = devices.cbegin(); it != devices.cend(); ++it)
            port->addPort(it.key(), it.value());
        return port;
    };
}

// Closes the next message box to appear and keeps what it said.
struct MessageBoxCatcher {
    // The title and text stay empty and the icon stays NoIcon until a box has been caught. A test
    // that compares them therefore fails when no box came up, with no separate flag for it.
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;

    // Call this before the step that raises the box. That step stays in the box's own event loop
    // until the box closes, so nothing after it could close the box; the zero timer fires inside
    // that loop instead.
    void arm()
    {
        QTimer::singleShot(0, [this] { catchOne(); });
    }
    // Looks for a modal message box and tries again 10 ms later if there is none yet, or if the
    // modal widget is of another kind. The pending timer holds this object's address, so the
    // catcher has to live until a box has been caught.
    void catchOne()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, [this] { catchOne(); });
            return;
        }
        // What the box says is copied before accept(), which ends the box's loop and lets the code
        // that raised it go on.
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->accept();
    }
};

}  // namespace

class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Each test starts as on a first run: what a closed window saved is gone.
    void init() { QFile::remove(frontend::settingsLocation()); }

    void controlsAsDesigned_data();
    void controlsAsDesigned();
    void startState();
    void tabOrder_data();
    void tabOrder();
    void fonts();

    void connectShowsReadyDevice();
    void stateCodeButtonShowsMode();
    void speedThatIsNoNumberShowsErrorBox();
    void typingInPortBoxLeavesTheConnectedPortShown();
    void searchThatFindsNothingLeavesLastPair();
    void searchCanBeStoppedFromTheWindow();
    void searchTriesTheTypedNetworkPortLast();
    void connectsThroughSer2netFromThePortBox();
    void disconnectLetsThePortGo();
    void closingDuringAnOperationDoesNotHang();
    void deviceControlsAreGreyedOutWhileAnOperationRuns_data();
    void deviceControlsAreGreyedOutWhileAnOperationRuns();
    void printRunSendsTheDisplayedLines();
    void printReachesTheWindowCoalesced();
    void emptySampleIsNotPrinted();
    void displayedLinesFollowTheWrap_data();
    void displayedLinesFollowTheWrap();
    void wideLineIsPrintedAsSeveral();
    void traceWindowFollowsTheExchange();
    void traceKeepsFiftyThousandEvents();
    void previewFollowsTheSample();

    void portListShowsTheSystemsPortsWhenOpened();
    void searchTriesThePortsTheSystemHasNow();
    void panel2SaysWhyAndClearsAtTheNextOperation();
    void panel2KeepsBothEndsOfALongReason();
    void printToAbsentPortEndsWithAVisibleFailure();
    void searchLeavesThePasswordAlone_data();
    void searchLeavesThePasswordAlone();
    void windowHasTheProgramsIcon();
};

// Runs once, before the first init(). If the check of the variable fails, this function returns at
// once and QtTest runs none of the tests, so the removal of a settings file below is not reached
// with the user's own folder in use.
void TestWindow::initTestCase()
{
    QApplication::setApplicationName("Tarvelin");
    // Settings go to the test's own folder, never the user's.
    QVERIFY(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"));
    QFile::remove(frontend::settingsLocation());
}

// A row holds a control's object name, the object name of the page it lies on, its rectangle in
// that page's coordinates and its starting text. For the Label rows only the top left corner of
// the rectangle is compared; their width and height are there for the record.
void TestWindow::controlsAsDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("Label42") << "Label42" << "TabSheet3" << QRect(184, 96, 50, 13) << "СОМ порт";
    QTest::newRow("ComboBox1") << "ComboBox1" << "TabSheet3" << QRect(144, 112, 140, 21) << "COM1";
    QTest::newRow("Label43") << "Label43" << "TabSheet3" << QRect(184, 144, 48, 13) << "Скорость";
    QTest::newRow("ComboBox2") << "ComboBox2" << "TabSheet3" << QRect(144, 160, 140, 21) << "115200";
    QTest::newRow("Label34") << "Label34" << "TabSheet3" << QRect(168, 192, 80, 13) << "Пароль (00-30h)";
    QTest::newRow("Edit33") << "Edit33" << "TabSheet3" << QRect(144, 208, 140, 21) << "30";
    QTest::newRow("Button4") << "Button4" << "TabSheet3" << QRect(336, 112, 129, 25) << "Подключить ФР";
    QTest::newRow("Button12") << "Button12" << "TabSheet3" << QRect(336, 160, 129, 25) << "Поиск ФР";
    QTest::newRow("Label67") << "Label67" << "TabSheet3" << QRect(40, 344, 38, 13) << "ошибка";
    // Three line breaks make four empty lines, the same four that startState() counts as blocks of
    // Memo1.
    QTest::newRow("Memo1") << "Memo1" << "TabSheet4" << QRect(24, 24, 313, 353) << "\n\n\n";
    QTest::newRow("Button15") << "Button15" << "TabSheet4" << QRect(392, 136, 145, 25) << "Состояние ФР";
    QTest::newRow("Button2") << "Button2" << "TabSheet4" << QRect(392, 184, 145, 25) << "Запрос кода состояния";
    // The expected text comes from the function that supplies the sample, so a change to the
    // sample needs no change in this row.
    QTest::newRow("Memo2") << "Memo2" << "TabSheet11" << QRect(24, 24, 417, 353) << print::defaultSample();
    QTest::newRow("Button48") << "Button48" << "TabSheet11" << QRect(480, 176, 73, 25) << "Печать";
    QTest::newRow("Button1") << "Button1" << "TabSheet11" << QRect(480, 224, 75, 25) << "Отрезка";
    QTest::newRow("PreviewButton") << "PreviewButton" << "TabSheet11" << QRect(480, 272, 75, 25) << "Просмотр";
}

void TestWindow::controlsAsDesigned()
{
    QFETCH(QString, name);
    QFETCH(QString, page);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    app::TForm1 form(fakePorts({}));

    // findChild() searches the whole window below the form, so it would find the control on a
    // wrong page too. The parent is compared next for that reason, and because the rectangle is
    // relative to the parent.
    auto *widget = form.findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), page);
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        // Labels size themselves to their text; their corner stays.
        QCOMPARE(label->pos(), geometry.topLeft());
        QCOMPARE(label->text(), text);
    } else {
        // For the other controls the whole rectangle counts. The casts below choose how to read
        // the text by the kind of control, and the last branch fails the row, so a control of a
        // new kind cannot pass with its text unread.
        QCOMPARE(widget->geometry(), geometry);
        if (auto *button = qobject_cast<QPushButton *>(widget))
            QCOMPARE(QString(button->text()).remove('&'), text);  // the text as shown, mnemonic aside
        else if (auto *box = qobject_cast<QComboBox *>(widget))
            QCOMPARE(box->currentText(), text);
        else if (auto *edit = qobject_cast<QLineEdit *>(widget))
            QCOMPARE(edit->text(), text);
        else if (auto *memo = qobject_cast<QPlainTextEdit *>(widget))
            QCOMPARE(memo->toPlainText(), text);
        else
            QFAIL("unexpected kind of control");
    }
}

void TestWindow::startState()
{
    app::TForm1 form(fakePorts({}));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QCOMPARE(form.windowTitle(), QString("Tarvelin  ПЕЧАТЬ v1"));
    QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet3);
    QStringList tabs;
    for (int i = 0; i < form.PageControl1->count(); ++i)
        tabs << form.PageControl1->tabText(i);
    QCOMPARE(tabs, QStringList({"Подключение ФР", "Запрос состояния", "Печать"}));

    QCOMPARE(form.N1->title(), QString("&Образец чека"));
    QCOMPARE(form.N2->text(), QString("&Открыть"));
    QCOMPARE(form.N3->text(), QString("&Сохранить"));

    QStringList ports, speeds;
    for (int i = 0; i < form.ComboBox1->count(); ++i)
        ports << form.ComboBox1->itemText(i);
    for (int i = 0; i < form.ComboBox2->count(); ++i)
        speeds << form.ComboBox2->itemText(i);
    QCOMPARE(ports, QStringList({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"}));
    QCOMPARE(speeds, QStringList({"2400", "4800", "9600", "19200", "38400", "57600", "115200"}));
    QVERIFY(form.ComboBox1->isEditable() && form.ComboBox2->isEditable());

    QVERIFY(form.Label67->isHidden());
    QCOMPARE(form.Memo1->blockCount(), 4);
    QCOMPARE(form.StatusPanel0->text(), QString());
    QCOMPARE(form.StatusPanel1->text(), QString());
    QVERIFY(form.StatusPanel0->x() < form.StatusPanel1->x());
    QVERIFY(form.StopButton->isHidden());

    // Client area below the menu as designed at the first start; it can
    // grow, never shrink below that.
    QCOMPARE(form.width(), 597);
    QCOMPARE(form.height() - form.menuBar()->height(), 450);
    QCOMPARE(form.minimumSize(), form.size());
    QVERIFY(form.maximumWidth() > 597 && form.maximumHeight() > form.height());
    QCOMPARE(form.StatusBar1->height(), 19);
    QCOMPARE(form.StatusPanel0->width(), 100);
}

void TestWindow::tabOrder_data()
{
    QTest::addColumn<QStringList>("chain");
    // The button that disconnects stands between Button4 and Button12, and the password field
    // comes straight after the search button. searchLeavesThePasswordAlone() depends on that last
    // neighbour.
    QTest::newRow("connection page") << QStringList{"ComboBox1", "ComboBox2", "Button4", "DisconnectButton", "Button12", "Edit33"};
    // The designed cycles, begun at the memo: Shift+Tab out of it leads to
    // the page tabs, not to a device button.
    QTest::newRow("state page") << QStringList{"Memo1", "Button15", "Button2"};
    QTest::newRow("print page") << QStringList{"Memo2", "Button1", "PreviewButton", "Button48"};
}

// Compares each name with the one after it, so a chain of four names gives three comparisons. The
// step from the last name back to the first is not compared.
void TestWindow::tabOrder()
{
    QFETCH(QStringList, chain);
    app::TForm1 form(fakePorts({}));
    for (int i = 0; i + 1 < chain.size(); ++i) {
        QWidget *from = form.findChild<QWidget *>(chain[i]);
        // The focus chain is read directly and no Tab keys are sent, so the form need not be shown
        // and the pages behind the front one can be tested as well. The chain also holds labels,
        // pages and other widgets that take no Tab, which the loop below steps over.
        QWidget *next = from->nextInFocusChain();
        // Skip what Tab never stops at, and an editable box's own line edit.
        while (next && (!(next->focusPolicy() & Qt::TabFocus) || next->parentWidget() == from))
            next = next->nextInFocusChain();
        QVERIFY(next);
        QCOMPARE(next->objectName(), chain[i + 1]);
    }
}

void TestWindow::fonts()
{
    app::TForm1 form(fakePorts({}));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // QFontInfo tells which font is really used, where QFont would only repeat the one asked for.
    // A machine without the font fails here and not later, in a test about line wrapping.
    QCOMPARE(QFontInfo(form.Memo2->font()).family(), QString("DejaVu Sans Mono"));
    QVERIFY(QFontInfo(form.Memo2->font()).fixedPitch());
    // A 42-character line of the sample fits the memo on one line.
    const QString rule(42, '-');
    // The document keeps its margin on both sides of the text, so twice the margin is taken from
    // the visible width before the comparison. If a line of 42 characters did not fit, the memo
    // would wrap it, and the print run sends the lines as the memo displays them.
    QVERIFY(form.Memo2->fontMetrics().horizontalAdvance(rule) <
            form.Memo2->viewport()->width() - 2 * form.Memo2->document()->documentMargin());
    // And Cyrillic has a real glyph, not a box.
    QVERIFY(form.Memo2->fontMetrics().inFont(QChar(0x0416)));  // Ж
    QVERIFY(form.Memo1->fontMetrics().inFont(QChar(0x0416)));
    QVERIFY(form.fontMetrics().inFont(QChar(0x0416)));
}

void TestWindow::connectShowsReadyDevice()
{
    // A state answer: date 10.03.26, time 10-03, serial 00123456, model 1B,
    // mode 01, shift count 0042.
    QByteArray state(22, '\0');
    state[0] = 0x55;
    state[3] = 0x26, state[4] = 0x03, state[5] = 0x10, state[6] = 0x10, state[7] = 0x03;
    state[11] = 0x12, state[12] = 0x34, state[13] = 0x56, state[14] = 0x1B;
    state[17] = 0x01, state[21] = 0x42;
    app::TForm1 form(fakePorts({{"COM1", FakePort::answering(state)}}));
    form.show();

    QTest::mouseClick(form.Button4, Qt::LeftButton);
    QVERIFY(!form.Button4->isEnabled());  // greyed out while the operation runs

    QTRY_VERIFY(!form.operationRunning());
    QCOMPARE(form.StatusPanel0->text(), QString("COM1"));
    // The state query that follows a ready find reports its own answer.
    QCOMPARE(form.StatusPanel1->text(), QString("00-Ошибок нет"));
    QCOMPARE(form.Memo1->toPlainText(), QString("Режим ФР -01\nДата  10.03.26\nВремя  10-03\n"
                                                "Зав.номер  00123456\nКоличество смен -  0042"));
    // The model's name in place of the caption, and the program's after it.
    QCOMPARE(form.windowTitle(), QString("ФЕЛИКС-3СК — Tarvelin"));
    QCOMPARE(form.Label67->text(), QString("00"));
    QVERIFY(form.Button4->isEnabled());
    QVERIFY(form.Button12->isEnabled());
}

void TestWindow::stateCodeButtonShowsMode()
{
    // In this answer 10 is the state code and A7 the mode. The two end up in different places,
    // Label67 and panel 1, which is what the test tells apart.
    app::TForm1 form(fakePorts({{"COM1", FakePort::answering(QByteArray("\x55\x10\xA7", 3))}}));
    form.show();
    form.Button4Click();
    QTRY_VERIFY(!form.operationRunning());

    QTest::mouseClick(form.Button2, Qt::LeftButton);
    QTRY_VERIFY(!form.operationRunning());
    // The memo gets the words of the mode without its code, and the lines the connection left
    // there are gone.
    QCOMPARE(form.Memo1->toPlainText(), QString("Дополнительный.ККМ не инициализирована"));
    // The mode, from byte 3 after a "10", with its words.
    QCOMPARE(form.StatusPanel1->text(), QString("A7-Дополнительный.ККМ не инициализирована"));
    QCOMPARE(form.Label67->text(), QString("10"));
}

void TestWindow::speedThatIsNoNumberShowsErrorBox()
{
    app::TForm1 form(fakePorts({{"COM1", FakePort::ready()}}));
    form.show();
    // A leftover text, so that the empty panel checked at the end shows the connect cleared it and
    // not merely that nothing had been written.
    form.StatusPanel1->setText("earlier");
    form.ComboBox2->setEditText("abc");

    MessageBoxCatcher box;
    box.arm();
    // The call comes back once the catcher has accepted the box. The fields of the catcher are
    // filled by then, so they are compared at once, without a QTRY.
    form.Button4Click();

    QCOMPARE(box.title, QString("Tarvelin"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY(box.text.contains("abc"));
    QTRY_VERIFY(!form.operationRunning());
    QCOMPARE(form.StatusPanel1->text(), QString());
    QCOMPARE(form.StatusPanel0->text(), QString());
}

void TestWindow::typingInPortBoxLeavesTheConnectedPortShown()
{
    app::TForm1 form(fakePorts({{"COM1", FakePort::ready()}}));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.Button4Click();
    QTRY_VERIFY(!form.operationRunning());
    QCOMPARE(form.StatusPanel0->text(), QString("COM1"));
    const QString connected = form.StatusPanel1->text();
    QVERIFY(!connected.isEmpty());

    // A port being typed is not the one connected: the status bar goes on
    // telling of COM1.
    form.ComboBox1->lineEdit()->selectAll();
    QTest::keyClicks(form.ComboBox1->lineEdit(), "COM7");
    QCOMPARE(form.StatusPanel0->text(), QString("COM1"));
    QCOMPARE(form.StatusPanel1->text(), connected);

    // Used, it is shown.
    form.Button4Click();
    QTRY_VERIFY(!form.operationRunning());
    QCOMPARE(form.StatusPanel0->text(), QString("COM7"));
    QCOMPARE(form.StatusPanel2->text(), QString("COM7: порт не найден"));
}

void TestWindow::searchThatFindsNothingLeavesLastPair()
{
    app::TForm1 form(fakePorts({}));
    form.show();

    // None of the ports exists, so the 63 tries fail without waiting for a device, and the default
    // time limit of QTRY_VERIFY is enough.
    form.Button12Click();
    QTRY_VERIFY(!form.operationRunning());

    // The boxes follow the search as it goes, and a search without a find leaves them at the last
    // pair tried: the last port in the list with the last speed.
    QCOMPARE(form.ComboBox1->currentText(), QString("COM9"));
    QCOMPARE(form.ComboBox2->currentText(), QString("115200"));
    // The program's selections raised no change: panel 1 keeps the search's text.
    QCOMPARE(form.StatusPanel1->text(), QString("Нет связи.СОМ порт отключен."));
    QCOMPARE(form.StatusPanel0->text(), QString());
    // The panel's short text names no port. The reason for the last failed try is kept in the
    // tooltip.
    QVERIFY(form.StatusPanel1->toolTip().contains("COM9: порт не найден"));
    QVERIFY(form.StopButton->isHidden());
}

void TestWindow::searchCanBeStoppedFromTheWindow()
{
    // Every port opens and stays silent: a long search.
    QHash<QString, FakePort::Device> devices;
    // A silent port opens, so each try has to wait for an answer that does not come. That leaves
    // time to press the stop button in the middle of a search.
    for (int n = 1; n <= 9; ++n)
        devices.insert(QString("COM%1").arg(n), FakePort::silent());
    app::TForm1 form(fakePorts(devices));
    form.show();

    QTest::mouseClick(form.Button12, Qt::LeftButton);
    QVERIFY(form.StopButton->isVisible());
    // 4800 is the second speed, so once it shows, the device thread is known to be inside the
    // search. A click before that could test a stop that came before the search had begun.
    QTRY_COMPARE(form.ComboBox2->currentText(), QString("4800"));
    QTest::mouseClick(form.StopButton, Qt::LeftButton);

    QTRY_VERIFY(!form.operationRunning());
    QCOMPARE(form.StatusPanel1->text(), QString("Поиск ФР остановлен.СОМ порт отключен."));
    // The search goes through the speeds of one port before it takes the next. COM1 still in the
    // box means the stop took effect within that first port and did not wait for the end of the
    // list.
    QCOMPARE(form.ComboBox1->currentText(), QString("COM1"));
    QVERIFY(form.StopButton->isHidden());
    QVERIFY(form.Button12->isEnabled());
}

void TestWindow::searchTriesTheTypedNetworkPortLast()
{
    const QString network = "rfc2217://192.0.2.7:2217";
    // The typed name is not among the nine listed ports, so it makes a tenth: 10 * 7 = 70 tries in
    // all. The device answers at 9600 only, so 2400 and 4800 fail on it first and the find is try
    // 63 + 3 = 66.
    app::TForm1 form(fakePorts({{network, FakePort::readyAt(9600)}}));
    form.show();
    form.ComboBox1->setEditText(network);

    form.Button12Click();
    QTRY_VERIFY(!form.operationRunning());

    QCOMPARE(form.StatusPanel0->text(), network);
    QCOMPARE(form.ComboBox1->currentText(), network);
    QCOMPARE(form.ComboBox2->currentText(), QString("9600"));
    // Found at its third speed, after the 63 tries on the listed ports.
    QCOMPARE(form.ProgressLabel->text(), QString("66 из 70"));
}

void TestWindow::connectsThroughSer2netFromThePortBox()
{
    // The program's own port, on the device thread, through a real ser2net.
    if (Ser2netProcess::executable().isEmpty())
        QSKIP("ser2net is not installed (Debian package ser2net, which scripts/install-deps installs)");
    // The simulator, the server and the form are declared in this order and destroyed in the
    // reverse one. The form goes first and gives up its port while the server and the device
    // behind it are still there.
    sim::Simulator device(9600);
    // The device's clock is set to a fixed time, so the date and time in the memo can be compared
    // as plain text further down.
    QVERIFY(fixDeviceClock(device));
    std::string error;
    QVERIFY2(device.start(&error), error.c_str());
    Ser2netProcess server;
    Ser2netProcess::Setup setup;
    setup.device = QString::fromStdString(device.slavePath());
    QString why;
    QVERIFY2(server.start(setup, &why), qPrintable(why));

    // No factory is passed, so the form makes its own port and not a fake one.
    app::TForm1 form;
    form.show();
    form.ComboBox1->setEditText(server.portName());
    form.ComboBox2->setEditText("9600");
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    // Another process and a real terminal take part here, so the wait is longer than the default
    // five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!form.operationRunning(), 10000);

    QCOMPARE(form.StatusPanel0->text(), server.portName());
    QCOMPARE(form.StatusPanel1->text(), QString("00-Ошибок нет"));
    QCOMPARE(form.Memo1->toPlainText(), QString("Режим ФР -01\nДата  17.11.25\nВремя  13-45\n"
                                                "Зав.номер  00123456\nКоличество смен -  0042"));
    // An empty tooltip means that no reason for a failure was left behind on the way to the good
    // result.
    QCOMPARE(form.StatusPanel1->toolTip(), QString());
}

void TestWindow::disconnectLetsThePortGo()
{
    // A registrar on a real terminal: while the window holds its port no
    // other program may open it; "Отключить ФР" lets it go, and "Подключить
    // ФР" takes it again.
    sim::Simulator device(9600);
    QVERIFY(fixDeviceClock(device));
    std::string error;
    QVERIFY2(device.start(&error), error.c_str());
    const QString path = QString::fromStdString(device.slavePath());

    app::TForm1 form;
    form.show();
    form.ComboBox1->setEditText(path);
    form.ComboBox2->setEditText("9600");
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form.operationRunning(), 10000);
    QCOMPARE(form.StatusPanel1->text(), QString("00-Ошибок нет"));

    // The second user of the terminal is a port object in the same process. It stands for another
    // program, and its attempts to open show from outside whether the window holds the port.
    port::SerialPort other;
    other.setName(path);
    other.setSpeed(9600);
    QVERIFY(!other.open());
    // The kind of failure is checked too, because an open that failed for a wrong path would also
    // satisfy the line above.
    QCOMPARE(int(other.openFailure()), int(port::OpenFailure::Busy));

    QTest::mouseClick(form.DisconnectButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form.operationRunning(), 10000);
    QCOMPARE(form.StatusPanel1->text(), QString("Нет связи.СОМ порт отключен."));
    QCOMPARE(form.StatusPanel2->text(), path + ": порт свободен для других программ");
    QVERIFY(other.open());
    // The second port must let go first, or the window could not take the terminal again in the
    // next step.
    other.close();

    QTest::mouseClick(form.Button4, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form.operationRunning(), 10000);
    QCOMPARE(form.StatusPanel1->text(), QString("00-Ошибок нет"));
    // Panel 1 alone could show a good answer from a port that was closed again afterwards. A
    // second refusal proves the window holds the port after the reconnect.
    QVERIFY(!other.open());
}

void TestWindow::closingDuringAnOperationDoesNotHang()
{
    QHash<QString, FakePort::Device> devices;
    for (int n = 1; n <= 9; ++n)
        devices.insert(QString("COM%1").arg(n), FakePort::silent());
    // Held by a pointer so that the test can destroy the form at a chosen moment, while the search
    // is still under way.
    auto form = std::make_unique<app::TForm1>(fakePorts(devices));
    form->show();
    form->Button12Click();
    // If the search had already ended, closing would be easy and the test would prove nothing, so
    // this is checked first.
    QVERIFY(form->operationRunning());
    QVERIFY(form->close());
    form.reset();  // joins the device thread; would hang if the search went on
}

// One row for each button that starts an operation. The list of controls that must be grey is the
// same for the six rows, since it does not matter which button started the work.
void TestWindow::deviceControlsAreGreyedOutWhileAnOperationRuns_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("connect") << "Button4";
    QTest::newRow("search") << "Button12";
    QTest::newRow("device state") << "Button15";
    QTest::newRow("state code") << "Button2";
    QTest::newRow("print") << "Button48";
    QTest::newRow("cut") << "Button1";
}

void TestWindow::deviceControlsAreGreyedOutWhileAnOperationRuns()
{
    QFETCH(QString, button);
    // Every control that starts a device operation or names its port.
    const QStringList deviceControls{"ComboBox1", "ComboBox2", "Button4", "Button12",
                                     "Button15",  "Button2",   "Button48", "Button1"};
    app::TForm1 form(fakePorts({{"COM1", FakePort::silent()}}));
    form.show();
    form.Button4Click();  // the port open, the device silent: every operation waits on it
    QTRY_VERIFY(!form.operationRunning());

    auto *start = form.findChild<QPushButton *>(button);
    QVERIFY(start);
    // click() works on a button whose page is not in front, as long as the button is enabled, so
    // the test need not change pages for each row.
    start->click();
    // No event loop has run since the click, so the operation must count as running, and the
    // controls must be grey, before the slot returns. Otherwise a quick second click could start
    // another operation.
    QVERIFY(form.operationRunning());
    for (const QString &name : deviceControls)
        QVERIFY2(!form.findChild<QWidget *>(name)->isEnabled(), qPrintable(name + " is enabled"));

    // A search tries seven speeds on the silent COM1 and waits for an answer at each, far longer
    // than the other operations that fail. The limit is set for the slowest row.
    QTRY_VERIFY_WITH_TIMEOUT(!form.operationRunning(), 60000);
    for (const QString &name : deviceControls)
        QVERIFY2(form.findChild<QWidget *>(name)->isEnabled(), qPrintable(name + " is disabled"));
}

void TestWindow::printRunSendsTheDisplayedLines()
{
    // The device's function runs on the device thread and raises this counter, which is a plain
    // int. The test therefore touches it only between operations: it is set to zero after the
    // connect, whose own state query is counted too, and read once the print run has ended.
    auto frames = std::make_shared<int>(0);
    app::TForm1 form(fakePorts({{"COM1", FakePort::answering([frames](const QByteArray &) {
                              ++*frames;
                              return QByteArray("\x55\x00", 2);
                          })}}));
    form.show();
    form.Button4Click();
    QTRY_VERIFY(!form.operationRunning());
    *frames = 0;

    // The print page is brought to the front so that the mouse click lands on a visible button, as
    // it would for a user.
    form.PageControl1->setCurrentWidget(form.TabSheet11);
    QTest::mouseClick(form.Button48, Qt::LeftButton);
    QVERIFY(form.Memo2->isReadOnly());  // the counted lines cannot change under the run
    QVERIFY(!form.N2->isEnabled());
    QVERIFY(form.StopButton->isVisible());

    QTRY_VERIFY(!form.operationRunning());
    // One frame for each line of the default sample. A line sent twice or an extra command in the
    // run would change the number.
    QCOMPARE(*frames, 21);
    QVERIFY(!form.Memo2->isReadOnly());
    QVERIFY(form.N2->isEnabled());
    QCOMPARE(form.StatusPanel1->text(), QString("00-Ошибок нет"));
    QCOMPARE(form.Memo1->toPlainText(), QString());  // every reception empties it
}

void TestWindow::printReachesTheWindowCoalesced()
{
    // A device that takes 10 ms over each line's enquiry: a run of some
    // 200 ms, in which the print run reports four things a line.
    const FakePort::Device device = FakePort::answering(QByteArray("\x55\x00", 2));
    // Only the enquiry byte is slowed down. With one enquiry for each of the 21 lines the run
    // takes at least 21 * 10 = 210 ms, long enough for several deliveries to the window.
    app::TForm1 form(fakePorts({{"COM1", [device](const QString &port, qint32 speed, quint8 sent) {
                              if (sent == devlink::ENQ)
                                  QThread::msleep(10);
                              return device(port, speed, sent);
                          }}}));
    form.show();
    form.Button4Click();
    QTRY_VERIFY(!form.operationRunning());
    QVERIFY(!form.Memo1->toPlainText().isEmpty());  // the state query's lines
    // The counter goes on from the connection before, so its value now is taken off later to leave
    // the deliveries of the print run alone.
    const int before = form.windowDisplay().wakeUps();

    QElapsedTimer clock;
    clock.start();
    form.Button48Click();
    QTRY_VERIFY_WITH_TIMEOUT(!form.operationRunning(), 30000);
    const qint64 ms = clock.elapsed();

    // The first report at once, then at most one delivery every 50 ms: never
    // a call onto the window's thread for each of the 84 reports.
    const int wakeUps = form.windowDisplay().wakeUps() - before;
    // A run of 210 ms may cause 210 / 50 + 3 = 7 deliveries, against 21 * 4 = 84 reports. The
    // limit grows with the time measured, so a slow machine does not make the test fail.
    QVERIFY2(wakeUps <= ms / app::WindowDisplay::interval + 3,
             qPrintable(QString("%1 wake-ups in %2 ms").arg(wakeUps).arg(ms)));
    // Without a lower limit the test would also pass if the counter stood still.
    QVERIFY(wakeUps >= 1);
    // What the run left is shown exactly once it has ended.
    QCOMPARE(form.StatusPanel1->text(), QString("00-Ошибок нет"));
    // Progress is reported many times in the run and most of the values may be passed over, but
    // the last one must arrive. A display that dropped the final report would stop at an earlier
    // number here.
    QCOMPARE(form.ProgressLabel->text(), QString("21 из 21"));
    QCOMPARE(form.Label67->text(), QString("00"));
    QCOMPARE(form.Memo1->toPlainText(), QString());  // emptied by the receptions
}

void TestWindow::emptySampleIsNotPrinted()
{
    app::TForm1 form(fakePorts({}));
    form.show();
    form.Memo2->clear();

    MessageBoxCatcher box;
    box.arm();
    form.Button48Click();

    QCOMPARE(box.title, QString("Error"));
    QCOMPARE(box.text, QString("Нет текста для печати!"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    // The refusal comes before any work is given to the device thread, so no operation is running
    // once the box is closed.
    QVERIFY(!form.operationRunning());
}

void TestWindow::displayedLinesFollowTheWrap_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    // A line break ends a line and does not begin another, so a single break is one empty line and
    // not two. The row with a, two empty lines and b gives four lines by the same rule.
    QTest::newRow("one line break") << "\n" << QStringList{""};
    QTest::newRow("no final break") << "a\nb" << QStringList{"a", "b"};
    QTest::newRow("empty lines count") << "a\n\n\nb\n" << QStringList{"a", "", "", "b"};
    QTest::newRow("42 characters fit") << QString(42, '-') + "\n" << QStringList{QString(42, '-')};
    // The word has four letters, so the TAB becomes four blanks and the number starts at column 8.
    // The device is sent blanks and no TAB.
    QTest::newRow("a TAB: blanks to the next stop of 8") << "Кофе\t120 руб" << QStringList{"Кофе    120 руб"};
    // split() leaves an empty part after a final line break. The first 21 parts are the lines that
    // are printed, the same number as the print tests count.
    QTest::newRow("default sample") << print::defaultSample()
                                    << print::defaultSample().split('\n').mid(0, 21);
}

void TestWindow::displayedLinesFollowTheWrap()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    app::TForm1 form(fakePorts({}));
    // The print page stays behind the first tab in this test, so the lines have to come out right
    // even when the memo has not been on the screen.
    form.show();
    form.Memo2->setPlainText(text);
    QCOMPARE(app::displayedLines(*form.Memo2), lines);
}

void TestWindow::wideLineIsPrintedAsSeveral()
{
    app::TForm1 form(fakePorts({}));
    form.show();
    // Six characters times 20 is 120, less the blank trimmed at the end. With the mark in front
    // the text is 120 characters long.
    const QString words = QString("слово ").repeated(20).trimmed();  // 119 characters
    form.Memo2->setPlainText("!" + words);

    form.PageControl1->setCurrentWidget(form.TabSheet11);  // where the print button is
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    const QStringList lines = app::displayedLines(*form.Memo2);
    // With 42 characters to a line, two lines would carry no more than 84 of the 120, so there
    // must be at least three.
    QVERIFY(lines.size() >= 3);
    // Joining with one blank gives the text back only if the breaks fall between words, each
    // taking exactly one blank, and if the mark stands on the first line alone.
    QCOMPARE(lines.join(' '), "!" + words);  // the blanks at a break are not sent
    for (const QString &line : lines)
        QVERIFY(line.size() <= print::paperColumns);
}

void TestWindow::traceWindowFollowsTheExchange()
{
    app::TForm1 form(fakePorts({{"COM1", FakePort::answering(QByteArray("\x55\x00", 2))}}));
    form.show();
    QCOMPARE(form.TraceAction->text(), QString("&Журнал обмена"));
    // The log window is opened before the connection, so the test sees it take in events as they
    // happen and not only fill itself once at the start.
    form.TraceAction->trigger();
    app::TraceWindow *window = form.findChild<app::TraceWindow *>();
    QVERIFY(window && window->isVisible());

    form.Button4Click();
    QTRY_VERIFY(!form.operationRunning());
    // The end of the operation and the last lines in the log window need not come together, so the
    // text is waited for separately.
    QTRY_VERIFY(window->view()->toPlainText().contains("Состояние ФР (3F)"));
    const QString text = window->view()->toPlainText();
    QVERIFY(text.contains("Подключение: COM1, 115200"));
    QVERIFY(text.contains("-> 05 ENQ"));
    QVERIFY(text.contains("<- 03 ETX"));
    QVERIFY(text.contains("=> 00-Ошибок нет"));
    // The byte view reads the bytes as the saved and appended logs do.
    QTRY_COMPARE(window->view()->toPlainText(), trace_reading::TraceText::of(form.trace().since(0)).join('\n'));
    QVERIFY(text.contains("-> 03 ETX"));
    QVERIFY(text.startsWith("==== 20"));  // the step's date

    QTemporaryDir dir;
    const QString path = dir.filePath("trace.txt");
    // Saves the whole log, including the connection step that came before the state query, which
    // is why the count below expects both enquiries.
    QVERIFY(window->saveTo(path));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()).count("-> 05 ENQ"), 2);  // the connect's and the query's

    window->findChild<QPushButton *>("TraceClear")->click();
    QCOMPARE(window->view()->toPlainText(), QString());
    // Sequence numbers start at 1, so since(0) returns the events that are kept. Clearing has to
    // empty the trace itself; otherwise the text would come back the next time the view is filled.
    QVERIFY(form.trace().since(0).isEmpty());
}

void TestWindow::traceKeepsFiftyThousandEvents()
{
    app::TForm1 form(fakePorts({}));
    form.show();
    trace::Trace &trace = form.trace();
    // The byte starts again at 0 after 255. Its value does not matter here, since the events are
    // told apart by their sequence numbers.
    for (int i = 0; i < 50'000; ++i)
        trace.sent(quint8(i));
    QVector<trace::TraceEvent> kept = trace.since(0);
    QCOMPARE(kept.size(), 50'000);
    QCOMPARE(kept.first().sequence, quint64(1));

    // One more: the oldest makes room.
    trace.received(0xAA);
    kept = trace.since(0);
    QCOMPARE(kept.size(), 50'000);
    // The numbers are not given out again when an event is dropped: after 50,001 events the trace
    // holds 2 to 50,001. A reader that remembers the last number it has seen can therefore go on
    // from there.
    QCOMPARE(kept.first().sequence, quint64(2));
    QCOMPARE(kept.last().byte, quint8(0xAA));

    // And the log window shows all that the trace keeps.
    app::TraceWindow *window = form.showTrace();
    // Only bare bytes were recorded and no step was begun, so there are no heading lines and one
    // event makes one block of text.
    QTRY_COMPARE(window->view()->blockCount(), 50'000);
    QVERIFY(window->view()->document()->lastBlock().text().endsWith("<- AA"));
}

void TestWindow::previewFollowsTheSample()
{
    app::TForm1 form(fakePorts({}));
    form.show();
    form.PageControl1->setCurrentWidget(form.TabSheet11);
    QTest::mouseClick(form.PreviewButton, Qt::LeftButton);
    auto *preview = form.findChild<app::ReceiptPreview *>();
    QVERIFY(preview && preview->isVisible());
    // The preview is filled after the window has appeared, so the text is waited for. The mark
    // looked for comes from the sample the memo starts with.
    QTRY_VERIFY(preview->paperText().contains("[ФП]"));

    form.Memo2->setPlainText("!ИТОГ 5\n");
    // The final break adds no second line. Waiting for exactly one line also shows that the old
    // sample has gone, and makes first() below valid.
    QTRY_COMPARE(preview->paperLayout().size(), 1);
    // The exclamation mark at the start of the line is what makes it bold.
    QCOMPARE(preview->paperLayout().first().form, print::LineForm::Bold);
}

namespace {

// Points TARVELIN_PORTS at a directory of the test's own for its lifetime.
struct PortsDirectory {
    // The members are set up before the constructor's body, so the old value of the variable is
    // read before the new one replaces it. The destructor puts it back before the folder is
    // deleted. Tests declare this object ahead of the window, so the window is created and
    // destroyed while the variable points here.
    QTemporaryDir dir;
    QByteArray before = qgetenv("TARVELIN_PORTS");
    PortsDirectory() { qputenv("TARVELIN_PORTS", dir.path().toLocal8Bit()); }
    ~PortsDirectory() { qputenv("TARVELIN_PORTS", before); }
    // An entry that stands for a device: a link to a character device.
    bool plugIn(const QString &name) { return QFile::link("/dev/null", dir.filePath(name)); }
    // Removes the link and leaves the device it points to alone.
    bool pull(const QString &name) { return QFile::remove(dir.filePath(name)); }
};

QStringList items(const QComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

const QStringList comPorts = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"};

}  // namespace

void TestWindow::portListShowsTheSystemsPortsWhenOpened()
{
    PortsDirectory ports;
    QVERIFY(ports.plugIn("COM1"));
    QVERIFY(ports.plugIn("ttyUSB0"));
    app::TForm1 form(fakePorts({}));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.ComboBox1->setEditText("мой порт");

    form.ComboBox1->showPopup();
    QTRY_VERIFY(form.ComboBox1->view()->isVisible());
    QCOMPARE(items(form.ComboBox1), comPorts + QStringList{"ttyUSB0"});
    QCOMPARE(form.ComboBox1->itemData(9, Qt::ToolTipRole).toString(), QString("/dev/null"));
    QCOMPARE(form.ComboBox1->currentText(), QString("мой порт"));  // the list changed, not the text
    form.ComboBox1->hidePopup();

    // An adapter plugged in, another pulled: the next opening shows it.
    QVERIFY(ports.plugIn("ttyACM0"));
    QVERIFY(ports.pull("ttyUSB0"));
    form.ComboBox1->showPopup();
    QTRY_COMPARE(items(form.ComboBox1), comPorts + QStringList{"ttyACM0"});
    QTRY_VERIFY(form.ComboBox1->view()->isVisible());
    form.ComboBox1->hidePopup();

    // Chosen from the list, the port is what closing saves; panel 0 shows
    // it only once it is used.
    form.ComboBox1->showPopup();
    QTRY_VERIFY(form.ComboBox1->view()->isVisible());
    QTest::keyClick(form.ComboBox1->view(), Qt::Key_End);
    QTest::keyClick(form.ComboBox1->view(), Qt::Key_Return);
    QCOMPARE(form.ComboBox1->currentText(), QString("ttyACM0"));
    QCOMPARE(form.StatusPanel0->text(), QString());
    QVERIFY(form.close());
    QCOMPARE(frontend::readConnection("COM1", "115200").port, QString("ttyACM0"));
}

void TestWindow::searchTriesThePortsTheSystemHasNow()
{
    PortsDirectory ports;
    const FakePort::Device device = FakePort::answering(QByteArray("\x55\x00", 2));
    // The fake has this port from the beginning, but the link in the folder is made later. The
    // search can learn of the port only by reading the folder again. Below 9600 the device returns
    // no bytes, so the first two speeds fail.
    app::TForm1 form(fakePorts({{"ttyUSB0", [device](const QString &port, qint32 speed, quint8 sent) {
                               return speed == 9600 ? device(port, speed, sent) : QByteArray();
                           }}}));
    form.show();
    // The window has listed the ports once the opened list shows.
    form.ComboBox1->showPopup();
    QTRY_VERIFY(form.ComboBox1->view()->isVisible());
    form.ComboBox1->hidePopup();
    // The folder is still empty, so the list holds the nine fixed names. This shows that the tenth
    // was not there before the search.
    QCOMPARE(form.ComboBox1->count(), 9);
    // Plugged in after the window listed the ports: the search lists them again.
    QVERIFY(ports.plugIn("ttyUSB0"));

    form.Button12Click();
    QTRY_VERIFY_WITH_TIMEOUT(!form.operationRunning(), 30000);

    QCOMPARE(items(form.ComboBox1), comPorts + QStringList{"ttyUSB0"});
    QCOMPARE(form.ComboBox1->currentText(), QString("ttyUSB0"));
    QCOMPARE(form.ComboBox2->currentText(), QString("9600"));
    QCOMPARE(form.StatusPanel0->text(), QString("ttyUSB0"));
    QCOMPARE(form.StatusPanel1->text(), QString("00-Ошибок нет"));  // the state query that follows
    // 63 tries on the absent COM ports, then three on ttyUSB0, of 70.
    QCOMPARE(form.ProgressLabel->text(), QString("66 из 70"));
    // The port that answered is the one kept for the next start.
    QVERIFY(form.close());
    QCOMPARE(frontend::readConnection("COM1", "115200").port, QString("ttyUSB0"));
    QCOMPARE(frontend::readConnection("COM1", "115200").speed, QString("9600"));
}

void TestWindow::panel2SaysWhyAndClearsAtTheNextOperation()
{
    // COM1 is left out, so the first connect finds no port. COM2 exists and gives a different
    // failure later, which shows that the panel's text belongs to the latest operation.
    app::TForm1 form(fakePorts({{"COM2", FakePort::ready()}}));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    form.Button4Click();  // COM1: no such port
    QTRY_VERIFY(!form.operationRunning());
    QCOMPARE(form.StatusPanel0->text(), QString("COM1"));
    QCOMPARE(form.StatusPanel1->text(), QString("Нет связи"));
    QCOMPARE(form.StatusPanel2->text(), QString("COM1: порт не найден"));
    // Right of panels 0 and 1, and seen without hovering.
    QVERIFY(form.StatusPanel2->isVisible());
    QVERIFY(form.StatusPanel2->x() > form.StatusPanel1->x());
    QVERIFY(form.StatusPanel2->width() > 0);
    QCOMPARE(form.StatusPanel2->toolTip(), QString("COM1: порт не найден"));
    // This reason fits the panel, so it is shown whole. panel2KeepsBothEndsOfALongReason() covers
    // one that does not fit.
    QCOMPARE(form.StatusPanel2->shownText(), QString("COM1: порт не найден"));

    form.ComboBox1->setEditText("COM2");
    form.Button4Click();
    // Compared before the event loop runs again, so the text must be cleared by the call itself
    // and not by a later report.
    QCOMPARE(form.StatusPanel2->text(), QString());  // cleared as the next operation starts
    QTRY_VERIFY(!form.operationRunning());
    // COM2 answers the enquiry but not the state query: that is what panel 2 tells now.
    QCOMPARE(form.StatusPanel2->text(), QString("Нет ответа от ФР"));
}

void TestWindow::printToAbsentPortEndsWithAVisibleFailure()
{
    app::TForm1 form(fakePorts({{"COM1", FakePort::answering(QByteArray("\x55\x00", 2))}}));
    form.show();
    // A good connection first, so that an old result without errors is on display. The failed
    // print has to replace it.
    form.Button4Click();
    QTRY_VERIFY(!form.operationRunning());
    QCOMPARE(form.StatusPanel1->text(), QString("00-Ошибок нет"));

    // The operator moves to a port where nothing is, and prints.
    form.ComboBox1->setEditText("COM5");
    form.Button4Click();
    QTRY_VERIFY(!form.operationRunning());
    form.PageControl1->setCurrentWidget(form.TabSheet11);
    QTest::mouseClick(form.Button48, Qt::LeftButton);
    QTRY_VERIFY(!form.operationRunning());
    // The run ends at the first line it cannot send: no line counts as printed, and panel 2 names
    // that line before the reason.
    QCOMPARE(form.StatusPanel1->text(), QString("Напечатано строк 0 из 21"));
    QCOMPARE(form.StatusPanel2->text(), QString("строка 1: COM5: порт не найден"));

    // The cut is an operation of its own with its own words in panel 1. As it has no lines, its
    // reason carries no line number.
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QTRY_VERIFY(!form.operationRunning());
    QCOMPARE(form.StatusPanel1->text(), QString("Отрезка не выполнена"));
    QCOMPARE(form.StatusPanel2->text(), QString("COM5: порт не найден"));
}

void TestWindow::searchLeavesThePasswordAlone_data()
{
    QTest::addColumn<bool>("found");
    QTest::newRow("device found") << true;
    QTest::newRow("nothing found") << false;
}

void TestWindow::searchLeavesThePasswordAlone()
{
    QFETCH(bool, found);
    QHash<QString, FakePort::Device> devices;
    if (found)
        devices.insert("COM2", FakePort::answering(QByteArray("\x55\x00", 2)));
    app::TForm1 form(fakePorts(devices));
    form.show();
    // The tests of keyboard focus mean something only in the active window, and
    // QApplication::focusWidget() further down is null without one.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    QTest::mouseClick(form.Button12, Qt::LeftButton);
    QVERIFY(form.operationRunning());
    // The click gives the focus to the search button, which is then greyed out. Qt moves the focus
    // on from a disabled widget, and the next one in the tab order is the password field, whose
    // text would be selected by that. The window has to send the focus elsewhere.
    QVERIFY(form.focusWidget() != form.Edit33);
    QVERIFY(!form.Edit33->hasSelectedText());
    QTRY_VERIFY_WITH_TIMEOUT(!form.operationRunning(), 30000);

    // Checked again after the search, because enabling the controls can move the focus as well.
    QVERIFY2(form.focusWidget() != form.Edit33, qPrintable(form.focusWidget()->objectName()));
    QVERIFY(!form.Edit33->hasSelectedText());
    // A key pressed now does not touch the password.
    QTest::keyClicks(QApplication::focusWidget(), "7");
    QCOMPARE(form.Edit33->text(), QString("30"));
}

void TestWindow::windowHasTheProgramsIcon()
{
    // The main function made by QTEST_MAIN knows nothing of the program's identity, so the test
    // sets it, before the window is built.
    app::identifyApplication();
    app::TForm1 form(fakePorts({}));
    QVERIFY(!form.windowIcon().isNull());
    // An icon may be set and still draw nothing when its image cannot be loaded, so a picture of a
    // definite size is asked for.
    QVERIFY(!form.windowIcon().pixmap(48, 48).isNull());  // the SVG renders
    QCOMPARE(QGuiApplication::desktopFileName(), app::desktopFileName);
    // The name the desktop knows the program by is the menu entry installed.
    QVERIFY(QFile::exists(QStringLiteral(TARVELIN_SOURCE_DIR "/packaging/") + app::desktopFileName + ".desktop"));
}

void TestWindow::panel2KeepsBothEndsOfALongReason()
{
    // A search that meets a port the user may not open: panel 1 then holds
    // its long text, and the reason beside it must still show the port and
    // the remedy.
    PortsDirectory ports;
    QVERIFY(ports.plugIn("ttyUSB0"));
    // fakePorts() only adds ports that have a device behind them. This one must refuse to open, so
    // the test brings its own factory.
    app::TForm1 form([] {
        auto port = std::make_unique<FakePort>();
        port->addFailingPort("ttyUSB0", port::OpenFailure::PermissionDenied, "Permission denied");
        return port;
    });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.Button12Click();
    QTRY_VERIFY(!form.operationRunning());

    const QString reason = "ttyUSB0: нет прав на порт: добавьте пользователя в группу dialout";
    QCOMPARE(form.StatusPanel1->text(), QString("Нет связи.СОМ порт отключен."));
    // The fixed names are tried first and are absent; the port from the folder comes last, so the
    // reason left on display is its own.
    QCOMPARE(form.StatusPanel2->text(), reason);
    QVERIFY(form.StatusPanel2->shownText() != reason);  // too wide for the panel here

    const QString shown = form.StatusPanel2->shownText();
    // The middle is left out and both ends stay. Cutting the text at its end, the usual way, would
    // drop the name of the group, which is the part the user needs.
    QVERIFY2(shown.startsWith("ttyUSB0: ") && shown.endsWith("dialout"), qPrintable(shown));
    // The shortened text must fit the inside of the panel, or it would be cut off again when
    // drawn.
    QVERIFY(form.StatusPanel2->fontMetrics().horizontalAdvance(shown) <= form.StatusPanel2->contentsRect().width());
    QCOMPARE(form.StatusPanel2->text(), reason);
    QCOMPARE(form.StatusPanel2->toolTip(), reason);
}

// Creates the main function that runs the slots. The generated file is included after it because
// the class, with its Q_OBJECT, is declared in this source file and not in a header.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
