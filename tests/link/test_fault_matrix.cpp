// Every operation under every way the simulated device can misbehave,
// through the real serial port on a pseudo-terminal: each case ends within
// the bound its time-outs give, shows what happened, keeps the exchange's
// rules on the wire (no frame after a NAK, EOT and ACK where due), and the
// next connect works. The cases run side by side, each on a thread of its
// own with its own device and port; the rows then check what each saw.

#include "link/connection.h"
#include "port/serial_port.h"
#include "print/paper_cut.h"
#include "print/print_run.h"
#include "sim/simulator.h"
#include "status/queries.h"
#include "tests/support/fixed_device_clock.h"
#include "tests/support/recording_display.h"
#include "tests/support/wire_log.h"

#include <QtTest>

#include <algorithm>
#include <array>

using devlink::DeviceLink;
using sim::Behaviour;

Q_DECLARE_METATYPE(Behaviour)

namespace {

enum class Operation { Connect, Search, StateCode, State, PrintRun, Cut };

struct Named {
    const char *name;
    Behaviour behaviour;
};
const std::array<Named, 13> behaviours = {{
    {"normal", Behaviour::Normal},
    {"busy", Behaviour::Busy},
    {"silent", Behaviour::Silent},
    {"garbage", Behaviour::Garbage},
    {"silent after ACK", Behaviour::SilentAfterAck},
    {"silent after ENQ", Behaviour::SilentAfterEnq},
    {"no STX", Behaviour::NoStx},
    {"cut off mid-answer", Behaviour::CutOffMidAnswer},
    {"no ETX", Behaviour::NoEtx},
    {"wrong checksum", Behaviour::WrongChecksum},
    {"no ACK to the frame", Behaviour::NoAckToFrame},
    {"extra bytes after EOT", Behaviour::ExtraAfterEot},
    {"pty closed mid-answer", Behaviour::HangUpMidAnswer},
}};
const std::array<std::pair<const char *, Operation>, 6> operations = {{
    {"connect", Operation::Connect},
    {"search", Operation::Search},
    {"state code query", Operation::StateCode},
    {"state query", Operation::State},
    {"print run", Operation::PrintRun},
    {"cut", Operation::Cut},
}};

const QStringList speeds = {"2400", "4800", "9600", "19200", "38400", "57600", "115200"};
// The search finds the device at its third speed, behind a port that is not there.
constexpr int searchSpeed = 9600;
const QStringList printLines = {"Терминал 1252", "!ИТОГ                  _1200.00",
                                "^ККМ С [ФП]  1234567     ИНН 123456789012^"};

// --- Bounds, from the program's time-outs --------------------------------
//
// A read waits at most 200 ms, a send 500 ms (never on a pseudo-terminal,
// where the device takes every byte at once), and a search pauses 300 ms
// after each try of a port that opened. After its frame, an exchange reads
// at most 1 + 50 bytes waiting for ENQ, 50 waiting for STX, 100 answer
// bytes, the checksum and the closing EOT; an answer without end is then
// drained until the line falls quiet. A case's bound is the time-outs its
// device can make it wait out, plus slack for a loaded machine.

constexpr int readMs = port::Port::readTimeoutMs;
constexpr int pauseAfterTryMs = 300;
constexpr int slackMs = 2000;
// The cut's wait polls at most this often before its time is up.
constexpr int cutPasses = print::cutWaitMs / print::cutPollIntervalMs;
// A device that costs every poll a whole exchange's wait (ten seconds)
// would keep the cut's wait going for 50 of them: it recovers after the
// cut and two polls.
constexpr int slowCutEnquiries = 3;
// Cases that run at once.
constexpr int concurrentCases = 16;

bool answersEnquiry(Behaviour b)
{
    return b != Behaviour::Busy && b != Behaviour::Silent && b != Behaviour::Garbage;
}

bool slowInTheCut(Behaviour b)
{
    return b == Behaviour::SilentAfterAck || b == Behaviour::SilentAfterEnq || b == Behaviour::NoStx;
}

// Reads that wait out their time-out in one command: the enquiry and, after
// an ACK, the exchange, by the phase in which the device leaves the host.
int timeoutsPerCommand(Behaviour b)
{
    switch (b) {
    case Behaviour::Silent: return 1;                   // the enquiry's reply
    case Behaviour::SilentAfterAck: return 1 + 50;      // the first read and the ENQ wait
    case Behaviour::SilentAfterEnq: return 50;          // the STX wait
    case Behaviour::NoStx: return 50;                   // the STX wait, less the bytes that came
    case Behaviour::CutOffMidAnswer: return 2;          // the answer byte that never came, the settling
    case Behaviour::Garbage: return 3;                  // the line let settle before each new enquiry
    case Behaviour::NoEtx: return 1;                    // the drain's last read
    case Behaviour::HangUpMidAnswer: return 1;          // the read that finds the line gone
    case Behaviour::Normal:
    case Behaviour::Busy:
    case Behaviour::WrongChecksum:
    case Behaviour::NoAckToFrame:
    case Behaviour::ExtraAfterEot: return 0;
    }
    return 0;
}

qint64 boundMs(Operation op, Behaviour b)
{
    const int command = timeoutsPerCommand(b);
    int timeouts = 0, pauses = 0;
    switch (op) {
    case Operation::Connect:
        // Its enquiry, then the state query's command.
        timeouts = (b == Behaviour::Silent) + (b == Behaviour::Garbage ? command : 0) +
                   (answersEnquiry(b) ? command : 0);
        break;
    case Operation::Search:
        // Every speed of the device's port may cost a read and a pause, and
        // a ready find its state query.
        timeouts = int(speeds.size()) + (answersEnquiry(b) ? command : 0);
        pauses = int(speeds.size());
        break;
    case Operation::StateCode:
    case Operation::State:
        timeouts = command;
        break;
    case Operation::PrintRun:
        timeouts = int(printLines.size()) * command;
        break;
    case Operation::Cut:
        // The cut and its polls, a command each.
        timeouts = (slowInTheCut(b) ? slowCutEnquiries : 1 + cutPasses) * command;
        break;
    }
    return qint64(timeouts) * readMs + qint64(pauses) * pauseAfterTryMs + slackMs;
}

// --- What each case shows ---------------------------------------------------

const QString noErrors = QStringLiteral("00-Ошибок нет");
const QString noAnswer = QStringLiteral("Нет ответа от ФР");
const QString damaged = QStringLiteral("Ответ ФР искажен");
const QStringList atStart = {"", "", "", ""};
const QStringList noData = {"Нет данных от ФР"};
const QStringList fiveLines = {"<five lines>"};  // the state's five lines, whatever they read
const QString any = QStringLiteral("<any>");

struct Expected {
    QString panel1;
    QStringList memo = {any};
    QString panel2 = any;
    int tapeLines = -1;  // -1: not checked
    QString panel2Or{};  // another panel 2 that may come instead; empty: none
};

enum class Reply { Through, Busy, Silent, Garbage, NoAnswer, Damaged };

Reply replyOf(Behaviour b)
{
    switch (b) {
    case Behaviour::Normal:
    case Behaviour::NoAckToFrame:
    case Behaviour::ExtraAfterEot: return Reply::Through;
    case Behaviour::Busy: return Reply::Busy;
    case Behaviour::Silent: return Reply::Silent;
    case Behaviour::Garbage: return Reply::Garbage;
    case Behaviour::WrongChecksum: return Reply::Damaged;
    default: return Reply::NoAnswer;
    }
}

// Whether the device carries a command out although its answer goes wrong:
// it answers (and acts) before the answer is lost on the way.
bool carriedOut(Behaviour b)
{
    return b != Behaviour::Busy && b != Behaviour::Silent && b != Behaviour::Garbage &&
           b != Behaviour::SilentAfterAck;
}

Expected expectation(Operation op, Behaviour b, const QString &port)
{
    const Reply reply = replyOf(b);
    // A device gone mid-answer is named as gone, not as silent.
    const QString gone = port + QStringLiteral(": устройство отключено: нажмите «Подключить ФР»");
    const QString unconfirmed = QStringLiteral("Напечатано строк 0 из 3, не подтверждено 3: проверьте чек на бумаге");
    if (b == Behaviour::HangUpMidAnswer && op != Operation::PrintRun && op != Operation::Cut)
        return {"Нет связи", op == Operation::StateCode ? QStringList{""} : noData, gone};
    switch (op) {
    case Operation::Connect:
        switch (reply) {
        case Reply::Through: return {noErrors, fiveLines};
        case Reply::Busy: return {"ФР занят.Скорость - 115200", atStart};
        case Reply::Silent:
            return {"Нет связи", atStart, port + ": нет ответа на 115200 бит/с: проверьте питание ФР, кабель и скорость"};
        case Reply::Garbage:
            return {"Нет связи", atStart, port + ": непонятный ответ устройства (33): проверьте скорость"};
        case Reply::NoAnswer: return {noAnswer, noData};
        case Reply::Damaged: return {damaged, noData};
        }
        break;
    case Operation::Search:
        switch (reply) {
        case Reply::Through: return {noErrors, fiveLines};
        case Reply::Busy: return {"ФР занят.Скорость - 9600", atStart};
        case Reply::Silent:
        case Reply::Garbage:
            return {"Нет связи.СОМ порт отключен.", atStart, "ФР не отвечает ни на одной скорости: " + port};
        case Reply::NoAnswer: return {noAnswer, noData};
        case Reply::Damaged: return {damaged, noData};
        }
        break;
    case Operation::StateCode:
        // After a connect that showed the state and "00-Ошибок нет". The
        // state code answer's byte 2 is the mode, shown with its words.
        switch (reply) {
        case Reply::Through: return {"01-Регистрация.Ожидание команды", {"Регистрация.Ожидание команды"}};
        // A failed query never leaves the connect's "00-Ошибок нет" standing.
        case Reply::Busy: return {"ФР занят.Скорость - 115200", {}, "ФР занят"};
        case Reply::Silent: return {"Нет связи", {}, "ФР не отвечает"};
        case Reply::Garbage: return {"Нет связи", {}, "непонятный ответ ФР на запрос (33)"};
        case Reply::NoAnswer: return {noAnswer, {""}};
        case Reply::Damaged: return {damaged, {""}};
        }
        break;
    case Operation::State:
        switch (reply) {
        case Reply::Through: return {noErrors, fiveLines};
        case Reply::Busy: return {"ФР занят.Скорость - 115200", {}, "ФР занят"};
        case Reply::Silent: return {"Нет связи", {}, "ФР не отвечает"};
        case Reply::Garbage: return {"Нет связи", {}, "непонятный ответ ФР на запрос (33)"};
        case Reply::NoAnswer: return {noAnswer, noData};
        case Reply::Damaged: return {damaged, noData};
        }
        break;
    case Operation::PrintRun: {
        const QString none = QStringLiteral("Напечатано строк 0 из 3");
        const int lines = int(printLines.size());
        switch (b) {
        case Behaviour::Normal:
        case Behaviour::NoAckToFrame:
            return {noErrors, {any}, QStringLiteral("Напечатано строк %1 из %1").arg(lines), lines};
        // The noise after each EOT is no reply to the next line's enquiry:
        // every line begins on a quiet line.
        case Behaviour::ExtraAfterEot:
            return {noErrors, {any}, QStringLiteral("Напечатано строк %1 из %1").arg(lines), lines};
        case Behaviour::Busy: return {none, {any}, "строка 1: ФР занят", 0};
        case Behaviour::Silent: return {none, {any}, "строка 1: ФР не отвечает", 0};
        case Behaviour::Garbage: return {none, {any}, "строка 1: непонятный ответ ФР на запрос (33)", 0};
        // The device took the first line, printed it and was gone: that
        // line is not confirmed, the others never went.
        case Behaviour::HangUpMidAnswer:
            return {none, {any},
                    "Напечатано строк 0 из 3, не подтверждено 1: проверьте чек на бумаге; строка 2: " + gone, 1};
        // The device took every line: whether it printed them is not known.
        default: return {none, {any}, unconfirmed, carriedOut(b) ? lines : 0};
        }
    }
    case Operation::Cut: {
        const int cut = carriedOut(b) ? 1 : 0;
        switch (reply) {
        case Reply::Through: return {noErrors, {any}, "Отрезка выполнена", 1};
        case Reply::Busy: return {"Отрезка не выполнена", {any}, "ФР занят", 0};
        case Reply::Silent: return {"Отрезка не выполнена", {any}, "ФР не отвечает", 0};
        case Reply::Garbage: return {"Отрезка не выполнена", {any}, "непонятный ответ ФР на запрос (33)", 0};
        // Taken, and its answer lost: the paper may be cut.
        case Reply::NoAnswer:
            if (b == Behaviour::HangUpMidAnswer)
                return {"Отрезка не подтверждена", {any}, "отрезка: " + gone + ": проверьте бумагу", cut};
            return {"Отрезка не подтверждена", {any}, "отрезка: Нет ответа от ФР: проверьте бумагу", cut};
        case Reply::Damaged:
            return {"Отрезка не подтверждена", {any}, "отрезка: Ответ ФР искажен: проверьте бумагу", cut};
        }
        break;
    }
    }
    return {};
}

// --- One case ----------------------------------------------------------------

struct CaseResult {
    QString failure;  // a step that went wrong before the checks could run
    bool finished = false;
    qint64 elapsedMs = -1;
    QString setupPanel1;  // the connect before an operation on an open port
    RecordingDisplay display;
    std::vector<std::string> tape;
    std::vector<WireByte> wire;
    QString nextPanel1;
    QStringList nextMemo;
};

CaseResult runCase(Operation op, Behaviour b, const QString &portsDir, const QString &name)
{
    CaseResult r;
    const int speed = op == Operation::Search ? searchSpeed : 115200;
    const QString speedText = QString::number(speed);
    WireLog wire;  // outlives the device, which writes into it
    sim::Simulator device(speed);
    device.setTrace(wire.recorder());
    std::string error;
    if (!fixDeviceClock(device) || !device.start(&error) ||
        !device.linkInto(portsDir.toStdString(), name.toStdString(), &error)) {
        r.failure = QStringLiteral("the device did not start: ") + QString::fromStdString(error);
        return r;
    }
    port::SerialPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);
    const auto stateQuery = [&link] { return status::Zapros_sostoyanie(link); };
    const auto connect = [&] {
        link.beginOperation();
        devlink::connectDevice(link, name, speedText, speed, stateQuery);
    };

    if (op != Operation::Connect && op != Operation::Search) {
        // Not what the case is about: a reply late for a busy machine may
        // be asked for again.
        for (int attempt = 0; attempt < 3 && display.panel1 != QStringLiteral("00-Ошибок нет"); ++attempt)
            connect();
        r.setupPanel1 = display.panel1;
        wire.clear();
        device.clearTape();
    }
    if (op == Operation::Cut && slowInTheCut(b))
        device.setBehaviourFor(b, slowCutEnquiries);
    else
        device.setBehaviour(b);

    link.beginOperation();
    QElapsedTimer clock;
    clock.start();
    switch (op) {
    case Operation::Connect: devlink::connectDevice(link, name, speedText, speed, stateQuery); break;
    case Operation::Search:
        devlink::searchDevice(link, {name + "-absent", name}, speeds, stateQuery, speedText);
        break;
    case Operation::StateCode: status::stateCodeQuery(link); break;
    case Operation::State: status::Zapros_sostoyanie(link); break;
    case Operation::PrintRun: print::printRun(link, printLines); break;
    case Operation::Cut: print::paperCut(link); break;
    }
    r.elapsedMs = clock.elapsed();
    r.display = display;
    r.tape = device.tape();
    r.wire = wire.bytes();

    // The device mends its ways (or is plugged in again).
    device.setBehaviour(Behaviour::Normal);
    if (!device.running() &&
        (!device.start(&error) || !device.linkInto(portsDir.toStdString(), name.toStdString(), &error))) {
        r.failure = QStringLiteral("the device did not start again: ") + QString::fromStdString(error);
        return r;
    }
    // What the device still had on its way (the noise after an EOT) lands
    // first; the connect discards it. On a loaded machine it may come
    // later still, and the connect is then asked for once more.
    QThread::msleep(2 * readMs);
    connect();
    if (display.panel1 != noErrors)
        connect();
    r.nextPanel1 = display.panel1;
    r.nextMemo = display.memo1;
    r.finished = true;
    return r;
}

}  // namespace

class TestFaultMatrix : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void matrix_data();
    void matrix();
    void wireRules_data();
    void wireRules();
    void wrongSpeed();

private:
    struct Case {
        Operation op;
        Behaviour behaviour;
        QString port;
        CaseResult result;
    };
    QTemporaryDir ports_;
    std::vector<Case> cases_;  // filled before any thread starts
    QSemaphore running_{concurrentCases};
    std::vector<std::unique_ptr<QThread>> threads_;
};

void TestFaultMatrix::initTestCase()
{
    QVERIFY(ports_.isValid());
    qputenv("TARVELIN_PORTS", ports_.path().toLocal8Bit());

    qint64 longest = 0;
    for (const auto &[opName, op] : operations) {
        for (const Named &b : behaviours) {
            cases_.push_back({op, b.behaviour, QStringLiteral("case%1").arg(cases_.size()), {}});
            longest = qMax(longest, boundMs(op, b.behaviour));
        }
    }
    // Not all at once: a few dozen devices and ports opening together on a
    // two-core machine would make a device miss the 200 ms its reply has.
    // The longest cases start first.
    std::vector<std::size_t> order(cases_.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
        return boundMs(cases_[a].op, cases_[a].behaviour) > boundMs(cases_[b].op, cases_[b].behaviour);
    });
    threads_.resize(cases_.size());
    for (const std::size_t i : order) {
        running_.acquire();
        Case *c = &cases_[i];
        threads_[i].reset(QThread::create([this, c] {
            c->result = runCase(c->op, c->behaviour, ports_.path(), c->port);
            running_.release();
        }));
        threads_[i]->start();
    }
    // Every case ends within its own bound; far past the longest of them, a
    // case that still runs has none.
    // Timed by the monotonic clock alone: under faketime a timed wait on
    // a thread may return at once.
    QElapsedTimer clock;
    clock.start();
    const auto running = [this] {
        return std::any_of(threads_.begin(), threads_.end(), [](const auto &t) { return !t->isFinished(); });
    };
    while (running() && clock.elapsed() < longest + 60'000)
        QThread::msleep(20);
}

void TestFaultMatrix::cleanupTestCase()
{
    for (const auto &thread : threads_) {
        if (!thread->isFinished())
            qFatal("a case of the matrix never ended");
    }
    threads_.clear();
}

void TestFaultMatrix::matrix_data()
{
    QTest::addColumn<int>("index");
    int i = 0;
    for (const auto &[opName, op] : operations)
        for (const Named &b : behaviours)
            QTest::addRow("%s, %s", opName, b.name) << i++;
}

void TestFaultMatrix::matrix()
{
    QFETCH(int, index);
    const Case &c = cases_[std::size_t(index)];
    const CaseResult &r = c.result;
    QVERIFY2(threads_[std::size_t(index)]->isFinished(), "the case never ended");
    QVERIFY2(r.failure.isEmpty(), qPrintable(r.failure));
    if (c.op != Operation::Connect && c.op != Operation::Search)
        QCOMPARE(r.setupPanel1, noErrors);

    // Within the bound its time-outs give.
    const qint64 bound = boundMs(c.op, c.behaviour);
    QVERIFY2(r.elapsedMs <= bound,
             qPrintable(QStringLiteral("took %1 ms, bound %2 ms").arg(r.elapsedMs).arg(bound)));

    // What it showed.
    const Expected x = expectation(c.op, c.behaviour, c.port);
    QCOMPARE(r.display.panel1, x.panel1);
    if (x.memo == fiveLines) {
        QCOMPARE(r.display.memo1.size(), 5);
        QVERIFY(r.display.memo1[0].startsWith("Режим ФР -"));
    } else if (x.memo != QStringList{any}) {
        QCOMPARE(r.display.memo1, x.memo);
    }
    const bool otherPanel2 = !x.panel2Or.isEmpty() && r.display.panel2 == x.panel2Or;
    if (x.panel2 != any && !otherPanel2)
        QCOMPARE(r.display.panel2, x.panel2);
    if (x.tapeLines >= 0)
        QCOMPARE(int(r.tape.size()), x.tapeLines);
    if (c.op == Operation::Search && replyOf(c.behaviour) != Reply::Silent &&
        replyOf(c.behaviour) != Reply::Garbage)
        QCOMPARE(r.display.panel0, c.port);

    // What the host sent.
    const QString broken = brokenHostRule(r.wire);
    QVERIFY2(broken.isEmpty(), qPrintable(broken + "\n" + describeWire(r.wire)));

    // The next connect to the device, mended, works.
    QCOMPARE(r.nextPanel1, noErrors);
    QCOMPARE(r.nextMemo.size(), 5);
}

void TestFaultMatrix::wireRules_data()
{
    // The check of the host's bytes on wire logs with a fault of each kind
    // ("> " the host, "< " the device), and one without.
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QString>("broken");
    const QString request = "> 02 > 00 > 30 > 45 > 03 > 76";
    const QString answer = "< 02 < 55 < 01 < 00 < 03 < 57";
    QTest::newRow("a whole exchange")
        << "> 05 < 06 " + request + " < 06 > 04 < 05 > 06 " + answer + " > 06 < 04" << "";
    QTest::newRow("a frame after NAK") << "> 05 < 15 " + request << "a frame after NAK";
    QTest::newRow("a frame after silence") << "> 05 " + request << "a frame without an answered enquiry";
    QTest::newRow("a frame after garbage") << "> 05 < 33 " + request << "a frame after a reply other than ACK";
    QTest::newRow("no EOT after ACK") << "> 05 < 06 " + request + " < 06 < 05 > 06" << "no EOT after";
    // The host took a stray byte for the first reply; the device's ACK to it
    // came later, and the host answered it with EOT in the exchange.
    QTest::newRow("an EOT to a stale ACK")
        << "> 05 < 06 > 05 < 06 " + request + " < 06 > 04 < 05 > 04 > 06 " + answer + " > 06 < 04" << "";
    QTest::newRow("a stale ACK, and no EOT to the frame's")
        << "> 05 < 06 > 05 < 06 " + request + " < 06 < 05 > 06 " + answer + " > 06 < 04" << "no EOT after";
    QTest::newRow("no ACK to ENQ") << "> 05 < 06 " + request + " < 06 > 04 < 05 > 04" << "no ACK to the device's ENQ";
    QTest::newRow("no ACK to the answer")
        << "> 05 < 06 " + request + " < 06 > 04 < 05 > 06 " + answer + " > 05" << "no ACK to a whole answer";
    QTest::newRow("a stray byte") << "> 05 < 06 > 15" << "a byte that is neither";
}

void TestFaultMatrix::wireRules()
{
    QFETCH(QString, wire);
    QFETCH(QString, broken);
    std::vector<WireByte> bytes;
    for (const QString &item : wire.split(' ', Qt::SkipEmptyParts)) {
        if (item == ">" || item == "<")
            bytes.push_back({item == ">", 0, false});
        else
            bytes.back().value = std::uint8_t(item.toUInt(nullptr, 16));
    }
    const QString found = brokenHostRule(bytes);
    if (broken.isEmpty())
        QVERIFY2(found.isEmpty(), qPrintable(found));
    else
        QVERIFY2(found.startsWith(broken), qPrintable(found));
}

void TestFaultMatrix::wrongSpeed()
{
    sim::Simulator device(9600);
    QVERIFY(fixDeviceClock(device));
    std::string error;
    QVERIFY2(device.start(&error), error.c_str());
    QVERIFY2(device.linkInto(ports_.path().toStdString(), "slow", &error), error.c_str());
    port::SerialPort port;
    RecordingDisplay display;
    DeviceLink link(port, display);

    devlink::connectDevice(link, "slow", "115200", 115200, {});
    QCOMPARE(display.panel1, QString("Нет связи"));
    QVERIFY(device.bytesIgnored() >= 1);

    devlink::connectDevice(link, "slow", "9600", 9600, [&] { return status::Zapros_sostoyanie(link); });
    QCOMPARE(display.panel1, QString("00-Ошибок нет"));
}

QTEST_GUILESS_MAIN(TestFaultMatrix)
#include "test_fault_matrix.moc"
