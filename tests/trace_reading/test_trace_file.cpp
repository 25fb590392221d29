// The exchange trace appended to a file as it happens: what is written,
// when, and what a write error does.

#include "tests/support/small_file_system.h"
#include "trace_reading/trace_file.h"
#include "trace_reading/trace_text.h"

#include <QtTest>

#include <atomic>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using trace::Trace;
using trace_reading::TraceFile;

namespace {

QString contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("(no file)");
}

// The lines "Сохранить" would write for these events.
QString savedForm(const Trace &trace)
{
    return trace_reading::TraceText::of(trace.since(0)).join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void oneStep(Trace &trace, const QString &title)
{
    trace.group(title);
    trace.sent(0x05);
    trace.received(0x06);
    trace.silence();
    trace.outcome(QStringLiteral("ФР готов (ACK)"));
}

}  // namespace

class TestTraceFile : public QObject {
    Q_OBJECT
private slots:
    void holdsWhatSaveWrites();
    void aStepGoesOutWhenTheNextBegins();
    void appendsToAnExistingFile();
    void aDetachedFileGetsNothingMore();
    void writeErrorStopsItAndIsToldOnce();
    void fileThatDoesNotOpen();
    void longStepGoesOutInParts();
    void fifoWithoutReaderIsRefusedAtOnce();
    void fifoWhoseReaderLeaves();
    void readerThatDoesNotReadHoldsNothing_data();
    void readerThatDoesNotReadHoldsNothing();
    void fullDiskEndsOnAWholeLine();
    void aLogKeptForDaysIsDated();
    void heldEventsGoFirstNoneLostNoneTwice_data();
    void heldEventsGoFirstNoneLostNoneTwice();
    void heldEventsMayWaitBeyondTheBacklog();
};

void TestTraceFile::holdsWhatSaveWrites()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("журнал.txt");
    Trace trace;
    TraceFile file;
    QVERIFY(file.open(path));
    trace.setSink(&file);
    oneStep(trace, "Подключение: COM1, 115200");
    trace.opened("COM1", 115200);
    trace.closed();
    trace.endStep();

    QCOMPARE(contents(path), savedForm(trace));
    QVERIFY(contents(path).contains("-> 05 ENQ\n"));
}

void TestTraceFile::aStepGoesOutWhenTheNextBegins()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    Trace trace;
    TraceFile file;
    QVERIFY(file.open(path));
    trace.setSink(&file);

    oneStep(trace, "first");
    // The step may still grow: nothing of it is written yet.
    QCOMPARE(contents(path), QString());
    oneStep(trace, "second");
    const QString afterFirst = contents(path);
    QVERIFY(afterFirst.contains("first"));
    QVERIFY(afterFirst.contains("=> ФР готов (ACK)"));
    QVERIFY(!afterFirst.contains("second"));
    // The operation ends: its last step goes out too.
    trace.endStep();
    QCOMPARE(contents(path), savedForm(trace));
}

void TestTraceFile::appendsToAnExistingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an earlier run\n");
    }
    Trace trace;
    {
        TraceFile file;
        QVERIFY(file.open(path));
        trace.setSink(&file);
        oneStep(trace, "step");
        trace.setSink(nullptr);
    }  // closing writes what is left
    QCOMPARE(contents(path), "an earlier run\n" + savedForm(trace));
}

void TestTraceFile::aDetachedFileGetsNothingMore()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    Trace trace;
    TraceFile file;
    QVERIFY(file.open(path));
    trace.setSink(&file);
    oneStep(trace, "kept");
    trace.endStep();
    trace.setSink(nullptr);
    oneStep(trace, "not kept");
    trace.endStep();
    QVERIFY(contents(path).contains("kept"));
    QVERIFY(!contents(path).contains("not kept"));
}

void TestTraceFile::writeErrorStopsItAndIsToldOnce()
{
    // /dev/full takes the open and refuses every write with ENOSPC.
    if (!QFile::exists("/dev/full"))
        QSKIP("no /dev/full here");
    QStringList told;
    Trace trace;
    TraceFile file([&told](const QString &message) { told << message; });
    QVERIFY(file.open("/dev/full"));
    trace.setSink(&file);
    oneStep(trace, "first");
    trace.endStep();
    QCOMPARE(told.size(), 1);
    QVERIFY2(told[0].contains("/dev/full"), qPrintable(told[0]));
    QVERIFY2(told[0].contains("Запись журнала в файл выключена"), qPrintable(told[0]));
    QVERIFY2(told[0].contains("диск заполнен"), qPrintable(told[0]));
    // Later steps neither write nor say it again.
    oneStep(trace, "second");
    oneStep(trace, "third");
    trace.endStep();
    QCOMPARE(told.size(), 1);
    // The trace itself goes on.
    QCOMPARE(trace.since(0).size(), 15);
}

void TestTraceFile::fileThatDoesNotOpen()
{
    QTemporaryDir dir;
    TraceFile file;
    QString error;
    QVERIFY(!file.open(dir.filePath("no/such/folder/log.txt"), &error));
    QVERIFY2(error.startsWith("Не удалось открыть файл журнала "), qPrintable(error));
    // A sink that never opened takes events quietly.
    Trace trace;
    trace.setSink(&file);
    oneStep(trace, "step");
    trace.endStep();
    QVERIFY(!QFile::exists(dir.filePath("no/such/folder/log.txt")));
}

void TestTraceFile::longStepGoesOutInParts()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    Trace trace(100'000);
    TraceFile file;
    QVERIFY(file.open(path));
    trace.setSink(&file);
    trace.group("a long print run");
    for (int i = 0; i < 5000; ++i)
        trace.sent(quint8(i));
    // Without waiting for the step's end, most of it is on disk already.
    QVERIFY(QFileInfo(path).size() > 64 * 1024);
    trace.endStep();
    QCOMPARE(contents(path), savedForm(trace));
}

void TestTraceFile::fifoWithoutReaderIsRefusedAtOnce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("канал");
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    TraceFile file;
    QString error;
    auto opening = std::async(std::launch::async, [&] { return file.open(path, &error); });
    if (opening.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Let the blocked open go, so the test can end.
        const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        opening.wait();
        ::close(reader);
        QFAIL("opening a FIFO nobody reads waits for a reader");
    }
    QVERIFY(!opening.get());
    QVERIFY2(error.startsWith("Не удалось открыть файл журнала " + path + ": "), qPrintable(error));
    QVERIFY2(error.contains("никто не читает"), qPrintable(error));
}

void TestTraceFile::fifoWhoseReaderLeaves()
{
    // The reader goes away: the next write gets EPIPE (and, unless the
    // writer sees to it, SIGPIPE, which would end this test program).
    QTemporaryDir dir;
    const QString path = dir.filePath("канал");
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);

    QStringList told;
    Trace trace;
    TraceFile file([&told](const QString &message) { told << message; });
    QString error;
    QVERIFY2(file.open(path, &error), qPrintable(error));
    trace.setSink(&file);
    oneStep(trace, "first");
    trace.endStep();
    QByteArray got(4096, '\0');
    const ssize_t n = ::read(reader, got.data(), std::size_t(got.size()));
    QVERIFY(n > 0);
    QVERIFY(got.left(n).contains("first"));
    ::close(reader);

    oneStep(trace, "second");
    trace.endStep();
    QCOMPARE(told.size(), 1);
    QVERIFY2(told[0].contains(path), qPrintable(told[0]));
    QVERIFY2(told[0].contains("программа, читавшая канал, закрыла его"), qPrintable(told[0]));
    QVERIFY2(told[0].contains("Запись журнала в файл выключена"), qPrintable(told[0]));
    oneStep(trace, "third");
    trace.endStep();
    QCOMPARE(told.size(), 1);
}

void TestTraceFile::readerThatDoesNotReadHoldsNothing_data()
{
    QTest::addColumn<int>("steps");
    QTest::addColumn<QString>("told");
    // More than the pipe and the backlog hold: the log stops at once.
    QTest::newRow("a long run") << 20000 << "программа, читающая журнал, не берёт записи. Запись";
    // What is left at the end waits for the reader a second, then is lost.
    QTest::newRow("a short run") << 2000 << "программа, читающая журнал, не берёт записи; конец журнала потерян";
}

void TestTraceFile::readerThatDoesNotReadHoldsNothing()
{
    QFETCH(int, steps);
    QFETCH(QString, told);
    // A pager left open, a terminal stopped with Ctrl+S: the reader stays
    // and does not read.
    QTemporaryDir dir;
    const QString path = dir.filePath("канал");
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);

    QStringList messages;
    Trace trace;
    auto file = std::make_unique<TraceFile>([&messages](const QString &message) { messages << message; });
    QVERIFY(file->open(path));
    trace.setSink(file.get());
    // The exchange's thread: it must never wait for the reader.
    std::atomic<bool> done{false};
    std::thread exchange([&] {
        for (int i = 0; i < steps; ++i) {
            oneStep(trace, QStringLiteral("step %1").arg(i));
            trace.endStep();
        }
        trace.setSink(nullptr);
        file.reset();  // the end of the run
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 60'000)
        QThread::msleep(10);
    const bool heldUp = !done;
    // Unblocks a writer that waits, so that the test ends either way.
    char sink[65536];
    while (!done)
        [[maybe_unused]] const ssize_t n = ::read(reader, sink, sizeof sink);
    exchange.join();
    ::close(reader);

    QVERIFY2(!heldUp, "the log held the exchange");
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].contains(told), qPrintable(messages[0]));
}

void TestTraceFile::fullDiskEndsOnAWholeLine()
{
    TARVELIN_WITH_OWN_MOUNTS();
    SmallFileSystem disk;
    if (!disk.mounted())
        QSKIP(qPrintable(disk.why()));
    const QString path = disk.filePath("журнал.txt");
    QStringList told;
    Trace trace;
    TraceFile file([&told](const QString &message) { told << message; });
    QVERIFY(file.open(path));
    trace.setSink(&file);
    // One page left: a step of some 9 KiB fills it with part of a line,
    // and only the write after that says the disk is full.
    QVERIFY(disk.fill(SmallFileSystem::page));
    trace.group("a long step");
    for (int i = 0; i < 600; ++i)
        trace.sent(quint8(i));
    trace.endStep();

    QCOMPARE(told.size(), 1);
    QVERIFY2(told[0].contains("диск заполнен"), qPrintable(told[0]));
    const QString kept = contents(path);
    QVERIFY2(!kept.isEmpty(), "nothing of the step was kept");
    QVERIFY2(kept.endsWith('\n'), qPrintable("the file ends inside a line: " + kept.right(40)));
    QVERIFY(savedForm(trace).startsWith(kept));
}

void TestTraceFile::aLogKeptForDaysIsDated()
{
    // Two runs on a fixed clock append to one file: the first crosses
    // midnight in the middle of its step, the second starts the next day.
    using Kind = trace::TraceEvent::Kind;
    const auto at = [](const char *when) {
        return QDateTime::fromString(QString::fromLatin1(when), Qt::ISODateWithMs).toMSecsSinceEpoch();
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    {
        TraceFile file;
        QVERIFY(file.open(path));
        file.append({Kind::Group, 1, 0, at("2026-12-17T23:59:59.990Z"), 0, "Состояние ФР (3F)"});
        file.append({Kind::Sent, 2, 5'000, at("2026-12-17T23:59:59.995Z"), 0x05, {}});
        file.append({Kind::Received, 3, 20'000, at("2026-12-18T00:00:00.010Z"), 0x06, {}});
        file.endStep();
    }
    {
        TraceFile file;
        QVERIFY(file.open(path));
        file.append({Kind::Received, 1, 7'000, at("2026-12-18T00:05:00.000Z"), 0x15, {}});
        file.append({Kind::Group, 2, 0, at("2026-12-18T00:05:00.001Z"), 0, "Подключение: COM1, 9600"});
        file.endStep();
    }
    QCOMPARE(contents(path), QString("==== 2026-12-17 23:59:59.990  Состояние ФР (3F)\n"
                                     "23:59:59.995      5.000 мс  -> 05 ENQ\n"
                                     "---- 2026-12-18\n"
                                     "00:00:00.010     20.000 мс  <- 06 ACK\n"
                                     "---- 2026-12-18\n"
                                     "00:05:00.000      7.000 мс  <- 15 NAK\n"
                                     "==== 2026-12-18 00:05:00.001  Подключение: COM1, 9600\n"));
}

void TestTraceFile::heldEventsGoFirstNoneLostNoneTwice_data()
{
    QTest::addColumn<bool>("midRequest");
    // The exchange goes on while the window reads what the trace held: the
    // events that come meanwhile are handed over with the file.
    QTest::newRow("between steps") << false;
    // The held part ends inside a request frame, whose bytes are read only
    // once it ends: they go out with the events after it, once.
    QTest::newRow("inside a request") << true;
}

void TestTraceFile::heldEventsGoFirstNoneLostNoneTwice()
{
    QFETCH(bool, midRequest);
    QTemporaryDir dir;
    const QString path = dir.filePath("журнал.txt");
    Trace trace;
    for (int i = 0; i < 50; ++i)
        oneStep(trace, QStringLiteral("earlier %1").arg(i));
    if (midRequest) {
        trace.group("Состояние ФР (3F)");
        for (const quint8 byte : {0x02, 0x00, 0x30})
            trace.sent(byte);
    }
    // The exchange records the steps it is let record, one by one, and
    // ends when told.
    std::atomic<bool> stop{false};
    std::atomic<int> recorded{0}, allowed{0};
    std::thread exchange([&] {
        bool requestEnded = !midRequest;
        while (!stop) {
            if (recorded >= allowed) {
                std::this_thread::yield();
                continue;
            }
            if (!requestEnded) {
                for (const quint8 byte : {0x3F, 0x03, 0x0C})
                    trace.sent(byte);
                trace.received(0x06);
                requestEnded = true;
            }
            oneStep(trace, QStringLiteral("meanwhile %1").arg(int(recorded)));
            ++recorded;
        }
        trace.endStep();
    });
    const auto end = [&] {
        stop = true;
        if (exchange.joinable())
            exchange.join();
    };
    const auto endOnFailure = qScopeGuard(end);

    TraceFile file;
    QVERIFY(file.open(path));
    const QVector<trace::TraceEvent> held = trace.since(0);
    file.appendHeld(held);
    // Steps come between the reading and the hand-over, and may come
    // during it.
    allowed = 40;
    QTRY_VERIFY(recorded >= 20);
    trace.setSink(&file, held.last().sequence);
    allowed = 80;
    QTRY_COMPARE(int(recorded), 80);
    end();
    trace.setSink(nullptr);

    const QString written = contents(path);
    QCOMPARE(written, savedForm(trace));
    QVERIFY(written.startsWith("==== "));
    QCOMPARE(written.count("-> 0C\n"), midRequest ? 1 : 0);
}

void TestTraceFile::heldEventsMayWaitBeyondTheBacklog()
{
    // A reader that takes its time: what the trace held, more than the
    // backlog a stalled reader is allowed, waits for it instead of turning
    // the log off, and then every step after it comes through too.
    QTemporaryDir dir;
    const QString path = dir.filePath("канал");
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);

    Trace trace;
    for (int i = 0; i < 9000; ++i)
        oneStep(trace, QStringLiteral("step %1").arg(i));
    QStringList told;
    TraceFile file([&told](const QString &message) { told << message; });
    QVERIFY(file.open(path));
    const QVector<trace::TraceEvent> held = trace.since(0);
    file.appendHeld(held);
    QVERIFY(savedForm(trace).toUtf8().size() > TraceFile::maxBacklog);
    trace.setSink(&file, held.last().sequence);
    QCOMPARE(told, QStringList());

    // Now it reads; each step that ends writes what the pipe takes.
    QByteArray got;
    char buffer[65536];
    int next = 0;
    const auto drained = [&] {
        ssize_t n;
        while ((n = ::read(reader, buffer, sizeof buffer)) > 0)
            got.append(buffer, n);
        oneStep(trace, QStringLiteral("later %1").arg(next++));
        trace.endStep();
        return got.contains("later 0\n") && got.endsWith("=> ФР готов (ACK)\n");
    };
    QTRY_VERIFY(drained());
    trace.setSink(nullptr);
    ::close(reader);
    QCOMPARE(told, QStringList());
    QVERIFY(got.startsWith("==== "));
    QCOMPARE(got.count("  step "), 9000);
    QVERIFY(savedForm(trace).toUtf8().startsWith(got));
}

QTEST_GUILESS_MAIN(TestTraceFile)
#include "test_trace_file.moc"
