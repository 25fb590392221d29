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

DeviceThread::PortFactory answeringPort()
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
};

void TestWindowLogFile::fifoNobodyReadsIsRefusedAtOnce()
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("канал");
    QCOMPARE(::mkfifo(fileName(fifo).constData(), 0600), 0);
    TForm1 form(answeringPort());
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
    TForm1 form(answeringPort());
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

QTEST_MAIN(TestWindowLogFile)
#include "test_window_log_file.moc"
