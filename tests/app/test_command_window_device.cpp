// The command window against the simulated device through the real serial
// port: the frame it shows is, byte for byte, the frame the device takes
// in, and the answer it shows is the device's.

#include "app/command_window.h"
#include "app/tform1.h"
#include "app/trace_window.h"
#include "frontend/saved_settings.h"
#include "sim/simulator.h"
#include "tests/support/fixed_device_clock.h"

#include <QtTest>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

// Makes the enum storable in a QVariant, which addColumn<sim::Behaviour>() and QFETCH need. It has
// to stand at global scope and ahead of their first use.
Q_DECLARE_METATYPE(sim::Behaviour)

namespace {

// The longest a command may take against a device that stays silent.
constexpr int exchangeBoundMs = 60'000;

// Writes bytes the way the frame view does, so that the two can be compared as text. The size is
// passed explicitly because frames hold zero bytes: 02 00 30 45 03 76 read as a C string would end
// after 02.
QString spaced(const sim::Bytes &bytes)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())).toHex(' ').toUpper());
}

}  // namespace

// Each row gets its own port directory, simulator and window: init() sets up the first two,
// connectedWindow() adds the window and connects it, and cleanup() takes all three down. The tests
// then fill in the command window, send, and compare what it shows with what the simulator logged.
class TestCommandWindowDevice : public QObject {
    Q_OBJECT
private slots:
    // Runs once, ahead of the first init(), so the name is set before the settings location is
    // asked for.
    void initTestCase() { QApplication::setApplicationName("Tarvelin"); }
    void init();
    void cleanup();

    void frameAsTheDeviceTakesIt_data();
    void frameAsTheDeviceTakesIt();
    void deviceMisbehaving_data();
    void deviceMisbehaving();

private:
    // A window connected to the device on COM1, its command window open.
    app::CommandWindow *connectedWindow();

    // Declared in the order they are built. Destruction runs backwards, as in cleanup(): window,
    // device, directory.
    std::unique_ptr<QTemporaryDir> ports_;
    std::unique_ptr<sim::Simulator> device_;
    std::unique_ptr<app::TForm1> form_;
};

void TestCommandWindowDevice::init()
{
    // The connect takes the port box from the settings an earlier window
    // saved: every test starts from none.
    QFile::remove(frontend::settingsLocation());
    ports_ = std::make_unique<QTemporaryDir>();
    QVERIFY(ports_->isValid());
    qputenv("TARVELIN_PORTS", ports_->path().toLocal8Bit());
    // connectedWindow() sets neither port nor speed, so this speed and the name COM1 must be the
    // ones a window without saved settings starts with.
    device_ = std::make_unique<sim::Simulator>(115200);
    // The "device state" row compares its answer byte for byte, 25 11 17 13 45 00 included, so the
    // clock must not run on.
    QVERIFY(fixDeviceClock(*device_));
    std::string error;
    QVERIFY2(device_->start(&error), error.c_str());
    QVERIFY2(device_->linkInto(ports_->path().toStdString(), "COM1", &error), error.c_str());
}

// The window goes first, while the device it is connected to still exists, and the directory last,
// since it holds the device's link. This also runs after a failed test, so the next one starts
// afresh.
void TestCommandWindowDevice::cleanup()
{
    form_.reset();
    device_.reset();
    ports_.reset();
}

// Failure is told by a null pointer, because QVERIFY returns without a value and cannot be used
// here; callers check the result themselves.
app::CommandWindow *TestCommandWindowDevice::connectedWindow()
{
    form_ = std::make_unique<app::TForm1>();  // the real serial port
    form_->show();
    form_->Button4Click();
    // Waiting this way keeps the event loop running, which lets the connect finish.
    if (!QTest::qWaitFor([this] { return !form_->operationRunning(); }, exchangeBoundMs))
        return nullptr;
    // An operation that has ended may still have failed; only this text tells a good connect.
    if (form_->StatusPanel1->text() != QString("00-Ошибок нет"))
        return nullptr;
    // The connect sends a state query of its own. Without this the test would find two frames
    // where it expects one.
    device_->clearLog();
    return form_->showCommandWindow();
}

// The last byte of each frame is the XOR of all bytes after the leading 02. For "state code":
// 00^30^45^03 = 76. The answers are listed up to their 03, without the check byte, as the window
// shows them.
void TestCommandWindowDevice::frameAsTheDeviceTakesIt_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("code");  // the line after "Код: ", or "Режим: " for a mode
    QTest::addColumn<QString>("label");

    // Byte 2 of the state code answer is the mode, no answer code.
    QTest::newRow("state code") << "30" << "45" << "" << "02 00 30 45 03 76" << "02 55 01 00 03"
                                << "01-Регистрация.Ожидание команды" << "Режим: ";
    QTest::newRow("device state") << "30" << "3F" << ""
                                  << "02 00 30 3F 03 0C"
                                  << "02 55 00 00 25 11 17 13 45 00 00 00 12 34 56 1B 03 00 01 00 01 00 42 "
                                     "00 00 00 00 00 00 00 00 03"
                                  << "00-Ошибок нет" << "Код: ";
    // The data goes between the command and the closing 03 and counts in the check byte:
    // 00^30^75^01^03 = 47.
    QTest::newRow("cut, one data byte") << "30" << "75" << "01" << "02 00 30 75 01 03 47" << "02 55 00 03"
                                        << "00-Ошибок нет" << "Код: ";
    // Nothing in the data is doubled or escaped: 10 and 03 go out as they are, and the 03 before
    // 42 does not end the frame. The command typed as 4c is shown as 4C.
    QTest::newRow("print line, DLE and ETX in the data")
        << "30" << "4c" << "41 10 03 42" << "02 00 30 4C 41 10 03 42 03 6F" << "02 55 00 03" << "00-Ошибок нет"
        << "Код: ";
    // A trailing h is accepted, and 31h goes out as 31.
    QTest::newRow("wrong password") << "31h" << "45" << "" << "02 00 31 45 03 77" << "02 55 8C 03"
                                    << "8C-Неверный пароль.Измените пароль на закладке НАСТРОЙКА" << "Код: ";
}

void TestCommandWindowDevice::frameAsTheDeviceTakesIt()
{
    QFETCH(QString, password);
    QFETCH(QString, command);
    QFETCH(QString, data);
    QFETCH(QString, frame);
    QFETCH(QString, answer);
    QFETCH(QString, code);
    QFETCH(QString, label);
    app::CommandWindow *window = connectedWindow();
    QVERIFY(window);

    // Set only after the connect, so the wrong password meets the command alone.
    form_->Edit33->setText(password);
    window->CommandEdit->setText(command);
    window->DataEdit->setText(data);
    const QString shown = window->FrameView->text();
    QCOMPARE(shown, frame);
    QTest::mouseClick(window->SendButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form_->operationRunning(), exchangeBoundMs);
    // The end of the operation need not be the moment the result appears, so the text is waited
    // for separately.
    QTRY_VERIFY(!window->ResultView->toPlainText().isEmpty());

    const std::vector<sim::ReceivedFrame> frames = device_->frames();
    // Also guards the frames[0] below, as a failed comparison leaves the test.
    QCOMPARE(frames.size(), std::size_t(1));
    QCOMPARE(spaced(frames[0].bytes), shown);
    QVERIFY(frames[0].checksumOk);

    const QString result = window->ResultView->toPlainText();
    // The line break in the pattern pins the end of the line; without it, extra bytes after the
    // expected ones would pass.
    QVERIFY2(result.contains("Запрос: " + shown + "\n"), qPrintable(result));
    QVERIFY2(result.contains("Ответ: " + answer + "\n"), qPrintable(result));
    QVERIFY2(result.contains(label + code + "\n"), qPrintable(result));
    QVERIFY2(result.contains("Контрольная сумма: верна ("), qPrintable(result));
    QCOMPARE(form_->StatusPanel1->text(), code);
}

void TestCommandWindowDevice::deviceMisbehaving_data()
{
    QTest::addColumn<sim::Behaviour>("behaviour");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("frameRow");  // what the frame view says of the step's telling row
    QTest::newRow("busy") << sim::Behaviour::Busy
                          << QStringList{"Ответ на ENQ: 15 (NAK), ФР занят: команда не отправлена."}
                          << "NAK: ФР занят";
    // The answer is the good one of the "state code" row, whose check byte is 55^01^00^03 = 57. A8
    // is 57 with every bit inverted.
    QTest::newRow("wrong checksum")
        << sim::Behaviour::WrongChecksum
        << QStringList{"Ответ: 02 55 01 00 03", "Код: 01-Ошибка  (ответ искажен)",
                       "Контрольная сумма: неверна: пришла A8, ожидалась 57"}
        << "ответ: код 01-Ошибка, КС A8 неверна (должна быть 57): ответ искажен";
    QTest::newRow("cut off") << sim::Behaviour::CutOffMidAnswer
                             << QStringList{"Ответ: 02 55 01  (оборван: ФР замолчал посреди ответа)",
                                            "Код: 01-Ошибка  (ответ не закончен)",
                                            "Контрольная сумма: не проверена: ответ не закончен"}
                             << "ответ оборван: 3 байта со STX";
}

void TestCommandWindowDevice::deviceMisbehaving()
{
    QFETCH(sim::Behaviour, behaviour);
    QFETCH(QStringList, lines);
    QFETCH(QString, frameRow);
    app::CommandWindow *window = connectedWindow();
    QVERIFY(window);
    app::TraceWindow *log = form_->showTrace();
    log->frameSwitch()->click();
    // Set after the connect, which needs a device that behaves.
    device_->setBehaviour(behaviour);

    window->CommandEdit->setText("45");
    window->send();
    QTRY_VERIFY_WITH_TIMEOUT(!form_->operationRunning(), exchangeBoundMs);
    QTRY_VERIFY(!window->ResultView->toPlainText().isEmpty());
    const QString result = window->ResultView->toPlainText();
    for (const QString &line : lines)
        QVERIFY2(result.contains(line + "\n"), qPrintable(result));

    // The log's frame view tells the same, and marks the step failed; it
    // catches up with the trace within its refresh.
    QTreeWidget *tree = log->frameView();
    // Looks the last step up anew on each try, since the view is still catching up, and gives an
    // empty string while there are no steps.
    const auto lastStep = [tree] {
        return tree->topLevelItemCount() ? tree->topLevelItem(tree->topLevelItemCount() - 1)->text(0) : QString();
    };
    QTRY_VERIFY2(lastStep().endsWith("Команда ФР (45)  — неудача"), qPrintable(lastStep()));
    // Fetched only after the wait above, which has shown that the tree is not empty.
    QTreeWidgetItem *step = tree->topLevelItem(tree->topLevelItemCount() - 1);
    QStringList meanings;
    for (int i = 0; i < step->childCount(); ++i)
        meanings << step->child(i)->text(4);
    // On a string list, contains() wants a whole row equal to the text, not a part of it.
    QVERIFY2(meanings.contains(frameRow), qPrintable(meanings.join('\n')));
}

QTEST_MAIN(TestCommandWindowDevice)
#include "test_command_window_device.moc"
