// The real serial port against the simulated device on a pseudo-terminal:
// port names through the ports directory, speeds, enquiry, connect, search.

#include "link/connection.h"
#include "port/serial_port.h"
#include "port/system_ports.h"
#include "print/default_sample.h"
#include "print/paper_cut.h"
#include "print/print_run.h"
#include "status/queries.h"
#include "sim/simulator.h"
#include "tests/support/fixed_device_clock.h"
#include "tests/support/recording_display.h"

#include <QtTest>

#include <atomic>
#include <thread>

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
    void frameSentJustBeforeTheCloseArrivesWhole();
    void searchFindsDeviceOnCom3At9600();
    void exchangeWithEscapedAnswer_data();
    void exchangeWithEscapedAnswer();
    void connectShowsTheDeviceState();
    void printSampleAndCutOntoTheTape();
    void noiseAfterEachAnswerLosesNoLine();
    void missingPortIsExplained();
    void portHeldByAnotherUserIsBusy();
    void searchFindsDeviceOnUsbAdapterAt9600();
    void printAndCutOnAbsentPortEndVisibly();
    void printAfterTheDeviceVanishedEndsVisibly();
    void bytesThatCameAreTakenWithoutWaiting();

private:
    std::unique_ptr<QTemporaryDir> ports_;
    std::unique_ptr<sim::Simulator> device_;

    void startDevice(const QString &name, int speed)
    {
        device_ = std::make_unique<sim::Simulator>(speed);
        QVERIFY(fixDeviceClock(*device_));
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
    // Garbage may be an old answer's tail: asked again once the line has
    // settled, four times in all.
    QTest::newRow("garbage") << sim::Behaviour::Garbage << "Нет связи" << 4;
}

void TestSerialSimulator::connect()
{
    QFETCH(sim::Behaviour, behaviour);
    QFETCH(QString, panel1);
    QFETCH(int, enquiries);
    startDevice("COM1", 115200);
    device_->setBehaviour(behaviour);

    port::SerialPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);
    int stateQueries = 0;
    devlink::connectDevice(link, "COM1", "115200", 115200, [&] {
        ++stateQueries;
        devlink::Exchange x;
        x.enq = link.Zapros();
        return x;
    });

    QCOMPARE(display.panel0, QString("COM1"));
    QCOMPARE(display.panel1, panel1);
    QVERIFY(port.isOpen());
    QCOMPARE(display.portProblem, QString());
    QCOMPARE(device_->enquiriesSeen(), enquiries);
    QCOMPARE(stateQueries, behaviour == sim::Behaviour::Normal ? enquiries - 1 : 0);
}

void TestSerialSimulator::connectAtWrongSpeedGetsNoReply()
{
    startDevice("COM1", 9600);
    port::SerialPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);

    devlink::connectDevice(link, "COM1", "115200", 115200, {});

    QCOMPARE(display.panel1, QString("Нет связи"));
    QCOMPARE(display.panel2, QString("COM1: нет ответа на 115200 бит/с: проверьте питание ФР, кабель и скорость"));
    QCOMPARE(device_->enquiriesSeen(), 0);
    QVERIFY(device_->bytesIgnored() >= 1);
}

void TestSerialSimulator::frameSentJustBeforeTheCloseArrivesWhole()
{
    // At 2400 a frame of 46 bytes is on the line for 190 ms after the write
    // has returned. The host closes its port (and so may set the line back
    // to another speed) while the device is still taking it in: the device
    // gets the frame as it was sent.
    startDevice("COM1", 2400);
    device_->setWireTime(true);
    std::atomic<int> taken{0};
    device_->setTrace([&](bool outgoing, std::uint8_t, bool) {
        if (!outgoing)
            ++taken;
    });
    port::SerialPort port;
    port.setName("COM1");
    port.setSpeed(2400);
    QVERIFY(port.open());
    QByteArray frame("\x02\x00\x30\x4C", 4);
    frame.append(QByteArray(40, 'A')).append('\x03');
    quint8 sum = 0;
    for (qsizetype i = 1; i < frame.size(); ++i)
        sum ^= quint8(frame[i]);
    frame.append(char(sum));
    QCOMPARE(port.sendBytes(frame), frame.size());
    QDeadlineTimer started(10'000);
    while (taken == 0 && !started.hasExpired())
        std::this_thread::yield();
    port.close();

    QTRY_COMPARE_WITH_TIMEOUT(int(device_->frames().size()), 1, 10'000);
    QCOMPARE(device_->frames().front().bytes, sim::Bytes(frame.begin(), frame.end()));
    QVERIFY(device_->frames().front().checksumOk);
    QCOMPARE(device_->bytesIgnored(), 0);
}

void TestSerialSimulator::searchFindsDeviceOnCom3At9600()
{
    // COM1 and COM2 have no entry in the ports directory: they do not exist.
    startDevice("COM3", 9600);
    port::SerialPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);
    int stateQueries = 0;

    devlink::searchDevice(link, {"COM1", "COM2", "COM3", "COM4"},
                          {"2400", "4800", "9600", "19200", "38400", "57600", "115200"},
                          [&] { ++stateQueries; return devlink::Exchange{}; });

    QCOMPARE(display.tried.size(), 17);
    QCOMPARE(display.tried.last(), QString("COM3/9600"));
    QCOMPARE(display.panel0, QString("COM3"));
    QCOMPARE(display.panel1, QString("ФР готов.Скорость - 9600"));
    QCOMPARE(stateQueries, 1);
    QVERIFY(port.isOpen());
    QCOMPARE(device_->enquiriesSeen(), 1);
    QCOMPARE(device_->bytesIgnored(), 2);  // the ENQs at 2400 and 4800

    // The port left open is live at the found speed.
    QCOMPARE(link.Zapros().hex(), QString("06"));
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

    port::SerialPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);
    link.setPassword(password);
    QCOMPARE(devlink::connectDevice(link, "COM1", "115200", 115200, {}).reply.hex(), QString("06"));

    const QByteArray frame = link.requestFrame(0x45);
    const devlink::Exchange x = link.command(frame);
    QVERIFY(x.sent);

    QCOMPARE(x.answer.hex(), QString("02550010030703"));
    QCOMPARE(display.panel1, QString("00-Ошибок нет"));
    QCOMPARE(link.lastCode(), QString("00"));
    const auto frames = device_->frames();
    QCOMPARE(frames.size(), std::size_t(1));
    QVERIFY(frames[0].checksumOk);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(frames[0].bytes.data()), int(frames[0].bytes.size())),
             frame);
}

void TestSerialSimulator::connectShowsTheDeviceState()
{
    startDevice("COM1", 115200);
    // The 10th of March at 10:03: DLE and ETX bytes inside the answer.
    QVERIFY(device_->setDate(10, 3, 26));
    QVERIFY(device_->setTime(10, 3));
    QVERIFY(device_->setSerialNumber("10031003"));
    QVERIFY(device_->setShiftCount(1003));
    device_->setModelCode(0x18);
    device_->setMode(0x02);

    port::SerialPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);
    devlink::connectDevice(link, "COM1", "115200", 115200, [&] { return status::Zapros_sostoyanie(link); });

    QCOMPARE(display.memo1, QStringList({"Режим ФР -02", "Дата  10.03.26", "Время  10-03",
                                         "Зав.номер  10031003", "Количество смен -  1003"}));
    QCOMPARE(display.caption, QString("ФЕЛИКС-РК Печать чеков"));
    QCOMPARE(display.panel1, QString("00-Ошибок нет"));

    // A wrong password is the device's to refuse, and the user reads why.
    link.setPassword("31");
    status::stateCodeQuery(link);
    QCOMPARE(display.panel1, QString("8C-Неверный пароль.Измените пароль на закладке НАСТРОЙКА"));
}

void TestSerialSimulator::printSampleAndCutOntoTheTape()
{
    startDevice("COM1", 115200);
    port::SerialPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);
    devlink::connectDevice(link, "COM1", "115200", 115200, {});

    QStringList lines = print::defaultSample().split('\n');
    lines.removeLast();
    print::printRun(link, lines);
    print::paperCut(link);

    const std::vector<std::string> tape = device_->tape();
    QStringList printed;
    for (const std::string &line : tape)
        printed << QString::fromStdString(line);
    QCOMPARE(printed.size(), 22);
    QCOMPARE(printed[0], QString("P|     Платежная система \"ОБРАЗЕЦ ЧЕКА\""));
    QCOMPARE(printed[2], QString("P|Терминал 1252"));
    QCOMPARE(printed[5], QString("B|ИТОГ                  _1200.00"));
    QCOMPARE(printed[6], QString("P|#1234 ДОК. 00123456     K30 12-08-14 15:11"));
    QCOMPARE(printed[7], QString("F|^ККМ С {ФП}  1234567     ИНН 123456789012^"));
    QCOMPARE(printed[10], QString("D|         СПАСИБО!"));
    for (int i = 11; i < 21; ++i)
        QCOMPARE(printed[i], QString("P|"));
    QCOMPARE(printed[21], QString("--- cut ---"));
    QCOMPARE(link.lastCode(), QString("02"));  // the wait ended on the mode after the cut
}

void TestSerialSimulator::noiseAfterEachAnswerLosesNoLine()
{
    // At the line's pace the noise after each EOT (NAK 33) comes after the
    // host has read the EOT and gone on: its NAK lands as the reply to the
    // next line's enquiry. The device is not busy, and every line prints.
    startDevice("COM1", 9600);
    device_->setWireTime(true);
    device_->setBehaviour(sim::Behaviour::ExtraAfterEot);
    port::SerialPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);
    QVERIFY(link.openPort("COM1", 9600));

    const QStringList lines{"one", "two", "three", "four"};
    const print::PrintSummary summary = print::printRun(link, lines);

    QCOMPARE(summary.printed, int(lines.size()));
    QCOMPARE(summary.unconfirmed, 0);
    QCOMPARE(int(device_->tape().size()), int(lines.size()));
    QCOMPARE(display.panel2, QString("Напечатано строк 4 из 4"));
}

void TestSerialSimulator::missingPortIsExplained()
{
    port::SerialPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);

    devlink::connectDevice(link, "COM2", "9600", 9600, {});

    QVERIFY(!port.isOpen());
    QCOMPARE(port.openFailure(), port::OpenFailure::NoSuchPort);
    QCOMPARE(display.panel1, QString("Нет связи"));
    QVERIFY(display.portProblem.startsWith("COM2: порт не найден"));
    QCOMPARE(display.panel2, QString("COM2: порт не найден"));
}

void TestSerialSimulator::portHeldByAnotherUserIsBusy()
{
    startDevice("COM1", 115200);
    port::SerialPort first;
    first.setName("COM1");
    QVERIFY(first.open());

    port::SerialPort second;
    second.setName("COM1");
    QVERIFY(!second.open());
    QCOMPARE(second.openFailure(), port::OpenFailure::Busy);
    QVERIFY(!second.openFailureDetail().isEmpty());

    // Connecting through the held port says so where the operator looks.
    RecordingDisplay display;
    DeviceLink link(second, display);
    devlink::connectDevice(link, "COM1", "115200", 115200, {});
    QCOMPARE(display.panel2, QString("COM1: порт занят"));

    first.close();
    QVERIFY(second.open());
}

void TestSerialSimulator::searchFindsDeviceOnUsbAdapterAt9600()
{
    // A registrar on a USB-serial adapter: no COM port at all, one ttyUSB0.
    startDevice("ttyUSB0", 9600);
    const QList<port::PortChoice> choices = port::portChoices();
    const QStringList ports = port::portNames(choices);
    QCOMPARE(ports.size(), 10);
    QCOMPARE(ports.last(), QString("ttyUSB0"));
    QCOMPARE(choices.last().details, QString::fromStdString(device_->slavePath()));

    port::SerialPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);
    int stateQueries = 0;
    devlink::searchDevice(link, ports, {"2400", "4800", "9600", "19200", "38400", "57600", "115200"},
                          [&] { ++stateQueries; return devlink::Exchange{}; });

    QCOMPARE(display.tried.size(), 9 * 7 + 3);
    QCOMPARE(display.tried.last(), QString("ttyUSB0/9600"));
    QCOMPARE(display.progressTotal, 70);
    QCOMPARE(display.panel0, QString("ttyUSB0"));
    QCOMPARE(display.panel1, QString("ФР готов.Скорость - 9600"));
    QCOMPARE(display.panel2, QString("ttyUSB0: ФР готов.Скорость - 9600"));  // where it was found
    QCOMPARE(stateQueries, 1);
    QVERIFY(port.isOpen());
    QCOMPARE(device_->enquiriesSeen(), 1);
    QCOMPARE(device_->bytesIgnored(), 2);  // the ENQs at 2400 and 4800

    // What the search found is a name the connect opens too.
    devlink::connectDevice(link, "ttyUSB0", "9600", 9600, {});
    QCOMPARE(display.panel1, QString("ФР готов к работе.Скорость - 9600"));
}

void TestSerialSimulator::printAndCutOnAbsentPortEndVisibly()
{
    startDevice("COM1", 115200);
    port::SerialPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);
    devlink::connectDevice(link, "COM1", "115200", 115200, [&] { return status::Zapros_sostoyanie(link); });
    QCOMPARE(display.panel1, QString("00-Ошибок нет"));

    // The operator connects to a port where nothing is, then prints and cuts.
    devlink::connectDevice(link, "COM5", "115200", 115200, {});
    QStringList lines = print::defaultSample().split('\n');
    lines.removeLast();
    print::printRun(link, lines);
    QCOMPARE(display.panel1, QString("Напечатано строк 0 из 21"));
    QCOMPARE(display.panel2, QString("строка 1: COM5: порт не найден"));

    print::paperCut(link);
    QCOMPARE(display.panel1, QString("Отрезка не выполнена"));
    QCOMPARE(display.panel2, QString("COM5: порт не найден"));
    QVERIFY(device_->tape().empty());
}

void TestSerialSimulator::printAfterTheDeviceVanishedEndsVisibly()
{
    startDevice("COM1", 115200);
    port::SerialPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);
    devlink::connectDevice(link, "COM1", "115200", 115200, [&] { return status::Zapros_sostoyanie(link); });
    QCOMPARE(display.panel1, QString("00-Ошибок нет"));

    // The cable is pulled mid-run: the device hangs up during line 2.
    print::printRun(link, {"one"});
    QCOMPARE(display.panel1, QString("00-Ошибок нет"));
    device_->setBehaviour(sim::Behaviour::HangUpMidAnswer);
    print::printRun(link, {"two", "three", "four"});

    // Only an answer with code 00 counts a line as printed: "two" reached
    // the paper before the hang-up, and no answer said so: it is not
    // confirmed, never "not printed". The lines after it did not go.
    QCOMPARE(display.panel1, QString("Напечатано строк 0 из 3"));
    QCOMPARE(display.panel2, QString("Напечатано строк 0 из 3, не подтверждено 1: проверьте чек на бумаге; "
                                     "строка 2: COM1: устройство отключено: нажмите «Подключить ФР»"));
    QCOMPARE(device_->tape().size(), std::size_t(2));
}

void TestSerialSimulator::bytesThatCameAreTakenWithoutWaiting()
{
    startDevice("COM1", 115200);
    port::SerialPort port;
    port.setName("COM1");
    port.setSpeed(115200);
    QVERIFY(port.open());
    QVERIFY(port.readWaitingByte() == std::nullopt);  // nothing has come

    QVERIFY(port.sendByte(0x05));
    // The host is held up while the reply comes: it is there afterwards.
    QThread::msleep(100);
    QCOMPARE(port.readWaitingByte(), std::optional<quint8>(0x06));
    // And nothing more is waited for.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(port.readWaitingByte() == std::nullopt);
    QVERIFY2(clock.elapsed() < port::Port::readTimeoutMs, qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(TestSerialSimulator)
#include "test_serial_simulator.moc"
