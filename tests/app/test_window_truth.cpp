// What the operator sees is the truth, and typing cannot cut the paper: the
// window against the simulated device through the real serial port (and a
// real ser2net), with the device falling silent, busy or gone, or the
// network link lost under the state queries; success said in panel 2; Tab
// in the receipt text; the warning before characters that print otherwise;
// the port list's absent ports.

#include "app/port_box.h"
#include "app/tform1.h"
#include "frontend/saved_settings.h"
#include "sim/simulator.h"
#include "tests/support/fixed_device_clock.h"
#include "tests/support/received_frames.h"
#include "tests/support/ser2net_process.h"
#include "tests/support/unexpected_modals.h"

#include <QtTest>

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>

namespace {

// The longest an operation may take against a device that stays silent.
constexpr int operationBoundMs = 60'000;
const QString startCaption = "Tarvelin  ПЕЧАТЬ v1";
// The title once the simulator's model 1B is found: its name, then the program's.
const QString modelTitle = "ФЕЛИКС-3СК — Tarvelin";

// The commands among the frames a device took in.
QList<int> commands(const sim::Simulator &device)
{
    QList<int> list;
    for (const QByteArray &frame : frameBytes(device))
        if (frame.size() > 3)
            list << quint8(frame[3]);
    return list;
}

// Types the text into the widget as keys that carry it (QTest's key clicks
// take ASCII only).
void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, c == ' ' ? Qt::Key_Space : 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, c == ' ' ? Qt::Key_Space : 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Answers the next message box with the button of that object name, and
// keeps what it said.
struct BoxAnswer {
    QString objectName, buttonName, text, informative;
    bool seen = false;
    explicit BoxAnswer(QString button) : buttonName(std::move(button)) { poll(); }
    void poll()
    {
        QTimer::singleShot(10, &context, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box) {
                poll();
                return;
            }
            seen = true;
            objectName = box->objectName();
            text = box->text();
            informative = box->informativeText();
            if (buttonName == QLatin1String("Enter"))
                QTest::keyClick(box, Qt::Key_Return);  // the default button, as the operator's Enter
            else if (auto *button = box->findChild<QPushButton *>(buttonName))
                button->click();
            else
                box->reject();
        });
    }
    QObject context;
};

}  // namespace

class TestWindowTruth : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setApplicationName("Tarvelin"); }
    void init();
    void cleanup();

    void queryFailureShowsInTheStatusBar_data();
    void queryFailureShowsInTheStatusBar();
    void queryOnAPortNeverOpenedSaysSo_data();
    void queryOnAPortNeverOpenedSaysSo();
    void lostNetworkLinkShowsInTheStatusBar_data();
    void lostNetworkLinkShowsInTheStatusBar();
    void successIsSaidInPanel2();
    void stateCodeAnswerIsTheModeNotAnAnswerCode();
    void tabInTheReceiptTextCutsNothing();
    void tabInTheStateMemoStartsNothing();
    void unprintableCharactersAreToldBeforePrinting_data();
    void unprintableCharactersAreToldBeforePrinting();
    void previewPrintsWhatItShowsOrCloses_data();
    void previewPrintsWhatItShowsOrCloses();
    void portListMarksAbsentPorts();
    void absentPortWithDetailsIsMarkedToo_data();
    void absentPortWithDetailsIsMarkedToo();
    void takenButNotConfirmedIsSaidSo_data();
    void takenButNotConfirmedIsSaidSo();
    void silentDeviceIsNotBlamedOnTheSpeed();

private:
    // A window connected to the device on COM1, the model in its caption.
    bool connectWindow();

    std::unique_ptr<QTemporaryDir> ports_;
    std::unique_ptr<sim::Simulator> device_;
    std::unique_ptr<app::TForm1> form_;
};

void TestWindowTruth::init()
{
    // Each test starts as on a first run: on the first page, at the designed size.
    QFile::remove(frontend::settingsLocation());
    ports_ = std::make_unique<QTemporaryDir>();
    QVERIFY(ports_->isValid());
    qputenv("TARVELIN_PORTS", ports_->path().toLocal8Bit());
    device_ = std::make_unique<sim::Simulator>(115200);
    QVERIFY(fixDeviceClock(*device_));
    std::string error;
    QVERIFY2(device_->start(&error), error.c_str());
    QVERIFY2(device_->linkInto(ports_->path().toStdString(), "COM1", &error), error.c_str());
}

void TestWindowTruth::cleanup()
{
    form_.reset();
    device_.reset();
    ports_.reset();
}

bool TestWindowTruth::connectWindow()
{
    form_ = std::make_unique<app::TForm1>();  // the real serial port
    form_->show();
    // Whatever an earlier test's window saved at its close.
    form_->ComboBox1->setEditText("COM1");
    form_->ComboBox2->setEditText("115200");
    form_->Button4Click();
    if (!QTest::qWaitFor([this] { return !form_->operationRunning(); }, operationBoundMs))
        return false;
    device_->clearLog();
    return form_->StatusPanel1->text() == "00-Ошибок нет" && form_->windowTitle() == modelTitle;
}

void TestWindowTruth::queryFailureShowsInTheStatusBar_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("panel1");
    QTest::addColumn<QString>("panel2");
    QTest::addColumn<QString>("caption");

    for (const char *button : {"Button15", "Button2"}) {
        const QString b = button;
        QTest::addRow("%s, silent", button) << b << "silent" << "Нет связи" << "ФР не отвечает" << startCaption;
        QTest::addRow("%s, busy", button) << b << "busy" << "ФР занят.Скорость - 115200" << "ФР занят" << modelTitle;
        QTest::addRow("%s, no answer to the command", button)
            << b << "silent after ack" << "Нет ответа от ФР" << "Нет ответа от ФР" << startCaption;
        QTest::addRow("%s, damaged answer", button)
            << b << "wrong checksum" << "Ответ ФР искажен" << "Ответ ФР искажен" << modelTitle;
        QTest::addRow("%s, device gone", button)
            << b << "gone" << "Нет связи" << "COM1: устройство отключено: нажмите «Подключить ФР»" << startCaption;
    }
}

void TestWindowTruth::queryFailureShowsInTheStatusBar()
{
    QFETCH(QString, button);
    QFETCH(QString, fault);
    QFETCH(QString, panel1);
    QFETCH(QString, panel2);
    QFETCH(QString, caption);
    QVERIFY(connectWindow());

    if (fault == "silent")
        device_->setBehaviour(sim::Behaviour::Silent);
    else if (fault == "busy")
        device_->setBehaviour(sim::Behaviour::Busy);
    else if (fault == "silent after ack")
        device_->setBehaviour(sim::Behaviour::SilentAfterAck);
    else if (fault == "wrong checksum")
        device_->setBehaviour(sim::Behaviour::WrongChecksum);
    else if (fault == "gone")
        device_.reset();  // both ends of its line close, as a pulled cable

    form_->PageControl1->setCurrentWidget(form_->TabSheet4);
    QTest::mouseClick(form_->findChild<QPushButton *>(button), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form_->operationRunning(), operationBoundMs);

    QCOMPARE(form_->StatusPanel0->text(), QString("COM1"));
    QCOMPARE(form_->StatusPanel1->text(), panel1);
    QCOMPARE(form_->StatusPanel2->text(), panel2);
    QCOMPARE(form_->windowTitle(), caption);
}

void TestWindowTruth::queryOnAPortNeverOpenedSaysSo_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("device state") << "Button15";
    QTest::newRow("state code") << "Button2";
}

void TestWindowTruth::queryOnAPortNeverOpenedSaysSo()
{
    QFETCH(QString, button);
    form_ = std::make_unique<app::TForm1>();
    form_->show();
    form_->findChild<QPushButton *>(button)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!form_->operationRunning(), operationBoundMs);
    QCOMPARE(form_->StatusPanel1->text(), QString("Нет связи"));
    QCOMPARE(form_->StatusPanel2->text(), QString("порт закрыт: нажмите «Подключить ФР»"));
    QVERIFY(frameBytes(*device_).isEmpty());
}

void TestWindowTruth::lostNetworkLinkShowsInTheStatusBar_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("device state") << "Button15";
    QTest::newRow("state code") << "Button2";
}

void TestWindowTruth::lostNetworkLinkShowsInTheStatusBar()
{
    QFETCH(QString, button);
    if (Ser2netProcess::executable().isEmpty())
        QSKIP("ser2net is not installed (Debian package ser2net, which scripts/install-deps installs)");
    Ser2netProcess server;
    Ser2netProcess::Setup setup;
    setup.device = QString::fromStdString(device_->slavePath());
    QString why;
    QVERIFY2(server.start(setup, &why), qPrintable(why));

    form_ = std::make_unique<app::TForm1>();
    form_->show();
    form_->ComboBox1->setEditText(server.portName());
    form_->Button4Click();
    QTRY_VERIFY_WITH_TIMEOUT(!form_->operationRunning(), operationBoundMs);
    QCOMPARE(form_->StatusPanel1->text(), QString("00-Ошибок нет"));
    QCOMPARE(form_->windowTitle(), modelTitle);

    server.kill();  // the network link goes, as a crashed server or a pulled cable would end it
    form_->findChild<QPushButton *>(button)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!form_->operationRunning(), operationBoundMs);

    QCOMPARE(form_->StatusPanel1->text(), QString("Нет связи"));
    QCOMPARE(form_->StatusPanel2->text(),
             server.portName() + ": удалённая сторона закрыла соединение: нажмите «Подключить ФР»");
    QCOMPARE(form_->windowTitle(), startCaption);
}

void TestWindowTruth::successIsSaidInPanel2()
{
    form_ = std::make_unique<app::TForm1>();
    form_->show();

    // The search's find stays while the state query that follows fills panel 1.
    form_->Button12Click();
    QTRY_VERIFY_WITH_TIMEOUT(!form_->operationRunning(), operationBoundMs);
    QCOMPARE(form_->StatusPanel1->text(), QString("00-Ошибок нет"));
    QCOMPARE(form_->StatusPanel2->text(), QString("COM1: ФР готов.Скорость - 115200"));

    form_->Memo2->setPlainText("Кофе\n!ИТОГ 120\n");
    form_->Button48Click();
    QTRY_VERIFY_WITH_TIMEOUT(!form_->operationRunning(), operationBoundMs);
    QCOMPARE(form_->StatusPanel2->text(), QString("Напечатано строк 2 из 2"));

    form_->Button1Click();
    QTRY_VERIFY_WITH_TIMEOUT(!form_->operationRunning(), operationBoundMs);
    QCOMPARE(form_->StatusPanel1->text(), QString("00-Ошибок нет"));
    QCOMPARE(form_->StatusPanel2->text(), QString("Отрезка выполнена"));
}

void TestWindowTruth::stateCodeAnswerIsTheModeNotAnAnswerCode()
{
    // Byte 2 of the state code's answer is the mode: 67 there is a mode
    // with words, not "no paper", and the query is no failure. Panel 1
    // shows the mode, never an error word for a healthy device.
    QVERIFY(connectWindow());
    const QString panel2 = form_->StatusPanel2->text();
    device_->setAnswer(0x45, {0x55, 0x67});

    form_->PageControl1->setCurrentWidget(form_->TabSheet4);
    QTest::mouseClick(form_->Button2, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form_->operationRunning(), operationBoundMs);

    QCOMPARE(form_->Memo1->toPlainText(), QString("Дополнительный.Ввод времени после замены ядра"));
    QCOMPARE(form_->StatusPanel1->text(), QString("67-Дополнительный.Ввод времени после замены ядра"));
    QCOMPARE(form_->Label67->text(), QString("67"));
    // Not told as a failure, and the device is still the one connected.
    QCOMPARE(form_->StatusPanel2->text(), panel2);
    QCOMPARE(form_->windowTitle(), modelTitle);
}

void TestWindowTruth::tabInTheReceiptTextCutsNothing()
{
    QVERIFY(connectWindow());
    form_->PageControl1->setCurrentWidget(form_->TabSheet11);
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    form_->Memo2->clear();
    form_->Memo2->setFocus();
    QTRY_VERIFY(form_->Memo2->hasFocus());

    typeText(form_->Memo2, "Кофе");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    typeText(QApplication::focusWidget(), " 120 руб");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    // The TAB went into the text; the focus never left it.
    QCOMPARE(form_->Memo2->toPlainText(), QString("Кофе\t 120 руб \n"));
    QVERIFY(form_->Memo2->hasFocus());
    QVERIFY(!form_->operationRunning());

    // Shift+Tab leaves the memo for the page tabs, where Space and Enter
    // start nothing; Ctrl+Tab still turns the page.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QVERIFY2(qobject_cast<QTabBar *>(QApplication::focusWidget()),
             qPrintable(QApplication::focusWidget()->objectName()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!form_->operationRunning());
    form_->Memo2->setFocus();
    QTest::keyClick(form_->Memo2, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(form_->PageControl1->currentWidget(), form_->TabSheet3);

    QTest::qWait(300);  // a cut, had one started, would have reached the device by now
    QVERIFY(!form_->operationRunning());
    QVERIFY(!commands(*device_).contains(0x75));
    QCOMPARE(device_->tape(), std::vector<std::string>());
}

void TestWindowTruth::tabInTheStateMemoStartsNothing()
{
    QVERIFY(connectWindow());
    form_->PageControl1->setCurrentWidget(form_->TabSheet4);
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    form_->Memo1->setFocus();
    QTRY_VERIFY(form_->Memo1->hasFocus());
    QTest::keyClick(form_->Memo1, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(form_->Memo1->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QVERIFY(qobject_cast<QTabBar *>(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(!form_->operationRunning());
    // A real keyboard's Shift+Tab comes as Backtab: the same way out, from
    // either memo.
    for (QPlainTextEdit *memo : {form_->Memo1, form_->Memo2}) {
        form_->PageControl1->setCurrentWidget(memo == form_->Memo1 ? form_->TabSheet4 : form_->TabSheet11);
        memo->setFocus();
        QTRY_VERIFY(memo->hasFocus());
        QTest::keyClick(memo, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY2(qobject_cast<QTabBar *>(QApplication::focusWidget()),
                 qPrintable(QApplication::focusWidget()->objectName()));
    }
    QTest::qWait(300);
    QCOMPARE(commands(*device_), QList<int>());
}

void TestWindowTruth::unprintableCharactersAreToldBeforePrinting_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("frames");
    QTest::newRow("stop") << "DoNotPrint" << 0;
    // Enter on the warning must not print what the operator was just
    // warned of.
    QTest::newRow("Enter") << "Enter" << 0;
    QTest::newRow("print all the same") << "PrintAnyway" << 2;
    QTest::newRow("look at the preview first") << "ShowPreview" << 0;
}

void TestWindowTruth::unprintableCharactersAreToldBeforePrinting()
{
    QFETCH(QString, answer);
    QFETCH(int, frames);
    QVERIFY(connectWindow());
    form_->PageControl1->setCurrentWidget(form_->TabSheet11);
    form_->Memo2->setPlainText("Кофе\t120 руб\nЧек №15 — «Ёлка» ёж 5€ 1°C\n");
    // What an earlier print left: it must not stand for this one.
    form_->StatusPanel2->setText("Напечатано строк 21 из 21");

    BoxAnswer box(answer);
    form_->Button48Click();
    QTRY_VERIFY(box.seen);
    QCOMPARE(box.objectName, QString("UnprintableWarning"));
    // Line 2 only, its characters named once each in order; the TAB of line
    // 1 prints as the blanks it shows as.
    QVERIFY2(box.informative.startsWith("строка 2: № → ╣, — → Ч, « → л, Ё → и, » → ╗, ё → ╕, € → И, ° → ░\n"), qPrintable(box.informative));
    QVERIFY(!box.informative.contains("строка 1"));
    QVERIFY(box.informative.contains("«Просмотр»"));
    QTRY_VERIFY_WITH_TIMEOUT(!form_->operationRunning(), operationBoundMs);

    QCOMPARE(commands(*device_), QList<int>(frames, 0x4C));
    QCOMPARE(form_->StatusPanel2->text(), frames ? QString("Напечатано строк 2 из 2") : QString());
    QCOMPARE(form_->findChild<QDialog *>("PreviewWindow") != nullptr, answer == "ShowPreview");
    if (frames) {
        QCOMPARE(device_->tape().size(), std::size_t(2));  // the text as it was, warned of, not changed
        QCOMPARE(QString::fromStdString(device_->tape().front()), QString("P|Кофе    120 руб"));
    }
}

void TestWindowTruth::previewPrintsWhatItShowsOrCloses_data()
{
    QTest::addColumn<QString>("how");  // how the preview is left
    QTest::addColumn<int>("frames");
    QTest::newRow("Печатать") << "PreviewPrint" << 2;
    QTest::newRow("Закрыть") << "PreviewClose" << 0;
    QTest::newRow("Esc") << "Esc" << 0;
    // Enter must not print a receipt the operator only looked at.
    QTest::newRow("Enter") << "Enter" << 0;
}

void TestWindowTruth::previewPrintsWhatItShowsOrCloses()
{
    QFETCH(QString, how);
    QFETCH(int, frames);
    QVERIFY(connectWindow());
    form_->PageControl1->setCurrentWidget(form_->TabSheet11);
    form_->Memo2->setPlainText("Кофе 120 руб\nЧек №15\n");
    // What an earlier print left, which this one has not done.
    form_->StatusPanel2->setText("Напечатано строк 21 из 21");

    BoxAnswer box("ShowPreview");
    form_->Button48Click();
    QTRY_VERIFY(box.seen);
    auto *preview = form_->findChild<QDialog *>("PreviewWindow");
    QVERIFY(preview);
    QTRY_VERIFY(preview->isVisible());
    QCOMPARE(form_->StatusPanel2->text(), QString());
    QCOMPARE(commands(*device_), QList<int>());

    auto *print = preview->findChild<QPushButton *>("PreviewPrint");
    auto *close = preview->findChild<QPushButton *>("PreviewClose");
    QVERIFY(print && close);
    QCOMPARE(print->text(), QString("&Печатать"));
    QCOMPARE(close->text(), QString("&Закрыть"));
    // The paper shown is what goes out: no second warning.
    UnexpectedModals boxes;
    if (how == "Esc" || how == "Enter")
        QTest::keyClick(preview, how == "Esc" ? Qt::Key_Escape : Qt::Key_Return);
    else
        (how == "PreviewPrint" ? print : close)->click();
    QTRY_VERIFY(!preview->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!form_->operationRunning(), operationBoundMs);
    QCOMPARE(boxes.seen, QStringList());
    QCOMPARE(commands(*device_), QList<int>(frames, 0x4C));
    QCOMPARE(form_->StatusPanel2->text(), frames ? QString("Напечатано строк 2 из 2") : QString());
}

void TestWindowTruth::portListMarksAbsentPorts()
{
    // COM1 has the device behind it; COM2 to COM9 have nothing.
    form_ = std::make_unique<app::TForm1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    form_->ComboBox1->showPopup();
    QTRY_VERIFY(form_->ComboBox1->view()->isVisible());
    form_->ComboBox1->hidePopup();

    const QColor grey = form_->ComboBox1->palette().color(QPalette::Disabled, QPalette::Text);
    const auto tip = [this](int i) { return form_->ComboBox1->itemData(i, Qt::ToolTipRole).toString(); };
    const auto colour = [this](int i) { return form_->ComboBox1->itemData(i, Qt::ForegroundRole); };
    QVERIFY2(!tip(0).contains("нет устройства"), qPrintable(tip(0)));
    QVERIFY(!colour(0).isValid());
    for (int i = 1; i < 9; ++i) {
        QCOMPARE(form_->ComboBox1->itemText(i), QString("COM%1").arg(i + 1));
        QVERIFY2(tip(i).endsWith("нет устройства"), qPrintable(tip(i)));
        QCOMPARE(colour(i).value<QColor>(), grey);
        // Still there to be chosen.
        QVERIFY(form_->ComboBox1->model()->flags(form_->ComboBox1->model()->index(i, 0)) & Qt::ItemIsEnabled);
    }
    form_->ComboBox1->setCurrentIndex(4);
    QCOMPARE(form_->ComboBox1->currentText(), QString("COM5"));
}

void TestWindowTruth::takenButNotConfirmedIsSaidSo_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<sim::Behaviour>("behaviour");
    QTest::addColumn<QString>("panel1");
    QTest::addColumn<QString>("panel2");
    QTest::addColumn<QStringList>("tape");

    const QStringList lines = {"P|Кофе", "P|Чай"};
    const QString printed = "Напечатано строк 0 из 2";
    const QString check = "Напечатано строк 0 из 2, не подтверждено 2: проверьте чек на бумаге";
    QTest::newRow("print, damaged answers") << "Button48" << sim::Behaviour::WrongChecksum << printed << check << lines;
    QTest::newRow("print, answers cut off") << "Button48" << sim::Behaviour::CutOffMidAnswer << printed << check
                                            << lines;
    QTest::newRow("cut, damaged answer") << "Button1" << sim::Behaviour::WrongChecksum << "Отрезка не подтверждена"
                                         << "отрезка: Ответ ФР искажен: проверьте бумагу"
                                         << QStringList{"--- cut ---"};
    QTest::newRow("cut, answer cut off") << "Button1" << sim::Behaviour::CutOffMidAnswer
                                         << "Отрезка не подтверждена"
                                         << "отрезка: Нет ответа от ФР: проверьте бумагу"
                                         << QStringList{"--- cut ---"};
}

void TestWindowTruth::takenButNotConfirmedIsSaidSo()
{
    // The device takes each frame and carries it out; its answer then goes
    // wrong. The window never says "not done" of what may be on the paper.
    QFETCH(QString, button);
    QFETCH(sim::Behaviour, behaviour);
    QFETCH(QString, panel1);
    QFETCH(QString, panel2);
    QFETCH(QStringList, tape);
    QVERIFY(connectWindow());
    device_->clearTape();
    device_->setBehaviour(behaviour);
    form_->PageControl1->setCurrentWidget(form_->TabSheet11);
    form_->Memo2->setPlainText("Кофе\nЧай");

    QTest::mouseClick(form_->findChild<QPushButton *>(button), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form_->operationRunning(), operationBoundMs);

    QCOMPARE(form_->StatusPanel1->text(), panel1);
    QCOMPARE(form_->StatusPanel2->text(), panel2);
    QStringList onTape;
    for (const std::string &line : device_->tape())
        onTape << QString::fromStdString(line);
    QCOMPARE(onTape, tape);
}

void TestWindowTruth::silentDeviceIsNotBlamedOnTheSpeed()
{
    // One speed tried: the window cannot know the speed is wrong, and says
    // what it knows and what to check.
    device_->setBehaviour(sim::Behaviour::Silent);
    form_ = std::make_unique<app::TForm1>();
    form_->show();
    form_->ComboBox1->setEditText("COM1");
    form_->ComboBox2->setEditText("115200");
    form_->Button4Click();
    QTRY_VERIFY_WITH_TIMEOUT(!form_->operationRunning(), operationBoundMs);

    QCOMPARE(form_->StatusPanel1->text(), QString("Нет связи"));
    QCOMPARE(form_->StatusPanel2->text(),
             QString("COM1: нет ответа на 115200 бит/с: проверьте питание ФР, кабель и скорость"));
}

void TestWindowTruth::absentPortWithDetailsIsMarkedToo_data()
{
    QTest::addColumn<QString>("details");
    QTest::addColumn<QString>("tip");
    QTest::newRow("without details") << "" << app::PortBox::absentNote();
    // As the system's port list gives them: the device node.
    QTest::newRow("with details") << "/dev/ttyS3" << "/dev/ttyS3\n" + app::PortBox::absentNote();
}

void TestWindowTruth::absentPortWithDetailsIsMarkedToo()
{
    QFETCH(QString, details);
    QFETCH(QString, tip);
    app::PortBox box;
    port::PortChoice absent;
    absent.name = "COM4";
    absent.details = details;
    absent.present = false;
    box.setPorts({absent});
    QCOMPARE(box.itemData(0, Qt::ToolTipRole).toString(), tip);
    QCOMPARE(box.itemData(0, Qt::ForegroundRole).value<QColor>(), box.palette().color(QPalette::Disabled, QPalette::Text));
}

QTEST_MAIN(TestWindowTruth)
#include "test_window_truth.moc"
