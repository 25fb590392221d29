// The log appended to a file survives the program's death: the real
// window, in a process of its own, sends a command to the simulated device
// and is killed with SIGKILL; the file holds every event of the run.

#include "sim/simulator.h"
#include "tests/support/fixed_device_clock.h"

#include <QtTest>

#include <csignal>
#include <sys/types.h>

class TestLogSurvivesKill : public QObject {
    Q_OBJECT
private slots:
    void eventsOfAKilledRunAreInTheFile();
};

void TestLogSurvivesKill::eventsOfAKilledRunAreInTheFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("ports"));
    sim::Simulator device(115200);
    QVERIFY(fixDeviceClock(device));
    std::string error;
    QVERIFY2(device.start(&error), error.c_str());
    QVERIFY2(device.linkInto(dir.filePath("ports").toStdString(), "COM1", &error), error.c_str());

    const QString log = dir.filePath("журнал.txt");
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARVELIN_PORTS", dir.filePath("ports"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(COMMAND_THEN_WAIT), {log});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(program.canReadLine() || program.state() == QProcess::NotRunning, 90'000);
    QCOMPARE(program.readLine(), QByteArray("sent\n"));
    QCOMPARE(device.frames().size(), std::size_t(2));  // the connect's state query, the command

    // Killed outright: no close, no destructor, no flush of its own.
    QCOMPARE(::kill(pid_t(program.processId()), SIGKILL), 0);
    QVERIFY(program.waitForFinished(30'000));
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);

    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(text.endsWith('\n'), "the last line is cut");
    const QStringList steps = text.split(QStringLiteral("\n===="));
    QCOMPARE(steps.size(), 3);
    QVERIFY2(steps[0].startsWith("==== ") && steps[0].contains("  Подключение: COM1, 115200\n"), qPrintable(steps[0]));
    QVERIFY(steps[0].contains("порт открыт: COM1, 115200\n"));
    QVERIFY(steps[1].contains("  Состояние ФР (3F)\n"));
    QVERIFY(steps[1].endsWith("=> 00-Ошибок нет"));

    // The command's step, every byte of it, up to its very end.
    const QString command = steps[2];
    QVERIFY2(command.contains("  Команда ФР (45)\n"), qPrintable(command));
    QStringList bytes;
    for (const QString &line : command.split('\n')) {
        const qsizetype at = line.indexOf(" мс  ");
        if (at >= 0)
            bytes << line.mid(at + 5);
    }
    QCOMPARE(bytes, QStringList({"-> 05 ENQ", "<- 06 ACK", "=> ФР готов (ACK)",
                                 "-> 02 STX", "-> 00", "-> 30", "-> 45", "-> 03 ETX", "-> 76",
                                 "<- 06 ACK", "-> 04 EOT", "<- 05 ENQ", "-> 06 ACK",
                                 "<- 02 STX", "<- 55", "<- 01", "<- 00", "<- 03 ETX", "<- 57",
                                 "-> 06 ACK", "<- 04 EOT", "=> 01-Регистрация.Ожидание команды"}));
}

QTEST_GUILESS_MAIN(TestLogSurvivesKill)
#include "test_log_survives_kill.moc"
