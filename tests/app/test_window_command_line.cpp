// The window's command line: --help and --version answer on a terminal
// without a display, a wrong command line is refused with a hint, and
// --port and --speed fill the boxes at start.

#include "app/tform1.h"
#include "app/window_command_line.h"
#include "frontend/saved_settings.h"
#include "tests/support/fake_port.h"

#include <QtTest>

#include <QApplication>
#include <QComboBox>

#include <csignal>

// Checks the window's command line at three depths: the parser called directly, forms built in
// this process, and the built program run as a child whose exit status and output are read back. A
// slot ending in _data fills a table, and Qt Test runs the slot of the same name once for each
// row, which fetches the columns by name. The declaration here lets the parser's Action be such a
// column. The forms and the child keep their texts in one settings file, so it is removed around
// each row and no test sees what another saved.
Q_DECLARE_METATYPE(app::WindowCommandLine::Action)

namespace {

// The defaults describe a run that did not start or finish: -1 is none of the codes the tests
// expect, so their comparison fails.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// The real program with no display at all: no DISPLAY, no Wayland, no
// platform chosen. Started by its build path, or by another (a link to it).
Run runWithoutDisplay(const QStringList &arguments, const QString &startedAs = QStringLiteral(TARVELIN))
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child starts from a copy of the test's own environment. A display or platform chosen
    // there for the test would otherwise reach the program and hide that it needs one.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    program.setProcessEnvironment(env);
    program.start(startedAs, arguments);
    Run run;
    // Waits up to 60 seconds for the end. On failure the defaults go back, and the QProcess
    // destructor ends a child still running.
    if (!program.waitForStarted() || !program.waitForFinished(60'000))
        return run;
    // An exit code means something only after a normal exit. A crash becomes -1, so it cannot pass
    // for 0 or 2.
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.out = QString::fromUtf8(program.readAllStandardOutput());
    run.err = QString::fromUtf8(program.readAllStandardError());
    return run;
}

}  // namespace

class TestWindowCommandLine : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every row, not just once per test. Removing a file that is not
    // there merely returns false.
    void init() { QFile::remove(frontend::settingsLocation()); }
    void cleanup() { init(); }

    void parse_data();
    void parse();
    void helpAndVersionNeedNoDisplay_data();
    void helpAndVersionNeedNoDisplay();
    void usageLineNamesTheProgram_data();
    void usageLineNamesTheProgram();
    void wrongCommandLineIsRefused_data();
    void wrongCommandLineIsRefused();
    void boxesStartWithTheCommandLine();
    void commandLineTextsAreSavedAtANormalClose();
    void startedWithoutADisplaySaysSo_data();
    void startedWithoutADisplaySaysSo();
};

void TestWindowCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<app::WindowCommandLine::Action>("action");
    QTest::addColumn<QString>("port");   // "-": not given
    QTest::addColumn<QString>("speed");
    using Action = app::WindowCommandLine::Action;
    QTest::newRow("nothing") << QStringList{} << Action::Start << "-" << "-";
    QTest::newRow("port and speed") << QStringList{"--port", "COM7", "--speed", "9600"} << Action::Start << "COM7"
                                    << "9600";
    QTest::newRow("with =") << QStringList{"--port=rfc2217://kassa:2217"} << Action::Start
                            << "rfc2217://kassa:2217" << "-";
    // Qt takes these itself: they are no error.
    QTest::newRow("Qt's own options") << QStringList{"-platform", "offscreen", "-style=fusion", "-reverse",
                                                     "--port", "ttyUSB0"}
                                      << Action::Start << "ttyUSB0" << "-";
    // From here on the dashes only fill the columns: parse() compares port and speed for Start
    // alone.
    QTest::newRow("help") << QStringList{"--help"} << Action::Help << "-" << "-";
    QTest::newRow("help with Qt's options") << QStringList{"--help-all"} << Action::Help << "-" << "-";
    QTest::newRow("short help") << QStringList{"-h"} << Action::Help << "-" << "-";
    QTest::newRow("version") << QStringList{"--version"} << Action::Version << "-" << "-";
    QTest::newRow("unknown option") << QStringList{"--prot", "COM3"} << Action::UsageError << "-" << "-";
    QTest::newRow("stray argument") << QStringList{"COM3"} << Action::UsageError << "-" << "-";
    QTest::newRow("speed that is no number") << QStringList{"--speed", "быстро"} << Action::UsageError << "-"
                                             << "-";
    QTest::newRow("option without its value") << QStringList{"--speed"} << Action::UsageError << "-" << "-";
}

void TestWindowCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(app::WindowCommandLine::Action, action);
    QFETCH(QString, port);
    QFETCH(QString, speed);
    // The program's name goes first, as in argv, so the rows hold just what a user types after it.
    const app::WindowCommandLine line = app::parseWindowCommandLine(QStringList{"tarvelin"} + arguments);
    QCOMPARE(line.action, action);
    if (action == app::WindowCommandLine::Action::Start) {
        QCOMPARE(line.port.value_or("-"), port);
        QCOMPARE(line.speed.value_or("-"), speed);
    }
    // Only that there is a text; the exact words are compared in wrongCommandLineIsRefused(), on
    // the real program.
    if (action == app::WindowCommandLine::Action::UsageError)
        QVERIFY(!line.text.isEmpty());
}

void TestWindowCommandLine::helpAndVersionNeedNoDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<QStringList>("absent");
    // Qt's options only where they are asked for, and there the ones a
    // window takes.
    const QStringList qtOptions{"--platform <", "--style <", "--qwindowgeometry <", "--reverse"};
    QTest::newRow("--help") << QStringList{"--help"}
                            << QStringList{"Использование:", "--port <порт>", "--speed <скорость>", "--version",
                                           "--help-all", "tarvelinctl"}
                            << qtOptions;
    QTest::newRow("-h") << QStringList{"-h"} << QStringList{"Использование:", "--port <порт>"} << qtOptions;
    QTest::newRow("--help-all") << QStringList{"--help-all"}
                                << QStringList{"Использование:", "--port <порт>", "--speed <скорость>"} + qtOptions
                                << QStringList{"qmljsdebugger"};
    // The line break belongs to the check: with it "1.0" must end the line, so "1.0.1" would not
    // match. The row has to follow the program's version.
    QTest::newRow("--version") << QStringList{"--version"} << QStringList{"tarvelin 1.0\n"} << QStringList{};
}

void TestWindowCommandLine::helpAndVersionNeedNoDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, parts);
    QFETCH(QStringList, absent);
    const Run run = runWithoutDisplay(arguments);
    // Compared before the exit code, so that a failure shows what the program complained of.
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    for (const QString &part : parts)
        QVERIFY2(run.out.contains(part), qPrintable(run.out));
    for (const QString &part : absent)
        QVERIFY2(!run.out.contains(part), qPrintable(run.out));
}

void TestWindowCommandLine::usageLineNamesTheProgram_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("throughALink");  // of another name, in a folder of the test's
    QTest::newRow("--help") << QStringList{"--help"} << false;
    QTest::newRow("-h") << QStringList{"-h"} << false;
    QTest::newRow("--help-all") << QStringList{"--help-all"} << false;
    QTest::newRow("started through a link of another name") << QStringList{"--help"} << true;
}

void TestWindowCommandLine::usageLineNamesTheProgram()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, throughALink);
    // Holds the link, and is removed with it at the end of the row, so it has to outlive the run.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString startedAs = QStringLiteral(TARVELIN);
    if (throughALink) {
        // A name unlike the program's own, and not ASCII: if the usage line were built from
        // argv[0], it would show here.
        startedAs = folder.filePath("окно");
        QVERIFY(QFile::link(QStringLiteral(TARVELIN), startedAs));
    }
    const Run run = runWithoutDisplay(arguments, startedAs);
    QCOMPARE(run.exitCode, 0);
    // As a man page names it, wherever it was started from.
    QCOMPARE(run.out.section('\n', 0, 0), QString("Использование: tarvelin [параметры]"));
}

void TestWindowCommandLine::wrongCommandLineIsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // Just the middle of the text: the test itself puts the program's name before it and the help
    // hint after it.
    QTest::newRow("unknown option") << QStringList{"--prot", "COM3"} << "Неизвестный параметр «--prot».";
    QTest::newRow("stray argument") << QStringList{"COM3"} << "лишний аргумент «COM3».";
    // A value not taken names its option first.
    QTest::newRow("speed that is no number") << QStringList{"--speed", "быстро"}
                                             << "--speed: «быстро» не является целым числом.";
    QTest::newRow("speed that is no number, with =") << QStringList{"--speed=9k6"}
                                                     << "--speed: «9k6» не является целым числом.";
    // All digits, but above 2147483647, the largest 32-bit int: it is told apart from a text that
    // is no number.
    QTest::newRow("speed too large") << QStringList{"--speed", "99999999999"}
                                     << "--speed: «99999999999» — слишком большое число для скорости.";
}

void TestWindowCommandLine::wrongCommandLineIsRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const Run run = runWithoutDisplay(arguments);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QString());
    // The whole of stderr is compared, so an added line about the missing display would fail: the
    // command line is judged first.
    QCOMPARE(run.err, "tarvelin: " + message + "\nСправка: tarvelin --help\n");
}

void TestWindowCommandLine::boxesStartWithTheCommandLine()
{
    {
        // The block ends before the first form is built, because the QSettings destructor writes
        // the values out.
        QSettings saved(frontend::settingsLocation(), QSettings::IniFormat);
        saved.setValue("Port/prt", "COM3");
        saved.setValue("Skor/skt", "4800");
    }
    const auto noPorts = [] { return std::make_unique<FakePort>(); };

    // Without them, the saved texts; with one, the other stays the saved one.
    app::TForm1 plain(noPorts);
    plain.show();
    QCOMPARE(plain.ComboBox1->currentText(), QString("COM3"));
    QCOMPARE(plain.ComboBox2->currentText(), QString("4800"));
    plain.close();

    app::TForm1 speedOnly(noPorts);
    // Called before show(), with nullopt for the option not given, whose box keeps the saved text.
    speedOnly.startWith(std::nullopt, QString("9600"));
    speedOnly.show();
    QCOMPARE(speedOnly.ComboBox1->currentText(), QString("COM3"));
    QCOMPARE(speedOnly.ComboBox2->currentText(), QString("9600"));
    speedOnly.close();

    app::TForm1 both(noPorts);
    // Both texts are given, so these checks do not depend on what the forms closed above have
    // saved.
    both.startWith(QString("ttyUSB0"), QString("19200"));
    both.show();
    QCOMPARE(both.ComboBox1->currentText(), QString("ttyUSB0"));
    QCOMPARE(both.ComboBox2->currentText(), QString("19200"));
    // Put there by the program: no change of the user's, nothing in the status bar.
    QCOMPARE(both.StatusPanel0->text(), QString());
}

void TestWindowCommandLine::commandLineTextsAreSavedAtANormalClose()
{
    // The real program, offscreen, ended by SIGTERM as a logout ends it:
    // its window closes as by the title bar, and saves the boxes.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A window without a display: the program runs its usual course, and still has a window to
    // close.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    // The child's complaints go straight to the test's own stderr, where a failed run can be read.
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(TARVELIN), {"--port", "COM7", "--speed", "9600"});
    QVERIFY(program.waitForStarted());
    // The window made its (empty) settings file when it was shown.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(frontend::settingsLocation()) || program.state() == QProcess::NotRunning,
                             60'000);
    // Still empty, so the texts found at the end were written at the close and not at the start.
    QCOMPARE(QFileInfo(frontend::settingsLocation()).size(), 0);
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY(program.waitForFinished(60'000));
    // A SIGTERM left to its default action would count as a crash here; a normal exit shows that
    // the program handled it.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    // The dashes equal neither expected text, so getting them back would fail the comparisons.
    const frontend::StoredConnection saved = frontend::peekConnection("-", "-");
    QCOMPARE(saved.port, QString("COM7"));
    QCOMPARE(saved.speed, QString("9600"));
}

void TestWindowCommandLine::startedWithoutADisplaySaysSo_data()
{
    QTest::addColumn<QString>("display");  // empty: none set
    QTest::newRow("no DISPLAY") << "";
    // Needs a machine where no X server has number 97; with one there the program could open its
    // window and the wait below would run out.
    QTest::newRow("DISPLAY with no server behind it") << ":97";
}

void TestWindowCommandLine::startedWithoutADisplaySaysSo()
{
    QFETCH(QString, display);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    // runWithoutDisplay() never sets DISPLAY, so this test starts the program itself.
    if (!display.isEmpty())
        env.insert("DISPLAY", display);
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TARVELIN), {});
    QVERIFY(program.waitForStarted());
    QVERIFY(program.waitForFinished(60'000));

    // Its own status, not Qt's abort (SIGABRT, 134 in a shell).
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // Differs from the 2 of a wrong command line, so a script can tell the two apart.
    QCOMPARE(program.exitCode(), 3);
    const QString err = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(err.startsWith("tarvelin: нет дисплея для окна"), qPrintable(err));
    QVERIFY(err.contains("tarvelinctl --help"));
    // Nothing of Qt's English.
    QVERIFY2(!err.contains("platform plugin") && !err.contains("qt.qpa"), qPrintable(err));
}

// Makes the QApplication that the forms above need, so the test itself has to run with a platform,
// unlike the children it starts.
QTEST_MAIN(TestWindowCommandLine)
#include "test_window_command_line.moc"
