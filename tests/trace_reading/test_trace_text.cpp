// The exchange log as text: each byte named for what it stands as on the
// line, read by the same reading as the frame view, and the date wherever a
// reader needs it.

#include "link/connection.h"
#include "link/control_bytes.h"
#include "port/serial_port.h"
#include "sim/simulator.h"
#include "status/queries.h"
#include "tests/support/fixed_device_clock.h"
#include "tests/support/recording_display.h"
#include "trace/trace.h"
#include "trace_reading/trace_text.h"

#include <QtTest>

using trace::TraceEvent;
using trace_reading::TraceText;
using Kind = trace::TraceEvent::Kind;

namespace {

// What follows the clock columns of a byte's line: "<- 05 ENQ", "-> 30".
QString byteOf(const QString &line)
{
    return line.mid(line.indexOf(" мс  ") + 5);
}

// The byte lines of the step whose heading ends with `title`.
QStringList stepBytes(const QStringList &lines, const QString &title)
{
    QStringList bytes;
    bool in = false;
    for (const QString &line : lines) {
        if (line.startsWith("==== "))
            in = line.endsWith("  " + title);
        else if (in && (line.contains(" мс  -> ") || line.contains(" мс  <- ") || line.contains(" мс  -x ")))
            bytes << byteOf(line);
    }
    return bytes;
}

// Events one way or the other, one byte each, a millisecond apart.
QVector<TraceEvent> byteEvents(Kind kind, const QByteArray &bytes, qint64 fromMs = 0)
{
    QVector<TraceEvent> events;
    for (qsizetype i = 0; i < bytes.size(); ++i)
        events.append({kind, quint64(i + 1), i * 1000, fromMs + i, quint8(bytes[i]), {}});
    return events;
}

QDateTime utc(const QString &when)
{
    return QDateTime::fromString(when, Qt::ISODateWithMs);
}

}  // namespace

class TestTraceText : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void stateAnswerBytesAreData_data();
    void stateAnswerBytesAreData();
    void requestNamesOnlyItsOwnBytes_data();
    void requestNamesOnlyItsOwnBytes();
    void dateWhereItChanges();

private:
    std::unique_ptr<QTemporaryDir> ports_;
};

void TestTraceText::init()
{
    ports_ = std::make_unique<QTemporaryDir>();
    QVERIFY(ports_->isValid());
    qputenv("TARVELIN_PORTS", ports_->path().toLocal8Bit());
}

void TestTraceText::cleanup()
{
    ports_.reset();
    qunsetenv("TARVELIN_PORTS");
}

void TestTraceText::stateAnswerBytesAreData_data()
{
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    // Answer bytes 4 to 8 (year, month, day, hour, minute) as they cross the
    // line, the DLE that escapes an ETX or DLE among them included.
    QTest::addColumn<QStringList>("dateAndTime");
    QTest::newRow("05.06.26 04:03: ACK, ENQ, EOT and ETX values")
        << 5 << 6 << 26 << 4 << 3 << QStringList{"<- 26", "<- 06", "<- 05", "<- 04", "<- 10 DLE", "<- 03"};
    QTest::newRow("15.10.05 10:15: ENQ, DLE and NAK values")
        << 15 << 10 << 5 << 10 << 15
        << QStringList{"<- 05", "<- 10 DLE", "<- 10", "<- 15", "<- 10 DLE", "<- 10", "<- 15"};
}

void TestTraceText::stateAnswerBytesAreData()
{
    QFETCH(int, day);
    QFETCH(int, month);
    QFETCH(int, year);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(QStringList, dateAndTime);

    // The simulated device on a pseudo-terminal, its clock set.
    sim::Simulator device(115200);
    QVERIFY(fixDeviceClock(device));
    QVERIFY(device.setDate(day, month, year));
    QVERIFY(device.setTime(hour, minute));
    std::string error;
    QVERIFY2(device.start(&error), error.c_str());
    QVERIFY2(device.linkInto(ports_->path().toStdString(), "COM1", &error), error.c_str());

    port::SerialPort port;
    RecordingDisplay display;
    devlink::DeviceLink link(port, display);
    trace::Trace trace;
    link.setTrace(&trace);
    devlink::connectDevice(link, "COM1", "115200", 115200, [&] { return status::Zapros_sostoyanie(link); });
    const QString date = QStringLiteral("%1.%2.%3").arg(day, 2, 10, QChar('0')).arg(month, 2, 10, QChar('0')).arg(year, 2, 10, QChar('0'));
    QCOMPARE(display.memo1.value(1), "Дата  " + date);

    const QStringList lines = TraceText::of(trace.since(0));
    const QStringList bytes = stepBytes(lines, "Состояние ФР (3F)");
    // The exchange around the answer: every control byte named.
    QCOMPARE(bytes.mid(0, 9), QStringList({"-> 05 ENQ", "<- 06 ACK", "-> 02 STX", "-> 00", "-> 30", "-> 3F",
                                           "-> 03 ETX", "-> 0C", "<- 06 ACK"}));
    QCOMPARE(bytes.mid(9, 4), QStringList({"-> 04 EOT", "<- 05 ENQ", "-> 06 ACK", "<- 02 STX"}));
    // After the answer's first three bytes (55, the code, one more).
    QCOMPARE(bytes.mid(16, dateAndTime.size()), dateAndTime);
    // The answer's own ETX, its checksum, the host's ACK and the device's EOT.
    QCOMPARE(bytes.mid(bytes.size() - 4, 1), QStringList{"<- 03 ETX"});
    QCOMPARE(bytes[bytes.size() - 3].size(), 5);  // "<- XX", no name
    QCOMPARE(bytes.mid(bytes.size() - 2), QStringList({"-> 06 ACK", "<- 04 EOT"}));
    // Inside the answer nothing else is named but the DLEs that escape the
    // byte after them, which is data.
    const QStringList answer = bytes.mid(13, bytes.size() - 13 - 4);
    for (qsizetype i = 0; i < answer.size(); ++i) {
        if (answer[i].size() == 5)
            continue;
        QCOMPARE(answer[i], QString("<- 10 DLE"));
        QVERIFY(i + 1 < answer.size());
        QCOMPARE(answer[i + 1].size(), 5);
        ++i;
    }
}

void TestTraceText::requestNamesOnlyItsOwnBytes_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("unsent");
    QTest::addColumn<QStringList>("expected");
    // A print line whose data holds ETX, DLE, ENQ and NAK values: nothing
    // in a request is escaped, and only its first STX and its last ETX are
    // its own.
    QTest::newRow("print line") << QByteArray("\x02\x00\x30\x4C\x03\x10\x05\x15\x03\x7E", 10) << QByteArray()
                                << QStringList{"-> 02 STX", "-> 00", "-> 30", "-> 4C", "-> 03", "-> 10",
                                               "-> 05", "-> 15", "-> 03 ETX", "-> 7E"};
    QTest::newRow("a frame the line stopped taking")
        << QByteArray("\x02\x00\x30", 3) << QByteArray("\x4C\x05\x03\x7E", 4)
        << QStringList{"-> 02 STX", "-> 00", "-> 30", "-x 4C  не отправлен", "-x 05  не отправлен",
                       "-x 03  не отправлен", "-x 7E  не отправлен"};
    QTest::newRow("a frame the line never took")
        << QByteArray() << QByteArray("\x02\x00\x30\x45\x03\x76", 6)
        << QStringList{"-x 02 STX  не отправлен", "-x 00  не отправлен", "-x 30  не отправлен",
                       "-x 45  не отправлен", "-x 03 ETX  не отправлен", "-x 76  не отправлен"};
    QTest::newRow("an enquiry the line did not take") << QByteArray() << QByteArray("\x05", 1)
                                                      << QStringList{"-x 05 ENQ  не отправлен"};
}

void TestTraceText::requestNamesOnlyItsOwnBytes()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, unsent);
    QFETCH(QStringList, expected);
    QVector<TraceEvent> events{{Kind::Group, 0, 0, 0, 0, "Печать: строка 1"}};
    events += byteEvents(Kind::Sent, sent);
    events += byteEvents(Kind::Unsent, unsent);
    events.append({Kind::Outcome, 0, 0, 0, 0, "done"});
    QCOMPARE(stepBytes(TraceText::of(events), "Печать: строка 1"), expected);

    // Read as they come, the same lines, once the request has ended.
    TraceText text;
    QStringList lines;
    for (const TraceEvent &e : events)
        lines += text.add(e);
    QCOMPARE(lines, TraceText::of(events));
}

void TestTraceText::dateWhereItChanges()
{
    // A step that begins before midnight and ends after it, then one the
    // next morning; and a log that begins in the middle of a step.
    const qint64 evening = utc("2026-12-17T23:59:59.900Z").toMSecsSinceEpoch();
    const qint64 morning = utc("2026-12-18T08:00:00.000Z").toMSecsSinceEpoch();
    const QVector<TraceEvent> events{
        {Kind::Group, 1, 0, evening, 0, "Состояние ФР (3F)"},
        {Kind::Sent, 2, 50'000, evening + 50, devlink::ENQ, {}},
        {Kind::Received, 3, 150'000, evening + 150, devlink::ACK, {}},
        {Kind::Outcome, 4, 160'000, evening + 160, 0, "ФР готов (ACK)"},
        {Kind::Group, 5, 0, morning, 0, "Подключение: COM1, 115200"},
        {Kind::Sent, 6, 1'000, morning + 1, devlink::ENQ, {}},
    };
    QCOMPARE(TraceText::of(events),
             QStringList({"==== 2026-12-17 23:59:59.900  Состояние ФР (3F)",
                          "23:59:59.950     50.000 мс  -> 05 ENQ",
                          "---- 2026-12-18",
                          "00:00:00.050    150.000 мс  <- 06 ACK",
                          "00:00:00.060    160.000 мс  => ФР готов (ACK)",
                          "==== 2026-12-18 08:00:00.000  Подключение: COM1, 115200",
                          "08:00:00.001      1.000 мс  -> 05 ENQ"}));
    QCOMPARE(TraceText::of(events.mid(2, 2)),
             QStringList({"---- 2026-12-18", "00:00:00.050    150.000 мс  <- 06 ACK",
                          "00:00:00.060    160.000 мс  => ФР готов (ACK)"}));
}

QTEST_GUILESS_MAIN(TestTraceText)
#include "test_trace_text.moc"
