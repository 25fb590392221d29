// "Журнал в файл…" onto what is no plain file, offscreen: a FIFO that nobody
// reads is refused at once, and a FIFO whose reader goes away turns the
// log off with a word while the window goes on.

#include "app/tform1.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_port.h"
#include "tests/support/message_box_catcher.h"

#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

app::DeviceThread::PortFactory answeringPort()
{
    return [] {
        auto port = std::make_unique<FakePort>();
        port->addPort("COM1", FakePort::answering(bytes({0x55, 0x00})));
        return port;
    };
}

QByteArray fileName(const QString &path)
{
    return QFile::encodeName(path);
}

}  // namespace

class TestWindowLogFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setApplicationName("Tarvelin"); }
    void fifoNobodyReadsIsRefusedAtOnce();
    void fifoWhoseReaderLeaves();
    void readerThatDoesNotReadHoldsNeitherPrintNorClose();
};

void TestWindowLogFile::fifoNobodyReadsIsRefusedAtOnce()
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("канал");
    QCOMPARE(::mkfifo(fileName(fifo).constData(), 0600), 0);
    app::TForm1 form(answeringPort());
    form.show();

    // Should the open wait for a reader, this one comes after a while and
    // lets it go, so the test ends and says so.
    std::atomic<bool> opened{false}, rescued{false};
    std::thread rescuer([&] {
        for (int i = 0; i < 300 && !opened; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!opened) {
            rescued = true;
            const int reader = ::open(fileName(fifo).constData(), O_RDONLY | O_CLOEXEC);
            while (!opened)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::close(reader);
        }
    });
    MessageBoxCatcher boxes;
    const bool started = form.startTraceFile(fifo);
    opened = true;
    rescuer.join();
    QVERIFY2(!rescued, "the window waited for a reader of the FIFO");
    QVERIFY(!started);
    QTRY_COMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts[0].contains("это канал (FIFO), и его никто не читает"), qPrintable(boxes.texts[0]));
    QVERIFY(!form.TraceFileAction->isChecked());
    QCOMPARE(form.traceFilePath(), QString());
}

void TestWindowLogFile::fifoWhoseReaderLeaves()
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("канал");
    QCOMPARE(::mkfifo(fileName(fifo).constData(), 0600), 0);
    const int reader = ::open(fileName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);
    app::TForm1 form(answeringPort());
    form.show();
    form.Memo2->setPlainText("текст, который никто не сохранял");
    QVERIFY(form.startTraceFile(fifo));

    form.Button4Click();
    QTRY_VERIFY(!form.operationRunning());
    QByteArray got(65536, '\0');
    const ssize_t n = ::read(reader, got.data(), std::size_t(got.size()));
    QVERIFY(n > 0);
    QVERIFY(got.left(n).contains("Подключение: COM1, 115200"));
    ::close(reader);

    // The next step's write finds no reader: EPIPE, and no SIGPIPE to end
    // this very program.
    MessageBoxCatcher boxes;
    form.Button2Click();
    QTRY_VERIFY(!form.operationRunning());
    QTRY_COMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts[0].contains(fifo) && boxes.texts[0].contains("программа, читавшая канал, закрыла его") &&
                 boxes.texts[0].contains("Запись журнала в файл выключена"),
             qPrintable(boxes.texts[0]));
    QTRY_VERIFY(!form.TraceFileAction->isChecked());

    // The window goes on as it was.
    form.Button2Click();
    QTRY_VERIFY(!form.operationRunning());
    QCOMPARE(form.Memo2->toPlainText(), QString("текст, который никто не сохранял"));
    QCOMPARE(form.ComboBox1->currentText(), QString("COM1"));
    QCOMPARE(boxes.texts.size(), 1);
}

void TestWindowLogFile::readerThatDoesNotReadHoldsNeitherPrintNorClose()
{
    // A pager left open on the log: it stays, and reads nothing.
    QTemporaryDir dir;
    const QString fifo = dir.filePath("канал");
    QCOMPARE(::mkfifo(fileName(fifo).constData(), 0600), 0);
    const int reader = ::open(fileName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);
    // Should the window wait for the reader after all, this one reads
    // after a while, so that the test ends and says so.
    std::atomic<bool> done{false}, rescued{false};
    std::thread rescuer([&] {
        for (int i = 0; i < 600 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        char sink[65536];
        while (!done) {
            rescued = true;
            [[maybe_unused]] const ssize_t n = ::read(reader, sink, sizeof sink);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    {
        MessageBoxCatcher boxes;
        app::TForm1 form(answeringPort());
        form.show();
        QVERIFY(form.startTraceFile(fifo));
        form.Button4Click();
        QTRY_VERIFY(!form.operationRunning());
        QStringList lines;
        for (int i = 1; i <= 300; ++i)
            lines << QString("строка %1").arg(i);
        form.Memo2->setPlainText(lines.join('\n'));
        form.Memo2->document()->setModified(false);
        form.Button48Click();
        QTRY_VERIFY_WITH_TIMEOUT(!form.operationRunning(), 60'000);
        QCOMPARE(form.StatusPanel2->text(), QString("Напечатано строк 300 из 300"));
        // The window closes: the log's end waits a second for its reader
        // at most, then is given up.
        QElapsedTimer closing;
        closing.start();
        form.close();
        QVERIFY2(!form.isVisible(), "the window did not close");
        QVERIFY2(closing.elapsed() < 30'000, qPrintable(QString::number(closing.elapsed())));
    }
    done = true;
    rescuer.join();
    ::close(reader);
    QVERIFY2(!rescued, "the window waited for the log's reader");
}

QTEST_MAIN(TestWindowLogFile)
#include "test_window_log_file.moc"
