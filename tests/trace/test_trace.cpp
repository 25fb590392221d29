// The exchange trace: a bounded record of every byte and port event,
// grouped by step, as the trace window shows it.

#include "link/connection.h"
#include "tests/support/fake_port.h"
#include "tests/support/recording_display.h"
#include "trace/trace.h"
#include "trace_reading/trace_text.h"

#include <QtTest>

using trace::Trace;
using trace::TraceEvent;
using Kind = trace::TraceEvent::Kind;

// Lets the enum be a column type in the data table of format().
Q_DECLARE_METATYPE(trace::TraceEvent::Kind)

namespace {

QStringList lines(const Trace &trace)
{
    QStringList out;
    for (const QString &line : trace_reading::TraceText::of(trace.since(0))) {
        // The clock columns differ from run to run: keep what follows them.
        if (line.startsWith("==== "))
            out << line.section("  ", 1);
        else if (!line.startsWith("---- "))
            out << line.mid(line.indexOf(" мс  ") + 5);
    }
    return out;
}

}  // namespace

class TestTrace : public QObject {
    Q_OBJECT
private slots:
    void keepsOnlyTheNewest();
    void clearKeepsSequencesGoing();
    void format_data();
    void format();
    void connectIsTracedByteForByte();
    void portThatDoesNotOpenIsTracedWithReason();
};

// Sequences start at 1, so byte i carries sequence i + 1. Of twelve events a trace of five keeps
// sequences 8 to 12, which are bytes 7 to 11. since() excludes the number it is given: since(10)
// returns 11 and 12, and since(12) nothing.
void TestTrace::keepsOnlyTheNewest()
{
    Trace trace(5);
    for (int i = 0; i < 12; ++i)
        trace.sent(quint8(i));
    const QVector<TraceEvent> kept = trace.since(0);
    QCOMPARE(kept.size(), 5);
    QCOMPARE(kept.first().sequence, quint64(8));
    QCOMPARE(kept.first().byte, quint8(7));
    QCOMPARE(kept.last().sequence, quint64(12));
    const QVector<TraceEvent> newer = trace.since(10);
    QCOMPARE(newer.size(), 2);
    QCOMPARE(newer.first().byte, quint8(10));
    QVERIFY(trace.since(12).isEmpty());
}

// A reader that polls with the last sequence it saw must not miss events after a clear. Here it
// saw 2, and the next event is 3; if numbering began again at 1, since(2) would come back empty.
void TestTrace::clearKeepsSequencesGoing()
{
    Trace trace(4);
    trace.sent(1);
    trace.sent(2);
    trace.clear();
    QVERIFY(trace.since(0).isEmpty());
    trace.received(3);
    const QVector<TraceEvent> after = trace.since(2);
    QCOMPARE(after.size(), 1);
    QCOMPARE(after.first().sequence, quint64(3));
    QCOMPARE(after.first().byte, quint8(3));
}

// Each row gives only the end of the expected line, because the clock before it depends on the
// time zone. The byte column is int so that rows can use plain literals; format() narrows it.
void TestTrace::format_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ending");
    // A lone byte stands outside any frame: it is what it equals.
    QTest::newRow("sent ENQ") << Kind::Sent << 0x05 << "" << "-> 05 ENQ";
    QTest::newRow("received ACK") << Kind::Received << 0x06 << "" << "<- 06 ACK";
    QTest::newRow("received NAK") << Kind::Received << 0x15 << "" << "<- 15 NAK";
    // A value without a control name is shown as hex alone.
    QTest::newRow("received data") << Kind::Received << 0x8C << "" << "<- 8C";
    QTest::newRow("DLE named") << Kind::Received << 0x10 << "" << "<- 10 DLE";
    QTest::newRow("unsent EOT") << Kind::Unsent << 0x04 << "" << "-x 04 EOT  не отправлен";
    QTest::newRow("silence") << Kind::Silence << 0 << "" << "<- (нет байта)";
    QTest::newRow("outcome") << Kind::Outcome << 0 << "00-Ошибок нет" << "=> 00-Ошибок нет";
    QTest::newRow("closed") << Kind::Closed << 0 << "" << "порт закрыт";
    // The two leading spaces are the gap between the header's clock and the title.
    QTest::newRow("group") << Kind::Group << 0 << "Состояние ФР (3F)" << "  Состояние ФР (3F)";
}

void TestTrace::format()
{
    QFETCH(Kind, kind);
    QFETCH(int, byte);
    QFETCH(QString, text);
    QFETCH(QString, ending);
    TraceEvent event{kind, 1, 1500, 0, quint8(byte), text};
    // A date line may come before the event's own line, so the last one is checked. The 1500 above
    // is microseconds into the step and must read as 1.500 мс; a group header has no such column.
    const QString line = trace_reading::TraceText::of({event}).last();
    QVERIFY2(line.endsWith(ending), qPrintable(line));
    if (kind != Kind::Group)
        QVERIFY2(line.contains("    1.500 мс"), qPrintable(line));
}

void TestTrace::connectIsTracedByteForByte()
{
    FakePort port;
    // The length is given because the 0x00 would otherwise end the string after one byte.
    port.addPort("COM1", FakePort::answering(QByteArray("\x55\x00", 2)));
    RecordingDisplay display;
    devlink::DeviceLink link(port, display);
    Trace trace;
    link.setTrace(&trace);

    devlink::connectDevice(link, "COM1", "9600", 9600, {});

    // The whole list is compared, so an extra byte or port event, such as a second ENQ, fails the
    // test too.
    QCOMPARE(lines(trace), QStringList({"Подключение: COM1, 9600", "порт открыт: COM1, 9600",
                                        "-> 05 ENQ", "<- 06 ACK", "=> ФР готов (ACK)"}));
}

// One port and one speed make exactly one step. As the port never opens, no byte may appear
// between the failure and the outcome, and the failure line must carry the system's own text.
void TestTrace::portThatDoesNotOpenIsTracedWithReason()
{
    FakePort port;
    port.addFailingPort("COM2", port::OpenFailure::Busy, "Device or resource busy");
    RecordingDisplay display;
    devlink::DeviceLink link(port, display);
    Trace trace;
    link.setTrace(&trace);

    devlink::searchDevice(link, {"COM2"}, {"2400"}, {});

    QCOMPARE(lines(trace), QStringList({"Поиск: COM2, 2400", "порт не открыт: COM2: Device or resource busy",
                                        "=> Поиск: ФР не найден"}));
}

QTEST_GUILESS_MAIN(TestTrace)
#include "test_trace.moc"
