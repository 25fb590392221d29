// The real serial port against the simulated device on a pseudo-terminal:
// port names through the ports directory, speeds, enquiry, connect, search.

#include "link/connection.h"
#include "link/serial_port.h"
#include "sim/simulator.h"
#include "tests/support/recording_display.h"

#include <QtTest>

using devlink::DeviceLink;

Q_DECLARE_METATYPE(sim::Behaviour)

class TestSerialSimulator : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void connect_data();
    void connect();
    void connectAtWrongSpeedGetsNoReply();
    void searchFindsDeviceOnCom3At9600();
    void exchangeWithEscapedAnswer_data();
    void exchangeWithEscapedAnswer();
    void missingPortIsExplained();
    void portHeldByAnotherUserIsBusy();

private:
    std::unique_ptr<QTemporaryDir> ports_;
    std::unique_ptr<sim::Simulator> device_;

    void startDevice(const QString &name, int speed)
    {
        device_ = std::make_unique<sim::Simulator>(speed);
        std::string error;
        QVERIFY2(device_->start(&error), error.c_str());
        QVERIFY2(device_->linkInto(ports_->path().toStdString(), name.toStdString(), &error),
                 error.c_str());
    }
};

void TestSerialSimulator::init()
{
    ports_ = std::make_unique<QTemporaryDir>();
    QVERIFY(ports_->isValid());
    qputenv("TARVELIN_PORTS", ports_->path().toLocal8Bit());
}

void TestSerialSimulator::cleanup()
{
    device_.reset();
    ports_.reset();
    qunsetenv("TARVELIN_PORTS");
}

void TestSerialSimulator::connect_data()
{
    QTest::addColumn<sim::Behaviour>("behaviour");
    QTest::addColumn<QString>("panel1");
    QTest::addColumn<int>("enquiries");
    QTest::newRow("ready") << sim::Behaviour::Normal << "ФР готов к работе.Скорость - 115200" << 2;
    QTest::newRow("busy") << sim::Behaviour::Busy << "ФР занят.Скорость - 115200" << 1;
    QTest::newRow("silent") << sim::Behaviour::Silent << "Нет связи" << 1;
    QTest::newRow("garbage") << sim::Behaviour::Garbage << "Нет связи" << 1;
}

void TestSerialSimulator::connect()
{
    QFETCH(sim::Behaviour, behaviour);
    QFETCH(QString, panel1);
    QFETCH(int, enquiries);
    startDevice("COM1", 115200);
    device_->setBehaviour(behaviour);

    devlink::SerialPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);
    int stateQueries = 0;
    devlink::connectDevice(link, "COM1", "115200", 115200, [&] {
        ++stateQueries;
        link.Zapros();
    });

    QCOMPARE(display.panel0, QString("COM1"));
    QCOMPARE(display.panel1, panel1);
    QVERIFY(port.isOpen());
    QCOMPARE(display.portProblem, QString());
    QCOMPARE(device_->enquiriesSeen(), enquiries);
    QCOMPARE(stateQueries, enquiries - 1);
}

void TestSerialSimulator::connectAtWrongSpeedGetsNoReply()
{
    startDevice("COM1", 9600);
    devlink::SerialPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);

    devlink::connectDevice(link, "COM1", "115200", 115200, {});

    QCOMPARE(display.panel1, QString("Нет связи"));
    QCOMPARE(device_->enquiriesSeen(), 0);
    QVERIFY(device_->bytesIgnored() >= 1);
}

void TestSerialSimulator::searchFindsDeviceOnCom3At9600()
{
    // COM1 and COM2 have no entry in the ports directory: they do not exist.
    startDevice("COM3", 9600);
    devlink::SerialPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);
    int stateQueries = 0;

    devlink::searchDevice(link, {"COM1", "COM2", "COM3", "COM4"},
                          {"2400", "4800", "9600", "19200", "38400", "57600", "115200"},
                          [&] { ++stateQueries; });

    QCOMPARE(display.tried.size(), 17);
    QCOMPARE(display.tried.last(), QString("COM3/9600"));
    QCOMPARE(display.panel0, QString("COM3"));
    QCOMPARE(display.panel1, QString("ФР готов.Скорость - 9600"));
    QCOMPARE(stateQueries, 1);
    QVERIFY(port.isOpen());
    QCOMPARE(device_->enquiriesSeen(), 1);
    QCOMPARE(device_->bytesIgnored(), 2);  // the ENQs at 2400 and 4800

    // The port left open is live at the found speed.
    link.Zapros();
    QCOMPARE(link.enqReply, QString("06"));
}

void TestSerialSimulator::exchangeWithEscapedAnswer_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("password 30") << "30";
    // Requests go unescaped: the device must still find the frame's end.
    QTest::newRow("password ETX") << "03";
    QTest::newRow("password DLE") << "10";
}

void TestSerialSimulator::exchangeWithEscapedAnswer()
{
    QFETCH(QString, password);
    startDevice("COM1", 115200);
    // The answer holds a DLE and an ETX, which go escaped on the wire.
    device_->setAnswer(0x45, {0x55, 0x00, 0x10, 0x03, 0x07});

    devlink::SerialPort port;
    RecordingDisplay display;
    display.password = password;
    DeviceLink link(port, display);
    devlink::connectDevice(link, "COM1", "115200", 115200, {});
    QCOMPARE(link.enqReply, QString("06"));

    const QByteArray frame = link.requestFrame(0x45);
    QVERIFY(link.command(frame));

    QCOMPARE(link.answerHex, QString("02550010030703"));
    QCOMPARE(display.panel1, QString("00-Ошибок нет"));
    QCOMPARE(link.lastCode, QString("00"));
    const auto frames = device_->frames();
    QCOMPARE(frames.size(), std::size_t(1));
    QVERIFY(frames[0].checksumOk);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(frames[0].bytes.data()), int(frames[0].bytes.size())),
             frame);
}

void TestSerialSimulator::missingPortIsExplained()
{
    devlink::SerialPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);

    devlink::connectDevice(link, "COM2", "9600", 9600, {});

    QVERIFY(!port.isOpen());
    QCOMPARE(port.openFailure(), devlink::OpenFailure::NoSuchPort);
    QCOMPARE(display.panel1, QString("Нет связи"));
    QVERIFY(display.portProblem.startsWith("COM2: порт не найден"));
}

void TestSerialSimulator::portHeldByAnotherUserIsBusy()
{
    startDevice("COM1", 115200);
    devlink::SerialPort first;
    first.setName("COM1");
    QVERIFY(first.open());

    devlink::SerialPort second;
    second.setName("COM1");
    QVERIFY(!second.open());
    QCOMPARE(second.openFailure(), devlink::OpenFailure::Busy);
    QVERIFY(!second.openFailureDetail().isEmpty());

    first.close();
    QVERIFY(second.open());
}

QTEST_GUILESS_MAIN(TestSerialSimulator)
#include "test_serial_simulator.moc"
