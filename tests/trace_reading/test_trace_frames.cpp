// The trace read as frames: the rows a technician sees for the exchanges
// the program really makes, run on the in-memory port.

#include "link/connection.h"
#include "link/control_bytes.h"
#include "status/queries.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_port.h"
#include "tests/support/recording_display.h"
#include "trace_reading/trace_frames.h"

#include <QtTest>

using trace_reading::FrameRow;
using trace_reading::FrameStep;
using trace::Trace;
using trace::TraceEvent;
using Kind = trace::TraceEvent::Kind;

namespace {

// A step as "title" and its rows as "direction | bytes | meaning", with
// " !" after a row that went wrong; times are left out.
QStringList rowsOf(const QVector<FrameStep> &steps)
{
    // A step gives one line for its title and one for each row. An empty field keeps its
    // separators, so a row with neither direction nor bytes, such as an outcome, begins with " |
    // | ".
    QStringList out;
    for (const FrameStep &step : steps) {
        out << QStringLiteral("== ") + step.title + (step.failed() ? QStringLiteral(" (неудача)") : QString());
        for (const FrameRow &row : step.rows)
            out << trace_reading::directionText(row.direction) + QStringLiteral(" | ") +
                       QString::fromLatin1(row.bytes.toHex(' ').toUpper()) + QStringLiteral(" | ") + row.meaning +
                       (row.bad ? QStringLiteral(" !") : QString());
    }
    return out;
}

// One link over an in-memory port, with its exchanges recorded in a trace. The link is built from
// the port and the display, so both must be declared before it: members are initialised in
// declaration order.
struct Rig {
    FakePort port;
    RecordingDisplay display;
    devlink::DeviceLink link{port, display};
    Trace trace;

    explicit Rig(FakePort::Device device)
    {
        port.attach(std::move(device));
        // Has to come before the first exchange: the tests compare whole steps, title row
        // included, and events made without a trace would be missing from them.
        link.setTrace(&trace);
    }
    // Reads the trace from its start on each call, so the rows of every exchange run on this rig
    // so far come back, not just those of the last one.
    QStringList rows() const { return rowsOf(trace_reading::frameSteps(trace.since(0))); }
};

// Builds an event by hand for tests that need exact times. The wall clock is derived from the
// microseconds, cut to whole milliseconds: 601'550 gives the base plus 601.
TraceEvent traced(Kind kind, qint64 us, quint8 byte = 0, const QString &text = {})
{
    // Shared by all tests of the run and never reset, so only the order of the numbers means
    // anything, not their values. Braced lists evaluate left to right, so events listed there are
    // numbered in the order written.
    static quint64 sequence = 0;
    return TraceEvent{kind, ++sequence, us, 1'700'000'000'000 + us / 1000, byte, text};
}

}  // namespace

// Two kinds of test: those that run real exchanges through a DeviceLink, where measured times vary
// and must be kept out of the comparison, and those that feed hand-made events or rows, where
// times are exact and can be checked.
class TestTraceFrames : public QObject {
    Q_OBJECT
private slots:
    void stateQuery();
    void busyDevice();
    void frameRefused();
    void damagedAnswer();
    void escapedAnswer();
    void cutOffAnswer();
    void answerWithoutEnd();
    void refusalCodeIsAFailure();
    void silentDeviceAndItsSilence();
    void silenceLengthAndCount();
    void requestThatIsNoFrame_data();
    void requestThatIsNoFrame();
    void portThatDoesNotOpen();
    void stepThatNeverReachedTheLine();
    void eventsBeforeAnyStep();
    void readingAsEventsComeGivesTheSameRows();
    void rowText();
};

void TestTraceFrames::stateQuery()
{
    // The port adds the framing to these five bytes. The checksum is the XOR of everything after
    // STX up to and including ETX: 55^00^26^11^17^03 = 76 for the answer, 00^30^3F^03 = 0C for the
    // request.
    Rig rig(FakePort::answering(bytes({0x55, 0x00, 0x26, 0x11, 0x17})));
    status::Zapros_sostoyanie(rig.link);
    QCOMPARE(rig.rows(), QStringList({
        "== Состояние ФР (3F)",
        "→ ФР | 05 | ENQ: ФР готов?",
        "← ФР | 06 | ACK: ФР готов",
        " |  | => ФР готов (ACK)",
        "→ ФР | 02 00 30 3F 03 0C | запрос: пароль 30, команда 3F, без данных, КС 0C верна",
        "← ФР | 06 | ACK: запрос принят",
        "→ ФР | 04 | EOT: передача окончена",
        "← ФР | 05 | ENQ: ФР передает ответ",
        "→ ФР | 06 | ACK: готов принять ответ",
        "← ФР | 02 55 00 26 11 17 03 76 | ответ: код 00-Ошибок нет, КС 76 верна",
        "→ ФР | 06 | ACK: ответ принят",
        "← ФР | 04 | EOT: обмен окончен",
        " |  | => 00-Ошибок нет",
    }));
}

void TestTraceFrames::busyDevice()
{
    Rig rig(FakePort::replying(devlink::NAK));
    status::stateCodeQuery(rig.link);
    // Only the NAK row carries the mark, the outcome does not: one bad row is enough to make the
    // whole step a failure.
    QCOMPARE(rig.rows(), QStringList({
        "== Запрос кода состояния (45) (неудача)",
        "→ ФР | 05 | ENQ: ФР готов?",
        "← ФР | 15 | NAK: ФР занят !",
        " |  | => ФР занят (NAK)",
    }));
}

void TestTraceFrames::frameRefused()
{
    // The device takes the enquiry and refuses the frame with NAK: nothing
    // is waited for after it, whatever the line still carries.
    Rig rig(FakePort::silent());
    // All replies are queued beforehand: ACK for the enquiry, NAK for the frame, then the makings
    // of an answer. Those last bytes must stay unread, or they would show up as rows after the
    // refusal.
    rig.port.input = bytes({devlink::ACK, devlink::NAK, devlink::ENQ}) +
                     FakePort::answerSequence(bytes({0x55, 0x00})).mid(2);
    rig.link.traceGroup("Запрос кода состояния (45)");
    rig.link.command(rig.link.requestFrame(0x45));
    const QStringList rows = rig.rows();
    QCOMPARE(rows.first(), QString("== Запрос кода состояния (45) (неудача)"));
    // Skips the title and the three rows of the enquiry (ENQ, ACK, outcome). Comparing everything
    // from there to the end also proves that no row follows the refusal.
    QCOMPARE(rows.mid(4), QStringList({
        "→ ФР | 02 00 30 45 03 76 | запрос: пароль 30, команда 45, без данных, КС 76 верна",
        "← ФР | 15 | NAK: запрос не принят !",
        " |  | => ФР отверг команду (NAK) !",
    }));
}

void TestTraceFrames::damagedAnswer()
{
    Rig rig(FakePort::silent());
    // The sum of 55, 8C and 03 is DA, but A9 is sent in its place. The answer still has its full
    // shape, so it is read to the end and acknowledged, and only the checksum tells that it is
    // damaged.
    rig.port.input = bytes({devlink::ACK, devlink::ACK, devlink::ENQ, devlink::STX, 0x55, 0x8C, 0x03, 0xA9,
                            devlink::EOT});
    rig.link.traceGroup("Состояние ФР (3F)");
    rig.link.command(rig.link.requestFrame(0x3F));
    const QStringList rows = rig.rows();
    QCOMPARE(rows.first(), QString("== Состояние ФР (3F) (неудача)"));
    QCOMPARE(rows.mid(rows.size() - 4), QStringList({
        "← ФР | 02 55 8C 03 A9 | ответ: код 8C-Неверный пароль.Измените пароль на закладке НАСТРОЙКА, "
        "КС A9 неверна (должна быть DA): ответ искажен !",
        "→ ФР | 06 | ACK: ответ принят",
        "← ФР | 04 | EOT: обмен окончен",
        // No sound answer came: the step's end is a failure too.
        " |  | => Ответ ФР искажен !",
    }));
}

void TestTraceFrames::escapedAnswer()
{
    // The data holds a DLE and an ETX value, and each goes out with a DLE before it: 10 03 becomes
    // 10 10 10 03. The ETX that ends the answer has none. The sum is 45 with or without the two
    // added DLEs, as equal bytes cancel in XOR.
    Rig rig(FakePort::answering(bytes({0x55, 0x00, 0x10, 0x03})));
    status::stateCodeQuery(rig.link);
    const QStringList rows = rig.rows();
    QCOMPARE(rows.first(), QString("== Запрос кода состояния (45)"));
    QVERIFY(rows.contains("← ФР | 02 55 00 10 10 10 03 03 45 | ответ: код 00-Ошибок нет, КС 45 верна; "
                          "без DLE: 02 55 00 10 03 03"));
}

void TestTraceFrames::cutOffAnswer()
{
    Rig rig(FakePort::silent());
    // The input runs out right after a DLE, with the byte it escapes still to come. The row must
    // show what did arrive, the lone DLE included: 02 55 10, three bytes.
    rig.port.input = bytes({devlink::ACK, devlink::ACK, devlink::ENQ, devlink::STX, 0x55, 0x10});
    rig.link.traceGroup("Состояние ФР (3F)");
    rig.link.command(rig.link.requestFrame(0x3F));
    const QStringList rows = rig.rows();
    // The length of the silence is measured while the test runs, so the expected text borrows it
    // from the row itself: section(", ", 1) is all that follows the first comma. The number of
    // reads is still checked.
    QCOMPARE(rows.mid(rows.size() - 3), QStringList({
        "← ФР | 02 55 10 | ответ оборван: 3 байта со STX !",
        // The silence that cut it, and the line let settle after it.
        "← ФР |  | тишина: 2 чтения без байта, " + rows[rows.size() - 2].section(", ", 1),
        " |  | => Нет ответа от ФР !",
    }));
}

void TestTraceFrames::answerWithoutEnd()
{
    Rig rig(FakePort::silent());
    // 130 bytes and no ETX among them. The answer is given up after 100 bytes past STX, and the
    // other 30 make a row of their own, which is not marked as bad.
    rig.port.input = bytes({devlink::ACK, devlink::ACK, devlink::ENQ, devlink::STX}) + QByteArray(130, 0x20);
    rig.link.traceGroup("Состояние ФР (3F)");
    rig.link.command(rig.link.requestFrame(0x3F));
    const QStringList rows = rig.rows();
    QCOMPARE(rows.mid(rows.size() - 4, 2), QStringList({
        "← ФР | 02 " + QString("20 ").repeated(100).trimmed() + " | ответ без ETX: 100 байт после STX !",
        "← ФР | " + QString("20 ").repeated(30).trimmed() + " | байты после ответа без конца: 30 байт",
    }));
}

void TestTraceFrames::refusalCodeIsAFailure()
{
    // Here nothing goes wrong on the line: the answer is whole and its checksum fits. The failure
    // comes from the code 8C inside it alone.
    Rig rig(FakePort::answering(bytes({0x55, 0x8C})));
    status::stateCodeQuery(rig.link);
    const QVector<FrameStep> steps = trace_reading::frameSteps(rig.trace.since(0));
    QCOMPARE(steps.size(), 1);
    QVERIFY(steps[0].failed());
    // A code the table does not know, as the state code query's mode in
    // byte 2, is no failure.
    Rig mode(FakePort::answering(bytes({0x55, 0x01, 0x00})));
    status::stateCodeQuery(mode.link);
    QVERIFY(!trace_reading::frameSteps(mode.trace.since(0))[0].failed());
}

void TestTraceFrames::silentDeviceAndItsSilence()
{
    FakePort port;
    port.addPort("COM1", FakePort::silent());
    RecordingDisplay display;
    devlink::DeviceLink link(port, display);
    Trace trace;
    link.setTrace(&trace);
    devlink::connectDevice(link, "COM1", "9600", 9600, {});

    QStringList rows = rowsOf(trace_reading::frameSteps(trace.since(0)));
    QCOMPARE(rows.size(), 5);
    // The time after the comma differs from run to run, so this row is checked in two pieces, its
    // text before the comma and its ending, and then removed to let the rest be compared exactly.
    QCOMPARE(rows[3].section(", ", 0, 0), QString("← ФР |  | нет ответа на ENQ: тишина: 1 чтение без байта"));
    QVERIFY(rows[3].endsWith(" мс !"));
    rows.removeAt(3);
    QCOMPARE(rows, QStringList({"== Подключение: COM1, 9600 (неудача)", " |  | порт открыт: COM1, 9600",
                                "→ ФР | 05 | ENQ: ФР готов?", " |  | => нет ответа на ENQ"}));
}

void TestTraceFrames::silenceLengthAndCount()
{
    // Three reads in a row that bring nothing, after the frame: one row,
    // from the end of the frame to the last of them.
    const QVector<TraceEvent> events{
        traced(Kind::Group, 0, 0, "Состояние ФР (3F)"),
        traced(Kind::Sent, 1000, devlink::STX), traced(Kind::Sent, 1010, 0x00), traced(Kind::Sent, 1020, 0x30),
        traced(Kind::Sent, 1030, 0x3F), traced(Kind::Sent, 1040, 0x03), traced(Kind::Sent, 1050, 0x0C),
        traced(Kind::Silence, 201'050), traced(Kind::Silence, 401'050), traced(Kind::Silence, 601'550),
        traced(Kind::Received, 601'600, devlink::ENQ),
    };
    const QVector<FrameStep> steps = trace_reading::frameSteps(events);
    QCOMPARE(steps.size(), 1);
    // The six sent bytes make one row, the three silences another and the ENQ the third. The group
    // event gives the step its title and no row.
    QCOMPARE(steps[0].rows.size(), 3);
    const FrameRow &silence = steps[0].rows[1];
    // From the last byte of the frame at 1050 to the last silence at 601'550: 600'500
    // microseconds, shown as 600.5 ms. The row's own time is where the silence began, not where
    // the first empty read was noted.
    QCOMPARE(silence.meaning, QString("тишина: 3 чтения без байта, 600.5 мс"));
    QCOMPARE(silence.sinceGroupUs, qint64(1050));
    QCOMPARE(silence.direction, FrameRow::Direction::In);
    QVERIFY(!silence.bad);  // the device may take its time before its ENQ
    QCOMPARE(steps[0].rows[2].meaning, QString("ENQ: ФР передает ответ"));
}

void TestTraceFrames::requestThatIsNoFrame_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("meaning");
    QTest::newRow("wrong checksum") << bytes({0x02, 0x00, 0x30, 0x45, 0x03, 0x77})
                                    << "запрос: пароль 30, команда 45, без данных, КС 77 неверна (должна быть 76)";
    QTest::newRow("no ETX") << bytes({0x02, 0x00, 0x30, 0x45, 0x76}) << "кадр запроса не по форме: 5 байт";
    // The checksum 77 is right for these bytes (01^30^45^03), so the 01 after STX is the only
    // thing that keeps this from being a request frame.
    QTest::newRow("byte 2 not 00") << bytes({0x02, 0x01, 0x30, 0x45, 0x03, 0x77})
                                   << "кадр запроса не по форме: 6 байт";
}

void TestTraceFrames::requestThatIsNoFrame()
{
    QFETCH(QByteArray, sent);
    QFETCH(QString, meaning);
    QVector<TraceEvent> events{traced(Kind::Group, 0, 0, "Команда ФР (45)")};
    for (const char b : sent)
        events << traced(Kind::Sent, 10, quint8(b));
    // A request without ETX has no end of its own to go by; a byte from the other side shows that
    // the host has stopped sending. It also gives the second row.
    events << traced(Kind::Received, 20, devlink::NAK);
    const QVector<FrameStep> steps = trace_reading::frameSteps(events);
    QCOMPARE(steps.size(), 1);
    QCOMPARE(steps[0].rows.size(), 2);
    QCOMPARE(steps[0].rows[0].bytes, sent);
    QCOMPARE(steps[0].rows[0].meaning, meaning);
    // The row is checked by itself because the step would count as failed anyway: a NAK to a
    // request is a bad row too.
    QVERIFY(steps[0].rows[0].bad);
    QVERIFY(steps[0].failed());
}

void TestTraceFrames::portThatDoesNotOpen()
{
    FakePort port;
    port.addFailingPort("COM2", port::OpenFailure::PermissionDenied, "Permission denied");
    RecordingDisplay display;
    devlink::DeviceLink link(port, display);
    Trace trace;
    link.setTrace(&trace);
    // One port and one speed make a single attempt, hence a single step. It fails through the row
    // of the port that did not open; the outcome "не найден" is not marked.
    devlink::searchDevice(link, {"COM2"}, {"9600"}, {});
    QCOMPARE(rowsOf(trace_reading::frameSteps(trace.since(0))),
             QStringList({"== Поиск: COM2, 9600 (неудача)", " |  | порт не открыт: COM2: Permission denied !",
                          " |  | => Поиск: ФР не найден"}));
}

void TestTraceFrames::stepThatNeverReachedTheLine()
{
    FakePort port;
    RecordingDisplay display;
    devlink::DeviceLink link(port, display);
    Trace trace;
    link.setTrace(&trace);
    status::stateCodeQuery(link);  // the port was never opened
    QCOMPARE(rowsOf(trace_reading::frameSteps(trace.since(0))),
             QStringList({"== Запрос кода состояния (45) (неудача)", " |  | => порт закрыт: ENQ не отправлен !"}));
}

void TestTraceFrames::eventsBeforeAnyStep()
{
    // With no group event before them the events still get a step, with an empty title. Only the
    // text form puts "(вне шага)" in its place; section("  ", 1) cuts off the date and time before
    // it.
    const QVector<FrameStep> steps =
        trace_reading::frameSteps({traced(Kind::Sent, 5, devlink::ENQ), traced(Kind::Received, 9, devlink::ACK)});
    QCOMPARE(rowsOf(steps), QStringList({"== ", "→ ФР | 05 | ENQ: ФР готов?", "← ФР | 06 | ACK: ФР готов"}));
    QCOMPARE(trace_reading::frameStepText(steps[0]).section("  ", 1), QString("(вне шага)"));
}

void TestTraceFrames::readingAsEventsComeGivesTheSameRows()
{
    Rig rig(FakePort::answering(bytes({0x55, 0x00, 0x10})));
    // The state query runs inside the connection, as its callback, and opens a step of its own.
    // With the state code query after it that makes the three steps expected below.
    devlink::connectDevice(rig.link, "COM1", "115200", 115200, [&] { return status::Zapros_sostoyanie(rig.link); });
    status::stateCodeQuery(rig.link);
    const QVector<TraceEvent> events = rig.trace.since(0);

    // The window reads a few events at a time and appends what it gets.
    trace_reading::FrameReader reader;
    QVector<FrameStep> steps;
    for (qsizetype i = 0; i < events.size(); ++i) {
        reader.add(events[i]);
        // Takes after the first event and then after every third, so the cuts fall inside frames
        // as well as between them. A row must not come out split or twice because of where a cut
        // falls.
        if (i % 3 == 0 || i + 1 == events.size()) {
            // The end of the trace has to be told before the last take, so that a row still
            // waiting for more bytes is handed over with it.
            if (i + 1 == events.size())
                reader.finish();
            for (trace_reading::FrameReader::Part &part : reader.take()) {
                // A step may be handed over in several parts: a continuing part brings only
                // further rows for the step already begun. The very first part can't be one, as
                // there is no step to add to.
                if (part.continues) {
                    QVERIFY(!steps.isEmpty());
                    steps.last().rows += part.step.rows;
                } else {
                    steps.append(part.step);
                }
            }
        }
    }
    QCOMPARE(steps.size(), 3);
    QCOMPARE(rowsOf(steps), rowsOf(trace_reading::frameSteps(events)));
}

void TestTraceFrames::rowText()
{
    FrameRow row;
    // The time is given in UTC and expected unchanged in the text, so the result does not depend
    // on the time zone of the machine.
    row.wallMs = QDateTime(QDate(2025, 11, 17), QTime(13, 45, 2, 125), Qt::UTC).toMSecsSinceEpoch();
    row.sinceGroupUs = 1234;
    row.direction = FrameRow::Direction::Out;
    row.bytes = bytes({0x02, 0x00, 0x30, 0x45, 0x03, 0x76});
    row.meaning = "запрос: пароль 30, команда 45, без данных, КС 76 верна";
    QCOMPARE(trace_reading::frameRowText(row),
             QString("13:45:02.125       +1.234 мс  → ФР  02 00 30 45 03 76  запрос: пароль 30, команда 45, "
                     "без данных, КС 76 верна"));
    // Without a direction its column stays as four blanks, so the meanings still line up. Without
    // bytes their column is left out altogether, separator included.
    row.direction = FrameRow::Direction::None;
    row.bytes.clear();
    row.meaning = "порт не открыт: COM2: Permission denied";
    row.bad = true;
    QCOMPARE(trace_reading::frameRowText(row),
             QString("13:45:02.125       +1.234 мс        порт не открыт: COM2: Permission denied  [!]"));

    // The step has no failure flag to set: its "[неудача]" comes from the one bad row put in it.
    FrameStep step{"Поиск: COM2, 9600", row.wallMs, {row}};
    QCOMPARE(trace_reading::frameStepText(step), QString("==== 2025-11-17 13:45:02.125  Поиск: COM2, 9600  [неудача]"));
}

QTEST_GUILESS_MAIN(TestTraceFrames)
#include "test_trace_frames.moc"
