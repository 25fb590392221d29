// A device that dies mid-operation, seen from the window: the simulator runs
// as a program of its own (tarvelin-sim) and is killed with SIGKILL during a
// print run, a cut's wait and a search. The operation, on the device thread
// with the program's own serial port, ends within its bound and says so, the
// greyed-out controls come back, and a connect to the device started again
// works.

#include "app/tform1.h"

#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <csignal>

namespace {

// After the kill: the read under way finds the line gone at once, or waits
// out its 200 ms; what the operation still tries then fails without waiting
// (the port is closed, or no longer there). Slack for a loaded machine.
constexpr int readMs = 200;
constexpr int slackMs = 2000;
// A search pauses after each try of a port that opened.
constexpr int pauseAfterTryMs = 300;
constexpr int searchSpeeds = 7;
// How long the device takes at most to reach the point where it is killed.
constexpr int reachMs = 20'000;

enum class KillWhen { TapeHasTwoLines, PollsGoOn, HostByteCame };

// tarvelin-sim on a link DIR/NAME, its tape in DIR.
class SimulatorProgram {
public:
    SimulatorProgram(const QString &dir, const QString &name, const QStringList &options)
        : tape_(dir + "/tape-" + name)
    {
        process_.start(TARVELIN_SIM_PROGRAM, QStringList{"--dir", dir, "--name", name, "--tape", tape_,
                                                         "--date", "17.11.25", "--time", "13:45"} +
                                                 options);
        if (!process_.waitForStarted())
            return;
        // The terminal, the link and the tape, a line each.
        QByteArray out;
        while (out.count('\n') < 3 && process_.waitForReadyRead(10'000))
            out += process_.readAllStandardOutput();
        ready_ = out.count('\n') >= 3;
    }
    ~SimulatorProgram()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }

    bool ready() const { return ready_; }
    QByteArray tape() const
    {
        QFile file(tape_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool reached(KillWhen when)
    {
        errors_ += process_.readAllStandardError();
        switch (when) {
        // The device prints as the frame comes, before it answers.
        case KillWhen::TapeHasTwoLines: return tape().count('\n') >= 2;
        // The cut's enquiry and three polls'.
        case KillWhen::PollsGoOn: return tape().contains("--- cut ---") && errors_.count("< 05") >= 4;
        case KillWhen::HostByteCame: return errors_.contains('<');
        }
        return false;
    }
    void killNow()
    {
        ::kill(pid_t(process_.processId()), SIGKILL);
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
    QString tape_;
    QByteArray errors_;
    bool ready_ = false;
};

}  // namespace

class TestDeviceDies : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void killedMidOperation_data();
    void killedMidOperation();

private:
    QTemporaryDir ports_;
};

void TestDeviceDies::initTestCase()
{
    QVERIFY(ports_.isValid());
    // The window's ports are the simulator's links, and no others.
    qputenv("TARVELIN_PORTS", ports_.path().toLocal8Bit());
}

void TestDeviceDies::killedMidOperation_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<int>("killWhen");
    QTest::addColumn<int>("boundMs");  // from the kill to the end
    QTest::addColumn<QString>("panel1");
    QTest::addColumn<QString>("panel2");  // how it begins

    // At 2400 bits per second a line takes the device about a tenth of a
    // second, so the 21 lines of the window's sample outlast the kill
    // after the second one.
    QTest::newRow("print run") << "Button48" << QStringList{"--speed", "2400", "--wire-time"} << "2400"
                               << int(KillWhen::TapeHasTwoLines) << readMs + slackMs
                               << "Напечатано строк %1 из 21" << "";
    // The device reports the old mode for the whole wait; each poll takes it
    // about a twentieth of a second at 2400.
    QTest::newRow("a cut's wait") << "Button1"
                                  << QStringList{"--speed", "2400", "--wire-time", "--cut-delay", "99", "--verbose"}
                                  << "2400" << int(KillWhen::PollsGoOn) << readMs + slackMs
                                  << "Нет ответа от ФР" << "отрезка: ";
    // The device answers at the last speed only: it dies while the search
    // tries the first. The rest of the tries then find no port.
    QTest::newRow("search") << "Button12" << QStringList{"--speed", "115200", "--verbose"} << "115200"
                            << int(KillWhen::HostByteCame)
                            << searchSpeeds * (readMs + pauseAfterTryMs) + slackMs
                            << "Нет связи.СОМ порт отключен." << "ФР не отвечает ни на одной скорости: COM7";
}

void TestDeviceDies::killedMidOperation()
{
    QFETCH(QString, button);
    QFETCH(QStringList, options);
    QFETCH(QString, speed);
    QFETCH(int, killWhen);
    QFETCH(int, boundMs);
    QFETCH(QString, panel1);
    QFETCH(QString, panel2);
    const QString name = QStringLiteral("COM7");
    const QStringList deviceControls{"ComboBox1", "ComboBox2", "Button4", "Button12",
                                     "Button15",  "Button2",   "Button48", "Button1"};

    int tapeLines = 0;  // what the device printed before it died
    app::TForm1 form;  // the program's own serial port, on the device thread
    form.show();
    form.ComboBox1->setEditText(name);
    form.ComboBox2->setEditText(speed);
    {
        auto device = std::make_unique<SimulatorProgram>(ports_.path(), name, options);
        QVERIFY(device->ready());
        if (button != "Button12") {
            form.Button4Click();
            QTRY_VERIFY_WITH_TIMEOUT(!form.operationRunning(), 10'000);
            QCOMPARE(form.StatusPanel1->text(), QString("00-Ошибок нет"));
        }

        auto *start = form.findChild<QPushButton *>(button);
        QVERIFY(start);
        start->click();
        QVERIFY(form.operationRunning());
        QElapsedTimer reach;
        reach.start();
        while (!device->reached(KillWhen(killWhen)) && reach.elapsed() < reachMs)
            QTest::qWait(2);
        QVERIFY2(device->reached(KillWhen(killWhen)), "the device never got that far");
        QVERIFY2(form.operationRunning(), "the operation was over before the device died");

        QElapsedTimer sinceKill;
        device->killNow();
        sinceKill.start();
        tapeLines = int(device->tape().count('\n'));
        // A device killed leaves its link behind; an adapter pulled out
        // takes its device node with it. This one goes too, so that nothing
        // opens a terminal that another program may have by now.
        QFile::remove(ports_.filePath(name));
        QTRY_VERIFY_WITH_TIMEOUT(!form.operationRunning(), boundMs + 30'000);
        QVERIFY2(sinceKill.elapsed() <= boundMs,
                 qPrintable(QStringLiteral("took %1 ms after the kill, bound %2 ms")
                                .arg(sinceKill.elapsed())
                                .arg(boundMs)));
    }

    // It says what happened, and the controls are back.
    if (button == "Button48") {
        // The device prints a line before it answers: the line it died on
        // may be on its tape, but is not counted as printed.
        const QRegularExpressionMatch printed =
            QRegularExpression("^Напечатано строк (\\d+) из 21$").match(form.StatusPanel1->text());
        QVERIFY2(printed.hasMatch(), qPrintable(form.StatusPanel1->text()));
        const int lines = printed.captured(1).toInt();
        QVERIFY2(lines == tapeLines || lines == tapeLines - 1,
                 qPrintable(QStringLiteral("%1 printed, %2 on the tape").arg(lines).arg(tapeLines)));
        panel1 = panel1.arg(lines);
        // The device is named as gone; a line it took and died on is not
        // confirmed, never "not printed".
        const QString text = form.StatusPanel2->text();
        QVERIFY2(text.contains(name + ": устройство отключено: нажмите «Подключить ФР»"), qPrintable(text));
        if (lines == tapeLines - 1)
            QVERIFY2(text.startsWith(QStringLiteral("Напечатано строк %1 из 21, не подтверждено 1: проверьте чек на бумаге")
                                         .arg(lines)),
                     qPrintable(text));
    }
    QCOMPARE(form.StatusPanel1->text(), panel1);
    // The reason after its prefix depends on where in the exchange the
    // line went: in the answer, or before the enquiry.
    QVERIFY2(form.StatusPanel2->text().startsWith(panel2), qPrintable(form.StatusPanel2->text()));
    for (const QString &control : deviceControls)
        QVERIFY2(form.findChild<QWidget *>(control)->isEnabled(), qPrintable(control + " is disabled"));

    // The device started again: the next connect works.
    SimulatorProgram again(ports_.path(), name, {"--speed", speed});
    QVERIFY(again.ready());
    form.ComboBox1->setEditText(name);
    form.ComboBox2->setEditText(speed);
    form.Button4Click();
    QTRY_VERIFY_WITH_TIMEOUT(!form.operationRunning(), 10'000);
    QCOMPARE(form.StatusPanel1->text(), QString("00-Ошибок нет"));
    QCOMPARE(form.Memo1->toPlainText(), QString("Режим ФР -01\nДата  17.11.25\nВремя  13-45\n"
                                                "Зав.номер  00123456\nКоличество смен -  0042"));
}

QTEST_MAIN(TestDeviceDies)
#include "test_device_dies.moc"
