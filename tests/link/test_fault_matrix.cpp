// Every way the simulated device can misbehave, through the real serial
// port on a pseudo-terminal: a connect (with its state query) ends within
// the read bound, leaves a clear report, and the next connect works.

#include "link/connection.h"
#include "link/serial_port.h"
#include "sim/simulator.h"
#include "tests/support/fixed_device_clock.h"
#include "status/queries.h"
#include "tests/support/recording_display.h"

#include <QtTest>

using devlink::DeviceLink;
using devlink::TraceEvent;

Q_DECLARE_METATYPE(sim::Behaviour)

namespace {

// The reads of one connect: the connect's enquiry, the query's enquiry,
// the first read and the ENQ wait (51), the STX wait (50), at most 100
// answer bytes, the checksum and the closing EOT.
constexpr int readBound = 1 + 1 + 51 + 50 + 100 + 2;

int reads(const devlink::Trace &trace)
{
    int n = 0;
    for (const TraceEvent &e : trace.since(0))
        n += e.kind == TraceEvent::Kind::Received || e.kind == TraceEvent::Kind::Silence;
    return n;
}

}  // namespace

class TestFaultMatrix : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void fault_data();
    void fault();
    void wrongSpeed();

private:
    void connect(const QString &speedText = "115200")
    {
        trace_.clear();
        link_->beginOperation();
        devlink::connectDevice(*link_, "COM1", speedText, speedText.toInt(),
                               [this] { status::Zapros_sostoyanie(*link_); });
    }
    void relink()
    {
        std::string error;
        QVERIFY2(device_->linkInto(ports_->path().toStdString(), "COM1", &error), error.c_str());
    }

    std::unique_ptr<QTemporaryDir> ports_;
    std::unique_ptr<sim::Simulator> device_;
    std::unique_ptr<devlink::SerialPort> port_;
    std::unique_ptr<RecordingDisplay> display_;
    std::unique_ptr<DeviceLink> link_;
    devlink::Trace trace_;
};

void TestFaultMatrix::init()
{
    ports_ = std::make_unique<QTemporaryDir>();
    qputenv("TARVELIN_PORTS", ports_->path().toLocal8Bit());
    device_ = std::make_unique<sim::Simulator>(115200);
    QVERIFY(fixDeviceClock(*device_));
    std::string error;
    QVERIFY2(device_->start(&error), error.c_str());
    relink();
    port_ = std::make_unique<devlink::SerialPort>();
    display_ = std::make_unique<RecordingDisplay>();
    link_ = std::make_unique<DeviceLink>(*port_, *display_);
    link_->setTrace(&trace_);
}

void TestFaultMatrix::cleanup()
{
    link_.reset();
    port_.reset();
    device_.reset();
    ports_.reset();
}

void TestFaultMatrix::fault_data()
{
    QTest::addColumn<sim::Behaviour>("behaviour");
    QTest::addColumn<QString>("panel1");
    QTest::addColumn<QStringList>("memo");
    const QStringList noData = {"Нет данных от ФР"};
    const QString noAnswer = "Нет ответа от ФР-Ошибка";
    QTest::newRow("normal") << sim::Behaviour::Normal << "00-Ошибок нет" << QStringList{"five lines"};
    QTest::newRow("busy") << sim::Behaviour::Busy << "ФР занят.Скорость - 115200" << QStringList{"", "", "", ""};
    QTest::newRow("silent") << sim::Behaviour::Silent << "Нет связи" << QStringList{"", "", "", ""};
    QTest::newRow("garbage") << sim::Behaviour::Garbage << "Нет связи" << QStringList{"", "", "", ""};
    QTest::newRow("silent after ACK") << sim::Behaviour::SilentAfterAck << noAnswer << noData;
    QTest::newRow("silent after ENQ") << sim::Behaviour::SilentAfterEnq << noAnswer << noData;
    QTest::newRow("no STX") << sim::Behaviour::NoStx << noAnswer << noData;
    QTest::newRow("cut off mid-answer") << sim::Behaviour::CutOffMidAnswer << noAnswer << noData;
    QTest::newRow("no ETX") << sim::Behaviour::NoEtx << noAnswer << noData;
    QTest::newRow("wrong checksum") << sim::Behaviour::WrongChecksum << "Ответ ФР искажен-Ошибка" << noData;
    QTest::newRow("no ACK to the frame") << sim::Behaviour::NoAckToFrame << "00-Ошибок нет" << QStringList{"five lines"};
    QTest::newRow("extra bytes after EOT") << sim::Behaviour::ExtraAfterEot << "00-Ошибок нет" << QStringList{"five lines"};
    QTest::newRow("pty closed mid-answer") << sim::Behaviour::HangUpMidAnswer << noAnswer << noData;
}

void TestFaultMatrix::fault()
{
    QFETCH(sim::Behaviour, behaviour);
    QFETCH(QString, panel1);
    QFETCH(QStringList, memo);
    device_->setBehaviour(behaviour);

    connect();

    QCOMPARE(display_->panel1, panel1);
    if (memo == QStringList{"five lines"})
        QCOMPARE(display_->memo1.size(), 5);
    else
        QCOMPARE(display_->memo1, memo);
    QVERIFY2(reads(trace_) <= readBound, qPrintable(QString::number(reads(trace_))));

    // The device mends its ways (or is plugged in again): the next connect works.
    device_->setBehaviour(sim::Behaviour::Normal);
    if (!device_->running()) {
        std::string error;
        QVERIFY2(device_->start(&error), error.c_str());
        relink();
    }
    connect();
    QCOMPARE(display_->panel1, QString("00-Ошибок нет"));
    QCOMPARE(display_->memo1.size(), 5);
    QCOMPARE(display_->memo1[0], QString("Режим ФР -01"));
}

void TestFaultMatrix::wrongSpeed()
{
    device_->setSpeed(9600);
    connect("115200");
    QCOMPARE(display_->panel1, QString("Нет связи"));
    QVERIFY(device_->bytesIgnored() >= 1);
    QCOMPARE(reads(trace_), 1);

    connect("9600");
    QCOMPARE(display_->panel1, QString("00-Ошибок нет"));
}

QTEST_GUILESS_MAIN(TestFaultMatrix)
#include "test_fault_matrix.moc"
