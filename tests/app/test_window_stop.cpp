// "Стоп" and Esc in the window end any operation at its next read, single
// queries too: a device that takes a frame and never answers it no longer
// holds the window's device buttons for the reception's ten seconds. The
// simulated device on a pseudo-terminal, the window's own serial port.

#include "app/tform1.h"
#include "sim/simulator.h"
#include "tests/support/fixed_device_clock.h"

#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

class TestWindowStop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void singleOperationStops_data();
    void singleOperationStops();

private:
    QTemporaryDir ports_;
};

void TestWindowStop::initTestCase()
{
    QApplication::setApplicationName("Tarvelin");
    QVERIFY(ports_.isValid());
    qputenv("TARVELIN_PORTS", ports_.path().toLocal8Bit());
}

void TestWindowStop::singleOperationStops_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("escape");  // else the stop button
    QTest::newRow("Запрос кода состояния, Esc") << "Button2" << true;
    QTest::newRow("Состояние ФР, Стоп") << "Button15" << false;
    QTest::newRow("Подключить ФР, Esc") << "Button4" << true;
}

void TestWindowStop::singleOperationStops()
{
    QFETCH(QString, button);
    QFETCH(bool, escape);
    sim::Simulator device(115200);
    QVERIFY(fixDeviceClock(device));
    std::string error;
    QVERIFY2(device.start(&error), error.c_str());
    QVERIFY2(device.linkInto(ports_.path().toStdString(), "COM4", &error), error.c_str());

    app::TForm1 form;
    form.show();
    form.ComboBox1->setEditText("COM4");
    form.ComboBox2->setEditText("115200");
    form.Button4Click();
    QTRY_VERIFY_WITH_TIMEOUT(!form.operationRunning(), 10'000);
    QCOMPARE(form.StatusPanel1->text(), QString("00-Ошибок нет"));

    // From now on the device acknowledges every enquiry and ignores the
    // frame after it: each reception would wait out its 51 reads.
    device.setBehaviour(sim::Behaviour::SilentAfterAck);
    const int before = device.enquiriesSeen();
    form.findChild<QPushButton *>(button)->click();
    QVERIFY(form.operationRunning());
    QVERIFY(form.StopButton->isVisible());
    const int enquiries = button == "Button4" ? 2 : 1;  // a connect's own, then its state query's
    QTRY_VERIFY_WITH_TIMEOUT(device.enquiriesSeen() >= before + enquiries, 10'000);
    QVERIFY(form.operationRunning());

    QElapsedTimer sinceStop;
    sinceStop.start();
    if (escape)
        QTest::keyClick(&form, Qt::Key_Escape);
    else
        form.StopButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(!form.operationRunning(), 30'000);
    // At its next read, not after the reception's ten seconds.
    QVERIFY2(sinceStop.elapsed() < 5000, qPrintable(QString("took %1 ms").arg(sinceStop.elapsed())));

    QCOMPARE(form.StatusPanel1->text(), QString("Остановлено"));
    QVERIFY(!form.StopButton->isVisible());
    QVERIFY(form.Button2->isEnabled());
    // A query stopped before its answer shows nothing of one: no "Нет
    // данных от ФР".
    QCOMPARE(form.Memo1->toPlainText(), QString());
}

QTEST_MAIN(TestWindowStop)
#include "test_window_stop.moc"
