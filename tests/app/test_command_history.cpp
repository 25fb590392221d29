// The command window's history from run to run, offscreen: a new window in
// the same configuration folder recalls the old commands with Up, keeps no
// more than the newest hundred, reads a damaged or hostile file without
// waiting or reading without end, and a write that fails leaves the old
// file as it was and is told once, in the window.

#include "app/command_window.h"
#include "app/tform1.h"
#include "frontend/saved_settings.h"
#include "tests/support/fake_port.h"
#include "tests/support/fifo_watchdog.h"
#include "tests/support/file_bytes.h"
#include "tests/support/saved_state.h"
#include "tests/support/small_file_system.h"
#include "tests/support/unexpected_modals.h"

#include <QtTest>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <sys/stat.h>
#include <unistd.h>

namespace {

app::DeviceThread::PortFactory noDevice()
{
    return [] { return std::make_unique<FakePort>(); };
}

// The commands in the file, as a person reads them: its lines but the
// first, which says what the file is.
QStringList commandLines(const QString &path)
{
    QStringList lines = QString::fromUtf8(readFile(path)).split('\n');
    if (!lines.isEmpty() && lines.first().startsWith("# "))
        lines.removeFirst();
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void type(app::CommandWindow *window, const QString &command, const QString &data)
{
    window->CommandEdit->setText(command);
    window->DataEdit->setText(data);
    window->send();
}

// Up from the fields as they are, until there is nothing older: what each
// press brings, as "command data".
QStringList upToTheOldest(app::CommandWindow *window)
{
    QStringList seen;
    window->CommandEdit->clear();
    window->DataEdit->clear();
    window->CommandEdit->setFocus();
    for (int i = 0; i < 2 * app::CommandHistory::maxEntries; ++i) {
        const QString before = window->CommandEdit->text() + ' ' + window->DataEdit->text();
        QTest::keyClick(window->CommandEdit, Qt::Key_Up);
        const QString now = window->CommandEdit->text() + ' ' + window->DataEdit->text();
        if (now == before)
            break;
        seen << now.trimmed();
    }
    return seen;
}

}  // namespace

class TestCommandHistory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setApplicationName("Tarvelin"); }
    void init() { forgetSavedState(); }

    void keptFromRunToRun();
    void onlyTheNewestHundred();
    void damagedFile_data();
    void damagedFile();
    void failedWriteKeepsTheOldFileAndSaysSoOnce();
};

void TestCommandHistory::keptFromRunToRun()
{
    // Beside the settings, in the configuration folder.
    QCOMPARE(app::commandHistoryLocation(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/Tarvelin-commands.txt");
    QCOMPARE(QFileInfo(app::commandHistoryLocation()).dir(), QFileInfo(frontend::settingsLocation()).dir());
    {
        app::TForm1 form(noDevice());
        form.show();
        app::CommandWindow *window = form.showCommandWindow();
        for (const auto &[command, data] : {std::pair{"45", ""}, {"75", "01"}, {"4c", "4b4f"}, {"4C", "4B 4F"}}) {
            type(window, command, data);
            QTRY_VERIFY(!form.operationRunning());
        }
        QVERIFY(form.close());
    }
    // One command a line, as the window writes a frame's bytes; "4c 4b4f"
    // and "4C 4B 4F" are one command.
    QCOMPARE(commandLines(app::commandHistoryLocation()), QStringList({"45", "75 01", "4C 4B 4F"}));

    app::TForm1 form(noDevice());
    form.show();
    app::CommandWindow *window = form.showCommandWindow();
    QCOMPARE(upToTheOldest(window), QStringList({"4C 4B 4F", "75 01", "45"}));
    // A command of an earlier run goes again only as one recalls and sends
    // it: "Повторить последнюю" waits for one sent in this run.
    QVERIFY(!window->RepeatButton->isEnabled());
    type(window, "45", "");
    QTRY_VERIFY(!form.operationRunning());
    QVERIFY(window->RepeatButton->isEnabled());
    type(window, "45", "");  // the same twice in a row: once
    QTRY_VERIFY(!form.operationRunning());
    QCOMPARE(commandLines(app::commandHistoryLocation()), QStringList({"45", "75 01", "4C 4B 4F", "45"}));
}

void TestCommandHistory::onlyTheNewestHundred()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("история/команды.txt");  // its folder is made
    {
        app::CommandWindow window(nullptr, path);
        for (int i = 0; i < app::CommandHistory::maxEntries + 5; ++i)
            type(&window, "4C", QString::asprintf("%02X", i));
        QCOMPARE(window.history().entries().size(), app::CommandHistory::maxEntries);
        QVERIFY(!window.HistoryProblem->isVisibleTo(&window));
    }
    const QStringList lines = commandLines(path);
    QCOMPARE(lines.size(), app::CommandHistory::maxEntries);
    QCOMPARE(lines.first(), QString("4C 05"));
    QCOMPARE(lines.last(), QString("4C 68"));

    app::CommandWindow window(nullptr, path);
    const QStringList recalled = upToTheOldest(&window);
    QCOMPARE(recalled.size(), app::CommandHistory::maxEntries);
    QCOMPARE(recalled.first(), QString("4C 68"));
    QCOMPARE(recalled.last(), QString("4C 05"));
}

void TestCommandHistory::damagedFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("recalled");
    QTest::addColumn<bool>("writable");

    const QByteArray tooLong = "4C" + QByteArray(" 20").repeated(58) + "\n";
    QTest::newRow("junk between commands")
        << "file"
        << "45\n" + QByteArray(1, '\0') + "\xFF\xFE\x01junk\n75 01\r\n4G\n3\n\n   \n# a note\n" + tooLong +
               "4C 20 20\n3F\n"
        << QStringList{"3F", "4C 20 20", "75 01", "45"} << true;
    QTest::newRow("binary file") << "file" << QByteArray(4096, '\xA5') << QStringList{} << true;
    // Of a long file its end: the command at its start is past the bound.
    QTest::newRow("long file") << "file"
                               << "11\n" + QByteArray("zz\n").repeated(app::historyFileLimit / 3 + 10) + "22 01\n"
                               << QStringList{"22 01"} << true;
    QTest::newRow("huge sparse file") << "sparse" << QByteArray("\n87 01 02\n") << QStringList{"87 01 02"} << true;
    // The bound falls where a line starts: that line is read whole. It
    // falls inside a line: the part after it is no command.
    const QByteArray filler = QByteArray("zz\n").repeated((app::historyFileLimit - 7) / 3);
    QTest::newRow("bound at a line's start")
        << "file" << "11\n" + QByteArray("4C\nzzz\n") + filler << QStringList{"4C"} << true;
    QTest::newRow("bound inside a line")
        << "file" << "11\n" + QByteArray("4C 33 33\n") + filler + "\n" << QStringList{} << true;
    QTest::newRow("fifo") << "fifo" << QByteArray() << QStringList{} << false;
    QTest::newRow("link to /dev/zero") << "zero" << QByteArray() << QStringList{} << false;
    QTest::newRow("folder") << "folder" << QByteArray() << QStringList{} << false;
}

void TestCommandHistory::damagedFile()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, recalled);
    QFETCH(bool, writable);
    QTemporaryDir dir;
    const QString path = dir.filePath("Tarvelin-commands.txt");
    const QByteArray name = QFile::encodeName(path);
    if (kind == "file") {
        writeFile(path, bytes);
    } else if (kind == "sparse") {
        // Eight gigabytes, nearly all a hole: read whole, it would not end.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(qint64(8) << 30));
        QVERIFY(file.seek(file.size()));
        QCOMPARE(file.write(bytes), bytes.size());
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (kind == "zero") {
        QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
    } else {
        QVERIFY(QDir().mkdir(path));
    }

    std::optional<FifoWatchdog> watchdog;
    if (kind == "fifo")
        watchdog.emplace(path);
    UnexpectedModals modals;
    app::CommandWindow window(nullptr, path);
    QVERIFY2(!watchdog || !watchdog->fired(), "the history waited for a FIFO's writer");
    QCOMPARE(upToTheOldest(&window), recalled);

    // The next command sent writes the history afresh, where a file can be.
    type(&window, "45", "");
    QCOMPARE(window.HistoryProblem->isVisibleTo(&window), !writable);
    if (writable) {
        QCOMPARE(commandLines(path), QStringList(recalled.crbegin(), recalled.crend()) + QStringList{"45"});
    } else {
        QVERIFY2(window.HistoryProblem->text().startsWith("История команд не сохраняется в файле " + path + ": "),
                 qPrintable(window.HistoryProblem->text()));
        // Left as it was.
        struct stat left {};
        QCOMPARE(::lstat(name.constData(), &left), 0);
        const mode_t type = left.st_mode & S_IFMT;
        QCOMPARE(type, kind == "fifo" ? S_IFIFO : kind == "zero" ? S_IFLNK : S_IFDIR);
    }
    QCOMPARE(modals.seen, QStringList());
}

void TestCommandHistory::failedWriteKeepsTheOldFileAndSaysSoOnce()
{
    TARVELIN_WITH_OWN_MOUNTS();
    SmallFileSystem disk;
    QVERIFY2(disk.mounted(), qPrintable(disk.why()));
    const QString path = disk.filePath("Tarvelin-commands.txt");
    const QByteArray old = "# old\n45\n75 01\n";
    writeFile(path, old);
    QVERIFY(disk.fill());

    UnexpectedModals modals;
    app::CommandWindow window(nullptr, path);
    window.show();
    type(&window, "3F", "");
    QCOMPARE(readFile(path), old);
    QVERIFY(window.HistoryProblem->isVisible());
    const QString told = window.HistoryProblem->text();
    QCOMPARE(told, "История команд не сохраняется в файле " + path + ": на диске нет места.");
    // The commands are still recalled in this run.
    type(&window, "4C", "41");
    QCOMPARE(readFile(path), old);
    QCOMPARE(window.HistoryProblem->text(), told);
    QCOMPARE(upToTheOldest(&window), QStringList({"4C 41", "3F", "75 01", "45"}));
    QCOMPARE(disk.entries(), QStringList{"Tarvelin-commands.txt"});

    // With room again, the next command writes it all, and the word goes.
    disk.makeRoom();
    type(&window, "87", "");
    QVERIFY(!window.HistoryProblem->isVisible());
    QCOMPARE(commandLines(path), QStringList({"45", "75 01", "3F", "4C 41", "87"}));
    QCOMPARE(modals.seen, QStringList());
}

QTEST_MAIN(TestCommandHistory)
#include "test_command_history.moc"
