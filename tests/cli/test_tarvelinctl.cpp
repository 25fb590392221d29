// tarvelinctl as a script runs it: the real program in a process of its
// own, against the simulated device on a pseudo-terminal behind a ports
// directory. What it prints, on which stream, and its exit status.

#include "link/connection.h"
#include "port/serial_port.h"
#include "print/default_sample.h"
#include "print/print_run.h"
#include "print/sample_file.h"
#include "sim/simulator.h"
#include "tests/support/fifo_watchdog.h"
#include "tests/support/fixed_device_clock.h"
#include "tests/support/received_frames.h"
#include "tests/support/recording_display.h"
#include "tests/support/ser2net_process.h"

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(sim::Behaviour)

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

QStringList tapeOf(const sim::Simulator &device)
{
    QStringList lines;
    for (const std::string &line : device.tape())
        lines << QString::fromStdString(line);
    return lines;
}

// Sends the signal to the program, never to this test's own process group:
// a program that has ended has no process id (0), and kill(0, ...) would
// signal the group.
int signalProgram(const QProcess &program, int signal)
{
    const qint64 pid = program.processId();
    return pid > 0 ? ::kill(pid_t(pid), signal) : -1;
}

// The default sample's lines as the window's memo shows them.
QStringList sampleLines()
{
    QStringList lines = print::defaultSample().split('\n');
    lines.removeLast();  // the text ends with a line break
    return lines;
}

const QString stateLines = QStringLiteral(
    "Режим ФР -01\nДата  17.11.25\nВремя  13-45\nЗав.номер  00123456\nКоличество смен -  0042\n"
    "Модель: ФЕЛИКС-3СК\n");

}  // namespace

class TestTarvelinctl : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void commandOnDevice_data();
    void commandOnDevice();
    void printIsByteExactAgainstTheWindow_data();
    void printIsByteExactAgainstTheWindow();
    void wideLineIsPrintedAsSeveral();
    void deviceRefuses_data();
    void deviceRefuses();
    void jsonIsParsedBack_data();
    void jsonIsParsedBack();
    void jsonHasOneShapeOnEveryOutcome_data();
    void jsonHasOneShapeOnEveryOutcome();
    void quietPrintsNothingButErrors();
    void printStopsAtItsNextReadOnSignals_data();
    void printStopsAtItsNextReadOnSignals();
    void searchStopsOnSigterm();
    void deviceGoneDuringTheCutsWait();
    void cutWaitStoppedIsNoSuccess_data();
    void cutWaitStoppedIsNoSuccess();
    void savedSettingsAreDefaultsAndNeverWritten();
    void brokenSettingsAreToldAndDefaultsTaken();
    void unreadableSettingsAreToldWithoutWaiting_data();
    void unreadableSettingsAreToldWithoutWaiting();
    void usageErrors_data();
    void usageErrors();
    void helpAndVersion();
    void usageLineNamesTheProgram_data();
    void usageLineNamesTheProgram();
    void fileErrorsSendNothing_data();
    void fileErrorsSendNothing();
    void traceFileHoldsTheExchange();
    void logOnAFullDiskFailsTheRunEvenQuiet();
    void logReaderLeavesAndTheRunGoesOn_data();
    void logReaderLeavesAndTheRunGoesOn();
    void singleQueryStopsAtItsNextRead_data();
    void singleQueryStopsAtItsNextRead();
    void cutWaitIsTimedAndUnconfirmedIsNoSuccess_data();
    void cutWaitIsTimedAndUnconfirmedIsNoSuccess();
    void findSaysWhyANetworkPortDidNotOpen();
    void printReadsANamedPipe();
    void unprintableCharactersAreWarnedOf_data();
    void unprintableCharactersAreWarnedOf();

    void takenButNotConfirmed_data();
    void takenButNotConfirmed();
    void stopDuringAnAnswerLeavesTheLineClean_data();
    void stopDuringAnAnswerLeavesTheLineClean();
    void stopDuringTheFirstEnquiryIsNotLost_data();
    void stopDuringTheFirstEnquiryIsNotLost();
    void lateAnswerLosesNoLine_data();
    void lateAnswerLosesNoLine();
    void deviceGoneMidPrintIsNamed();
    void findNamesThePortsItCouldNotTry();
    void findAllListsEveryRegistrarAndEveryHeldPort();
    void severalPortsAreServedAtOnce();
    void jsonCarriesValuesBesideTheTexts();
    void sendMakesOneExchange_data();
    void sendMakesOneExchange();
    void findAllExitStatusSaysWhatWasFound_data();
    void findAllExitStatusSaysWhatWasFound();
    void findAllStopsAtASignal();
    void namedRegistrarsAreAskedByName();
    void tenRegistrarsThroughSer2netAtOnce();
    void logNobodyReadsHoldsNoPrint_data();
    void logNobodyReadsHoldsNoPrint();
    void terminalNobodyReadsHoldsNoPrint();
    void lostOutputIsAFailure_data();
    void lostOutputIsAFailure();
    void stopDuringANetworkConnect();
    void stopWhereNoThreadCanStart();
    void namesAsTheSystemGivesThem();

private:
    std::unique_ptr<QTemporaryDir> root_;
    std::unique_ptr<sim::Simulator> device_;

    QString ports() const { return root_->filePath("ports"); }
    QString config() const { return root_->filePath("config"); }
    QString settingsFile() const { return root_->filePath("config/Tarvelin.ini"); }

    void startDevice(const QString &name, int speed, sim::Behaviour behaviour = sim::Behaviour::Normal)
    {
        device_ = std::make_unique<sim::Simulator>(speed);
        QVERIFY(fixDeviceClock(*device_));
        device_->setBehaviour(behaviour);
        std::string error;
        QVERIFY2(device_->start(&error), error.c_str());
        QVERIFY2(device_->linkInto(ports().toStdString(), name.toStdString(), &error), error.c_str());
    }

    void prepare(QProcess &program, const QStringList &arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARVELIN_PORTS", ports());
        env.insert("XDG_CONFIG_HOME", config());
        // No display: the program needs none.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        program.setProcessEnvironment(env);
        program.setProgram(QStringLiteral(TARVELINCTL));
        program.setArguments(arguments);
    }

    // startedAs: another path to start the program by (a link to it).
    Run run(const QStringList &arguments, const QByteArray &input = {}, const QString &startedAs = {})
    {
        QProcess program;
        prepare(program, arguments);
        if (!startedAs.isEmpty())
            program.setProgram(startedAs);
        program.start();
        Run result;
        if (!program.waitForStarted()) {
            result.err = program.errorString();
            return result;
        }
        program.write(input);
        program.closeWriteChannel();
        if (!program.waitForFinished(120'000)) {
            program.kill();
            program.waitForFinished();
            result.err = "did not finish";
            return result;
        }
        result.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        result.out = QString::fromUtf8(program.readAllStandardOutput());
        result.err = QString::fromUtf8(program.readAllStandardError());
        return result;
    }

    // Tills at 9600 on COM2 and COM4, serial numbers 22222222 and 44444444.
    void startTills(std::vector<std::unique_ptr<sim::Simulator>> &tills)
    {
        for (const char *name : {"COM2", "COM4"}) {
            tills.push_back(std::make_unique<sim::Simulator>(9600));
            QVERIFY(tills.back()->setSerialNumber(std::string(8, name[3])));
            QVERIFY(fixDeviceClock(*tills.back()));
            std::string error;
            QVERIFY2(tills.back()->start(&error), error.c_str());
            QVERIFY2(tills.back()->linkInto(ports().toStdString(), name, &error), error.c_str());
        }
    }

    QString writeSample(const QString &name, const QByteArray &bytes)
    {
        const QString path = root_->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }
};

void TestTarvelinctl::init()
{
    root_ = std::make_unique<QTemporaryDir>();
    QVERIFY(root_->isValid());
    QVERIFY(QDir(root_->path()).mkdir("ports"));
    QVERIFY(QDir(root_->path()).mkdir("config"));
    // For the port this process opens itself.
    qputenv("TARVELIN_PORTS", ports().toLocal8Bit());
}

void TestTarvelinctl::cleanup()
{
    device_.reset();
    root_.reset();
}

void TestTarvelinctl::commandOnDevice_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("device");  // ready, busy, silent, absent
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");  // %1 stands for the ports directory
    QTest::addColumn<int>("tapeLines");

    const QString absent = "tarvelinctl: COM3: порт не найден (нет порта COM3 в каталоге %1)\n";
    const QString busy = "tarvelinctl: COM3: ФР занят\n";
    const QString silent = "tarvelinctl: COM3: нет ответа на 9600 бит/с: проверьте питание ФР, кабель и скорость\n";

    QTest::newRow("find, ready") << "find" << "ready" << 0 << "COM3: ФР готов.Скорость - 9600\n" << "" << 0;
    QTest::newRow("find, busy") << "find" << "busy" << 4 << "COM3: ФР занят.Скорость - 9600\n" << busy << 0;
    QTest::newRow("find, silent") << "find" << "silent" << 5 << ""
                                  << "tarvelinctl: ФР не отвечает ни на одной скорости: COM3\n" << 0;
    QTest::newRow("find, absent") << "find" << "absent" << 3 << ""
                                  << "tarvelinctl: ФР не найден: ни один порт не открылся\n" << 0;

    QTest::newRow("state, ready") << "state" << "ready" << 0 << stateLines << "" << 0;
    QTest::newRow("state, busy") << "state" << "busy" << 4 << "" << busy << 0;
    QTest::newRow("state, silent") << "state" << "silent" << 5 << "" << silent << 0;
    QTest::newRow("state, absent") << "state" << "absent" << 3 << "" << absent << 0;

    QTest::newRow("code, ready") << "code" << "ready" << 0 << "Регистрация.Ожидание команды\n" << "" << 0;
    QTest::newRow("code, busy") << "code" << "busy" << 4 << "" << busy << 0;
    QTest::newRow("code, silent") << "code" << "silent" << 5 << "" << silent << 0;
    QTest::newRow("code, absent") << "code" << "absent" << 3 << "" << absent << 0;

    QTest::newRow("print, ready") << "print" << "ready" << 0 << "Напечатано строк 21 из 21\n" << "" << 21;
    QTest::newRow("print, busy") << "print" << "busy" << 4 << "" << busy << 0;
    QTest::newRow("print, silent") << "print" << "silent" << 5 << "" << silent << 0;
    QTest::newRow("print, absent") << "print" << "absent" << 3 << "" << absent << 0;

    QTest::newRow("cut, ready") << "cut" << "ready" << 0 << "Отрезка выполнена\n" << "" << 1;
    QTest::newRow("cut, busy") << "cut" << "busy" << 4 << "" << busy << 0;
    QTest::newRow("cut, silent") << "cut" << "silent" << 5 << "" << silent << 0;
    QTest::newRow("cut, absent") << "cut" << "absent" << 3 << "" << absent << 0;
}

void TestTarvelinctl::commandOnDevice()
{
    QFETCH(QString, command);
    QFETCH(QString, device);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, tapeLines);

    if (device == "ready")
        startDevice("COM3", 9600);
    else if (device == "busy")
        startDevice("COM3", 9600, sim::Behaviour::Busy);
    else if (device == "silent")
        startDevice("COM3", 9600, sim::Behaviour::Silent);

    QStringList arguments{command};
    if (command != "find")
        arguments << "--port" << "COM3" << "--speed" << "9600";
    if (command == "print") {
        const print::SampleSave saved = print::saveSampleFile(root_->filePath("sample.txt"), print::defaultSample());
        QVERIFY2(saved.ok, qPrintable(saved.error));
        arguments << root_->filePath("sample.txt");
    }

    const Run result = run(arguments);

    QCOMPARE(result.err, err.contains("%1") ? err.arg(ports()) : err);
    QCOMPARE(result.out, out);
    QCOMPARE(result.exitCode, exitCode);
    if (device_)
        QCOMPARE(int(device_->tape().size()), tapeLines);
    // Nothing is sent to a device that is not ready: no half receipt.
    if (device_ && device != "ready")
        QVERIFY(device_->frames().empty());
}

void TestTarvelinctl::printIsByteExactAgainstTheWindow_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Windows-1251 file, CR LF") << "windows-1251";
    QTest::newRow("UTF-8 file, LF") << "utf-8";
    QTest::newRow("standard input") << "stdin";
}

void TestTarvelinctl::printIsByteExactAgainstTheWindow()
{
    QFETCH(QString, how);
    startDevice("COM3", 9600);

    // The window's print of the same lines: the print run over the memo's
    // lines, from this process, on the same device.
    {
        port::SerialPort port;
        RecordingDisplay display;
        devlink::DeviceLink link(port, display);
        devlink::connectDevice(link, "COM3", "9600", 9600, {});
        const print::PrintSummary summary = print::printRun(link, sampleLines());
        QCOMPARE(summary.printed, 21);
    }
    const QList<QByteArray> window = frameBytes(*device_);
    const QStringList windowTape = tapeOf(*device_);
    QCOMPARE(window.size(), 21);
    device_->clearLog();
    device_->clearTape();

    QStringList arguments{"print", "--port", "COM3", "--speed", "9600"};
    QByteArray input;
    if (how == "windows-1251") {
        QVERIFY(print::saveSampleFile(root_->filePath("sample.txt"), print::defaultSample()).ok);
        arguments << root_->filePath("sample.txt");
    } else if (how == "utf-8") {
        arguments << writeSample("sample-utf8.txt", print::defaultSample().toUtf8());
    } else {
        input = print::defaultSample().toUtf8();
        arguments << "-";
    }
    const Run result = run(arguments, input);

    QCOMPARE(result.err, QString());
    QCOMPARE(result.out, QString("Напечатано строк 21 из 21\n"));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(frameBytes(*device_), window);
    QCOMPARE(tapeOf(*device_), windowTape);
    for (const sim::ReceivedFrame &frame : device_->frames())
        QVERIFY(frame.checksumOk);
    QCOMPARE(windowTape[5], QString("B|ИТОГ                  _1200.00"));
    QCOMPARE(windowTape[7], QString("F|^ККМ С {ФП}  1234567     ИНН 123456789012^"));
}

void TestTarvelinctl::wideLineIsPrintedAsSeveral()
{
    startDevice("COM3", 9600);
    const QString words = QString("слово ").repeated(10).trimmed();  // 59 characters
    const Run result = run({"print", "--port", "COM3", "--speed", "9600",
                            writeSample("wide.txt", ("!" + words + "\n").toUtf8())});

    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QString("Напечатано строк 2 из 2\n"));
    // Broken at the last blank within 42 characters, the "!" counted, the
    // blank not sent; the second part stays bold.
    QCOMPARE(tapeOf(*device_),
             QStringList({"B|" + QString("слово ").repeated(7).trimmed(), "B|слово слово слово"}));
}

void TestTarvelinctl::deviceRefuses_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    // A wrong password is mended here with --password or in the settings.
    const QString wrongPassword =
        "8C-Неверный пароль: задайте его параметром --password или в настройках ([Parol] default=)\n";
    QTest::newRow("state, wrong password") << "state" << "password" << 6 << ""
        << "tarvelinctl: Состояние ФР: " + wrongPassword;
    QTest::newRow("code, wrong password") << "code" << "password" << 6 << ""
        << "tarvelinctl: Запрос кода состояния: " + wrongPassword;
    QTest::newRow("print, wrong password") << "print" << "password" << 6 << "Напечатано строк 0 из 4\n"
        << "tarvelinctl: строки 1–4 не напечатаны: " + wrongPassword;
    QTest::newRow("cut, wrong password") << "cut" << "password" << 6 << ""
        << "tarvelinctl: Отрезка не выполнена: " + wrongPassword;
    QTest::newRow("cut, no paper") << "cut" << "no paper" << 6 << ""
        << "tarvelinctl: Отрезка не выполнена: 67-Нет бумаги\n";
    // Every line not printed is named, a run of them with one reason at once.
    QTest::newRow("print, plain lines refused") << "print" << "no paper" << 6
        << "Напечатано строк 2 из 4\n" << "tarvelinctl: строки 3–4 не напечатаны: 67-Нет бумаги\n";
    // The device took every line and its answers went wrong: the lines may
    // be on the paper. Not confirmed, never "not printed".
    const QString checkThePaper =
        "tarvelinctl: проверьте чек на бумаге, прежде чем печатать снова: не подтверждённые строки ФР мог "
        "напечатать\n";
    // Three lines in a row that got nothing at all end the run: the fourth
    // is not sent.
    QTest::newRow("print, silent after ACK") << "print" << "silent after ack" << 5
        << "Напечатано строк 0 из 4, не подтверждено 3\n"
        << "tarvelinctl: строки 1–3 не подтверждены: Нет ответа от ФР\n"
           "tarvelinctl: строка 4 не напечатана: печать прекращена: ФР не ответил ни на одну из 3 строк подряд\n" +
               checkThePaper;
    QTest::newRow("print, damaged answer") << "print" << "checksum" << 9
        << "Напечатано строк 0 из 4, не подтверждено 4\n"
        << "tarvelinctl: строки 1–4 не подтверждены: Ответ ФР искажен\n" + checkThePaper;
    QTest::newRow("state, damaged answer") << "state" << "checksum" << 5 << ""
        << "tarvelinctl: Состояние ФР: Ответ ФР искажен\n";
    QTest::newRow("state, answer too short") << "state" << "short" << 5 << ""
        << "tarvelinctl: Состояние ФР: Нет данных от ФР\n";
    QTest::newRow("code, silent after ACK") << "code" << "silent after ack" << 5 << ""
        << "tarvelinctl: Запрос кода состояния: Нет ответа от ФР\n";
    QTest::newRow("code, a mode without words") << "code" << "mode 16" << 0 << "\n" << "";
    // Byte 2 of this answer is the mode, as the window shows it: 67 there
    // is no "no paper".
    QTest::newRow("code, mode 67 is no answer code") << "code" << "answer 67" << 0
        << "Дополнительный.Ввод времени после замены ядра\n" << "";
}

void TestTarvelinctl::deviceRefuses()
{
    QFETCH(QString, command);
    QFETCH(QString, fault);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    startDevice("COM3", 9600);
    if (fault == "password")
        device_->setPassword(0x31);
    if (fault == "no paper")
        device_->setAnswer(command == "cut" ? 0x75 : 0x4C, {0x55, 0x67});
    if (fault == "silent after ack")
        device_->setBehaviour(sim::Behaviour::SilentAfterAck);
    if (fault == "checksum")
        device_->setBehaviour(sim::Behaviour::WrongChecksum);
    if (fault == "short")
        device_->setAnswer(0x3F, {0x55, 0x00, 0x01});
    if (fault == "mode 16")
        device_->setMode(0x16);
    if (fault == "answer 67")
        device_->setAnswer(0x45, {0x55, 0x67});

    QStringList arguments{command, "--port", "COM3", "--speed", "9600"};
    if (command == "print") {
        // The bold lines go by another command, which the device still
        // takes; every line is tried, but the run is no success.
        arguments << writeSample("four.txt", "!one\n!two\nthree\nfour\n");
        QVERIFY(!arguments.last().isEmpty());
    }

    const Run result = run(arguments);
    QCOMPARE(result.err, err);
    QCOMPARE(result.out, out);
    QCOMPARE(result.exitCode, exitCode);
}

void TestTarvelinctl::jsonIsParsedBack_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("find") << "find" << "ready" << 0;
    QTest::newRow("state") << "state" << "ready" << 0;
    QTest::newRow("code") << "code" << "ready" << 0;
    QTest::newRow("print") << "print" << "ready" << 0;
    QTest::newRow("cut") << "cut" << "ready" << 0;
    QTest::newRow("state, busy") << "state" << "busy" << 4;
    QTest::newRow("find, nothing there") << "find" << "absent" << 3;
}

void TestTarvelinctl::jsonIsParsedBack()
{
    QFETCH(QString, command);
    QFETCH(QString, device);
    QFETCH(int, exitCode);
    if (device != "absent")
        startDevice("COM3", 9600, device == "busy" ? sim::Behaviour::Busy : sim::Behaviour::Normal);
    QStringList arguments{"--json", command};
    if (command != "find")
        arguments << "--port" << "COM3" << "--speed" << "9600";
    if (command == "print")
        arguments << writeSample("sample.txt", "!ИТОГ\nстрока\n");

    const Run result = run(arguments);

    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.out.endsWith('\n') && result.out.count('\n') == 1, qPrintable(result.out));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(result.out.toUtf8(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    const QJsonObject json = document.object();
    QCOMPARE(json["command"].toString(), command);
    QCOMPARE(json["exitStatus"].toInt(), exitCode);
    if (exitCode != 0) {
        QCOMPARE(json["outcome"].toString(), QString(exitCode == 4 ? "device-busy" : "port-not-opened"));
        // The same words as on standard error.
        QCOMPARE("tarvelinctl: " + json["error"].toString() + "\n", result.err);
        return;
    }
    QCOMPARE(json["outcome"].toString(), QString("ok"));
    QVERIFY(json["error"].isNull());
    QCOMPARE(result.err, QString());
    QCOMPARE(json["port"].toString(), QString("COM3"));
    QCOMPARE(json["speed"].toInt(), 9600);
    if (command == "find") {
        QCOMPARE(json["ready"].toBool(), true);
        QCOMPARE(json["status"].toString(), QString("ФР готов.Скорость - 9600"));
    } else if (command == "state") {
        QCOMPARE(json["mode"].toString(), QString("01"));
        QCOMPARE(json["date"].toString(), QString("17.11.25"));
        QCOMPARE(json["time"].toString(), QString("13-45"));
        QCOMPARE(json["serial"].toString(), QString("00123456"));
        QCOMPARE(json["shifts"].toString(), QString("0042"));
        QCOMPARE(json["modelCode"].toString(), QString("1B"));
        QCOMPARE(json["model"].toString(), QString("ФЕЛИКС-3СК"));
        QCOMPARE(json["lines"].toArray().size(), 5);
        QCOMPARE(json["lines"].toArray()[0].toString(), QString("Режим ФР -01"));
    } else if (command == "code") {
        QCOMPARE(json["mode"].toString(), QString("01"));
        QCOMPARE(json["text"].toString(), QString("Регистрация.Ожидание команды"));
    } else if (command == "print") {
        QCOMPARE(json["printed"].toInt(), 2);
        QCOMPARE(json["total"].toInt(), 2);
        QVERIFY(json["firstFailedLine"].isNull());  // nothing failed
        QCOMPARE(json["sent"].toInt(), 2);
    } else if (command == "cut") {
        QCOMPARE(json["cut"].toBool(), true);
    }
}

// The JSON type of a value, as the man page names it.
QString jsonType(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return "null";
    case QJsonValue::Bool:
        return "bool";
    case QJsonValue::Double:
        return "number";
    case QJsonValue::String:
        return "string";
    case QJsonValue::Array:
        return "array";
    case QJsonValue::Object:
        return "object";
    case QJsonValue::Undefined:
        break;
    }
    return "undefined";
}

void TestTarvelinctl::jsonHasOneShapeOnEveryOutcome_data()
{
    QTest::addColumn<QString>("command");  // empty: none the program knows
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("exitCode");
    // Every field but the four every object has (command, exitStatus,
    // outcome, error), with its JSON type; no other field may be there.
    QTest::addColumn<QString>("fields");

    const QString nowhere = "port:null speed:null ";
    const QString there = "port:string speed:number ";
    // The answer code: a string where the device gave one, null where none came.
    const QString noAnswerCode = " code:null";
    const QString answerCode = " code:string";
    const QString noFind = "status:null ready:null notTried:null";
    const QString noState = "mode:null date:null time:null serial:null shifts:null shiftCount:null "
                            "model:null modelCode:null lines:null serialNumber:null modeText:null deviceClock:null "
                            "clockOffsetSeconds:null";
    const QString noCode = "mode:null text:null modeText:null";
    const QString noPrint = "printed:null sent:null total:null firstFailedLine:null unconfirmed:null "
                            "unconfirmedLines:null unprintable:null lineResults:null";
    const QString nonePrinted = "printed:number sent:number total:number firstFailedLine:null unconfirmed:number "
                                "unconfirmedLines:array unprintable:array lineResults:array";
    const QString found = "status:string ready:bool notTried:array";

    QTest::newRow("no command at all, usage") << "" << "usage" << 2 << nowhere + noAnswerCode.trimmed();

    QTest::newRow("find, ok") << "find" << "ok" << 0 << there + found + noAnswerCode;
    QTest::newRow("find, busy") << "find" << "device-busy" << 4 << there + found + noAnswerCode;
    QTest::newRow("find, silent") << "find" << "no-answer" << 5 << nowhere + found + noAnswerCode;
    QTest::newRow("find, absent") << "find" << "port-not-opened" << 3 << nowhere + found + noAnswerCode;
    QTest::newRow("find, usage") << "find" << "usage" << 2 << nowhere + noFind + noAnswerCode;
    QTest::newRow("find, stopped") << "find" << "interrupted" << 143 << nowhere + found + noAnswerCode;
    QTest::newRow("find, file error") << "find" << "file-error" << 7
                                      << nowhere + QString(noFind).replace("notTried:null", "notTried:array") +
                                             noAnswerCode;

    const QString state = "mode:string date:string time:string serial:string shifts:string shiftCount:number "
                          "model:string modelCode:string lines:array serialNumber:number modeText:string "
                          "deviceClock:string clockOffsetSeconds:number";
    QTest::newRow("state, ok") << "state" << "ok" << 0 << there + state + answerCode;
    for (const auto &[name, outcome, exitCode] :
         {std::tuple{"busy", "device-busy", 4}, {"silent", "no-answer", 5}, {"absent", "port-not-opened", 3},
          {"refused", "device-error", 6}, {"stopped", "interrupted", 143}, {"file error", "file-error", 7},
          {"damaged answer", "damaged-answer", 5}})
        QTest::addRow("state, %s", name) << "state" << outcome << exitCode
                                         << there + noState + (QString(name) == "refused" ? answerCode : noAnswerCode);
    QTest::newRow("state, usage") << "state" << "usage" << 2 << nowhere + noState + noAnswerCode;

    QTest::newRow("code, ok") << "code" << "ok" << 0 << there + "mode:string text:string modeText:string" + noAnswerCode;
    QTest::newRow("code, a mode without words") << "code" << "ok" << 0
                                                << there + "mode:string text:null modeText:null" + noAnswerCode;
    for (const auto &[name, outcome, exitCode] :
         {std::tuple{"busy", "device-busy", 4}, {"silent", "no-answer", 5}, {"absent", "port-not-opened", 3},
          {"refused", "device-error", 6}, {"stopped", "interrupted", 143}, {"file error", "file-error", 7}})
        QTest::addRow("code, %s", name) << "code" << outcome << exitCode
                                        << there + noCode + (QString(name) == "refused" ? answerCode : noAnswerCode);
    QTest::newRow("code, usage") << "code" << "usage" << 2 << nowhere + noCode + noAnswerCode;

    QTest::newRow("print, ok") << "print" << "ok" << 0 << there + nonePrinted + answerCode;
    for (const auto &[name, outcome, exitCode] :
         {std::tuple{"busy", "device-busy", 4}, {"silent", "no-answer", 5}, {"absent", "port-not-opened", 3},
          {"file error", "file-error", 7}, {"unprintable", "unprintable", 8}})
        QTest::addRow("print, %s", name) << "print" << outcome << exitCode << there + nonePrinted + noAnswerCode;
    const QString failedLine = QString(nonePrinted).replace("firstFailedLine:null", "firstFailedLine:number");
    QTest::newRow("print, refused") << "print" << "device-error" << 6 << there + failedLine + answerCode;
    // The stop came while the first line's answer was awaited: the device
    // took the line, so it is not confirmed.
    QTest::newRow("print, stopped") << "print" << "interrupted" << 143 << there + nonePrinted + noAnswerCode;
    QTest::newRow("print, unconfirmed") << "print" << "unconfirmed" << 9 << there + nonePrinted + noAnswerCode;
    QTest::newRow("print, usage") << "print" << "usage" << 2 << nowhere + noPrint + noAnswerCode;
    QTest::newRow("print, sample missing") << "print" << "file-error" << 7
        << there + "printed:number sent:number total:null firstFailedLine:null unconfirmed:number "
                   "unconfirmedLines:array unprintable:null lineResults:array" + noAnswerCode;

    for (const auto &[name, outcome, exitCode] :
         {std::tuple{"ok", "ok", 0}, {"busy", "device-busy", 4}, {"silent", "no-answer", 5},
          {"absent", "port-not-opened", 3}, {"refused", "device-error", 6}, {"file error", "file-error", 7}})
        QTest::addRow("cut, %s", name) << "cut" << outcome << exitCode
                                       << there + "cut:bool" +
                                              (QStringList{"ok", "refused"}.contains(name) ? answerCode
                                                                                         : noAnswerCode);
    // Stopped while its answer was awaited: the device took the cut.
    QTest::newRow("cut, stopped") << "cut" << "interrupted" << 143 << there + "cut:null" + noAnswerCode;
    // The cut command was answered 00; the device never said it was done.
    QTest::newRow("cut, not confirmed") << "cut" << "cut-not-confirmed" << 9 << there + "cut:null" + answerCode;
    QTest::newRow("cut, answer damaged") << "cut" << "cut-not-confirmed" << 9 << there + "cut:null" + noAnswerCode;
    QTest::newRow("cut, usage") << "cut" << "usage" << 2 << nowhere + "cut:null" + noAnswerCode;
}

void TestTarvelinctl::jsonHasOneShapeOnEveryOutcome()
{
    QFETCH(QString, command);
    QFETCH(QString, outcome);
    QFETCH(int, exitCode);
    QFETCH(QString, fields);
    const QString row = QTest::currentDataTag();

    // The device: COM3 at 9600, as each row needs it.
    const bool stopped = outcome == "interrupted";
    if (outcome == "device-busy")
        startDevice("COM3", 9600, sim::Behaviour::Busy);
    else if (outcome == "no-answer" || (stopped && command == "find"))
        startDevice("COM3", 9600, sim::Behaviour::Silent);
    else if (stopped)
        startDevice("COM3", 9600, sim::Behaviour::SilentAfterAck);
    else if (outcome != "port-not-opened")
        startDevice("COM3", 9600);
    if (outcome == "device-error")
        device_->setPassword(0x31);
    if (outcome == "cut-not-confirmed" && !row.contains("damaged"))
        QVERIFY(device_->setCutDelay(60));
    if (outcome == "damaged-answer" || outcome == "unconfirmed" || row.contains("damaged"))
        device_->setBehaviour(sim::Behaviour::WrongChecksum);
    if (row.contains("without words"))
        device_->setMode(0x16);

    QStringList arguments{"--json"};
    if (!command.isEmpty())
        arguments << command;
    if (command != "find")
        arguments << "--port" << "COM3" << "--speed" << "9600";
    if (command == "print") {
        arguments << (row.contains("sample missing") ? root_->filePath("none.txt")
                      : outcome == "unprintable"     ? writeSample("sample.txt", "Чек №1\n")
                                                     : writeSample("sample.txt", "!ИТОГ\nстрока\n"));
        if (outcome == "unprintable")
            arguments << "--refuse-unprintable";
    }
    if (outcome == "usage")
        arguments << "--bogus";
    if (outcome == "file-error" && !row.contains("sample missing"))
        arguments << "--trace" << root_->filePath("none/log.txt");

    Run result;
    if (stopped) {
        QProcess program;
        prepare(program, arguments);
        program.start();
        QVERIFY(program.waitForStarted());
        // The search's first try, or the command's frame, is under way.
        QTRY_VERIFY_WITH_TIMEOUT((command == "find" ? device_->bytesIgnored() >= 1 : device_->enquiriesSeen() >= 2) ||
                                     program.state() == QProcess::NotRunning,
                                 60'000);
        QCOMPARE(signalProgram(program, SIGTERM), 0);
        QVERIFY(program.waitForFinished(60'000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        result.exitCode = program.exitCode();
        result.out = QString::fromUtf8(program.readAllStandardOutput());
        result.err = QString::fromUtf8(program.readAllStandardError());
    } else {
        result = run(arguments);
    }

    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.out.endsWith('\n') && result.out.count('\n') == 1, qPrintable(result.out));
    QJsonParseError error;
    const QJsonObject json = QJsonDocument::fromJson(result.out.toUtf8(), &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));

    QMap<QString, QString> expected{{"command", command.isEmpty() ? "null" : "string"},
                                    {"exitStatus", "number"},
                                    {"outcome", "string"},
                                    {"error", outcome == "ok" ? "null" : "string"}};
    for (const QString &field : fields.split(' ', Qt::SkipEmptyParts))
        expected.insert(field.section(':', 0, 0), field.section(':', 1));
    QMap<QString, QString> got;
    for (auto it = json.begin(); it != json.end(); ++it)
        got.insert(it.key(), jsonType(it.value()));
    QCOMPARE(got, expected);

    if (!command.isEmpty())
        QCOMPARE(json["command"].toString(), command);
    QCOMPARE(json["exitStatus"].toInt(), exitCode);
    QCOMPARE(json["outcome"].toString(), outcome);
    // The same words as the first line on standard error.
    if (outcome != "ok")
        QVERIFY2(result.err.startsWith("tarvelinctl: " + json["error"].toString() + "\n"), qPrintable(result.err));
    // The numbers beside the texts say the same.
    if (json.contains("shiftCount") && !json["shiftCount"].isNull())
        QCOMPARE(json["shiftCount"].toInt(), json["shifts"].toString().toInt());
    if (command == "print" && outcome != "usage") {
        QCOMPARE(json["printed"].toInt(), outcome == "ok" ? 2 : 0);
        if (!json["firstFailedLine"].isNull())
            QCOMPARE(json["firstFailedLine"].toInt(), 1);
        // The lines the device took and did not confirm, by number.
        QJsonArray unconfirmed;
        if (outcome == "unconfirmed")
            unconfirmed = {1, 2};
        else if (outcome == "interrupted")
            unconfirmed = {1};
        QCOMPARE(json["unconfirmedLines"].toArray(), unconfirmed);
        QCOMPARE(json["unconfirmed"].toInt(), int(unconfirmed.size()));
    }
    if (command == "cut" && json["cut"].isBool())
        QCOMPARE(json["cut"].toBool(), outcome == "ok");
    if (command == "find" && json["ready"].isBool())
        QCOMPARE(json["ready"].toBool(), outcome == "ok");
}

void TestTarvelinctl::quietPrintsNothingButErrors()
{
    startDevice("COM3", 9600);
    Run result = run({"--quiet", "state", "--port", "COM3", "--speed", "9600"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QString());
    QCOMPARE(result.err, QString());

    device_->setBehaviour(sim::Behaviour::Busy);
    result = run({"--quiet", "--json", "state", "--port", "COM3", "--speed", "9600"});
    QCOMPARE(result.exitCode, 4);
    QCOMPARE(result.out, QString());
    QCOMPARE(result.err, QString("tarvelinctl: COM3: ФР занят\n"));
}

void TestTarvelinctl::printStopsAtItsNextReadOnSignals_data()
{
    QTest::addColumn<QList<int>>("kills");
    QTest::addColumn<int>("exitCode");  // 128 + the first signal
    QTest::newRow("Ctrl+C") << QList<int>{SIGINT} << 130;
    // timeout(1), systemd and shells: to the program, then to its group.
    QTest::newRow("SIGTERM twice, 2 ms apart") << QList<int>{SIGTERM, SIGTERM} << 143;
    QTest::newRow("Ctrl+C, then SIGTERM") << QList<int>{SIGINT, SIGTERM} << 130;
    // A remote session that drops.
    QTest::newRow("SIGHUP") << QList<int>{SIGHUP} << 129;
    // A supervisor that keeps on: none of them ends the program before
    // the run has ended in order.
    QTest::newRow("forty SIGTERMs") << QList<int>(40, SIGTERM) << 143;
}

void TestTarvelinctl::printStopsAtItsNextReadOnSignals()
{
    QFETCH(QList<int>, kills);
    QFETCH(int, exitCode);
    // Each byte takes its wire time at 2400: a line lasts a good while.
    startDevice("COM3", 2400);
    device_->setWireTime(true);
    const int total = 60;
    const QString sample = writeSample("long.txt", QByteArray("строка чека\n").repeated(total));

    QProcess program;
    prepare(program, {"print", "--port", "COM3", "--speed", "2400", sample});
    program.start();
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(device_->frames().size() >= 2 || program.state() == QProcess::NotRunning, 60'000);
    for (qsizetype i = 0; i < kills.size(); ++i) {
        if (i > 0)
            QThread::usleep(2000);
        QCOMPARE(signalProgram(program, kills[i]), 0);
    }
    QVERIFY(program.waitForFinished(60'000));

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString err = QString::fromUtf8(program.readAllStandardError());
    const QRegularExpression stopLine("^tarvelinctl: Печать остановлена: отправлено строк (\\d+) из (\\d+)\n$");
    const QRegularExpressionMatch stop = stopLine.match(err);
    QVERIFY2(stop.hasMatch(), qPrintable(err));
    QCOMPARE(stop.captured(2).toInt(), total);
    const int sent = stop.captured(1).toInt();
    QVERIFY2(sent >= 2 && sent < total, qPrintable(QString::number(sent)));
    // The last frame sent may still be on the wire when the program ends:
    // the device takes in every frame that left, whole, and no other.
    QTRY_COMPARE_WITH_TIMEOUT(int(device_->frames().size()), sent, 10'000);
    for (const sim::ReceivedFrame &frame : device_->frames())
        QVERIFY(frame.checksumOk);
    // The line under way is read to its end: its answer on its way is let
    // finish, so every line sent is counted printed.
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    QCOMPARE(out, QString("Напечатано строк %1 из %2\n").arg(sent).arg(total));
    QCOMPARE(int(device_->tape().size()), sent);

    // The port was closed in order: it opens again at once.
    port::SerialPort port;
    port.setName("COM3");
    port.setSpeed(2400);
    QVERIFY(port.open());
}

void TestTarvelinctl::deviceGoneDuringTheCutsWait()
{
    // The device takes the cut, then answers its old mode to every poll,
    // a poll lasting a while at 2400; it goes away during the wait.
    startDevice("COM3", 2400);
    device_->setWireTime(true);
    QVERIFY(device_->setCutDelay(1000));
    QProcess program;
    prepare(program, {"cut", "--port", "COM3", "--speed", "2400"});
    program.start();
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(device_->frames().size() >= 3 || program.state() == QProcess::NotRunning, 60'000);
    QCOMPARE(program.state(), QProcess::Running);
    device_.reset();  // both ends of its line close, as a pulled cable or a dead device
    QVERIFY(program.waitForFinished(60'000));

    // Whether the paper was cut is not known: not a success.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 3);
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()),
             QString("tarvelinctl: Ожидание готовности ФР после отрезки прервано: COM3: устройство отключено "
                     "(ошибка ввода-вывода)\n"));
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
}

void TestTarvelinctl::cutWaitStoppedIsNoSuccess_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("--json") << true;
}

void TestTarvelinctl::cutWaitStoppedIsNoSuccess()
{
    // The device takes the cut, then answers its old mode to every poll;
    // Ctrl+C comes during the wait. The cut was taken but never seen done:
    // no "Отрезка выполнена", and whether the paper was cut is not known.
    QFETCH(bool, json);
    startDevice("COM3", 2400);
    device_->setWireTime(true);
    QVERIFY(device_->setCutDelay(1000));
    QProcess program;
    QStringList arguments{"cut", "--port", "COM3", "--speed", "2400"};
    if (json)
        arguments.prepend("--json");
    prepare(program, arguments);
    program.start();
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(device_->frames().size() >= 3 || program.state() == QProcess::NotRunning, 60'000);
    QCOMPARE(program.state(), QProcess::Running);
    QCOMPARE(signalProgram(program, SIGINT), 0);
    QVERIFY(program.waitForFinished(60'000));

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 130);
    QCOMPARE(tapeOf(*device_), QStringList({"--- cut ---"}));
    const QString why = "Ожидание готовности ФР после отрезки остановлено";
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()), "tarvelinctl: " + why + "\n");
    const QByteArray out = program.readAllStandardOutput();
    if (!json) {
        QCOMPARE(out, QByteArray());
        return;
    }
    const QJsonObject object = QJsonDocument::fromJson(out).object();
    QCOMPARE(object["outcome"].toString(), QString("interrupted"));
    QCOMPARE(object["exitStatus"].toInt(), 130);
    QVERIFY(object["cut"].isNull());
    QCOMPARE(object["error"].toString(), why);
}

void TestTarvelinctl::searchStopsOnSigterm()
{
    // Nothing answers on COM1: the search spends seconds on its speeds.
    startDevice("COM1", 9600, sim::Behaviour::Silent);
    QProcess program;
    prepare(program, {"find"});
    program.start();
    QVERIFY(program.waitForStarted());
    // Its first try, at 2400, is under way: six more speeds to go.
    QTRY_VERIFY_WITH_TIMEOUT(device_->bytesIgnored() >= 1 || program.state() == QProcess::NotRunning, 60'000);
    QCOMPARE(signalProgram(program, SIGTERM), 0);
    QVERIFY(program.waitForFinished(60'000));

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 143);
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()),
             QString("tarvelinctl: Поиск ФР остановлен.СОМ порт отключен.\n"));
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
}

void TestTarvelinctl::savedSettingsAreDefaultsAndNeverWritten()
{
    startDevice("COM3", 9600);
    device_->setPassword(0x31);
    const QByteArray saved = "[Port]\nprt=COM3\n\n[Skor]\nskt=9600\n\n[Parol]\ndefault=31\n";
    {
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(saved), saved.size());
    }

    // Port, speed and password all come from the settings.
    Run result = run({"state"});
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, stateLines);

    // The command line comes first.
    result = run({"state", "--password", "30"});
    QCOMPARE(result.exitCode, 6);
    result = run({"state", "--port", "COM4"});
    QCOMPARE(result.exitCode, 3);

    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), saved);
    QCOMPARE(QDir(config()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"Tarvelin.ini"});

    // Without settings, none are made.
    QVERIFY(file.remove());
    result = run({"code", "--port", "COM3", "--speed", "9600", "--password", "31"});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(QDir(config()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void TestTarvelinctl::brokenSettingsAreToldAndDefaultsTaken()
{
    // A settings file that is no INI file: the defaults, COM1 at 115200.
    startDevice("COM1", 115200);
    const QByteArray broken = "[Port\nprt=COM7\n\xff\xfe";
    {
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(broken), broken.size());
    }
    const Run result = run({"code"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QString("Регистрация.Ожидание команды\n"));
    QCOMPARE(result.err, QString("tarvelinctl: Не удалось прочитать настройки (неверный формат): %1. "
                                 "Порт и скорость взяты по умолчанию.\n")
                             .arg(settingsFile()));
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), broken);
}

void TestTarvelinctl::unreadableSettingsAreToldWithoutWaiting_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    // A FIFO held tarvelinctl at its start, a cron job with it.
    QTest::newRow("FIFO") << "fifo" << "не обычный файл, а канал FIFO";
    QTest::newRow("link to /dev/zero") << "zero" << "не обычный файл, а устройство";
    // Read as INI, it held no keys: the defaults were taken without a word.
    QTest::newRow("UTF-16 with mark") << "utf16" << "неверный формат: UTF-16";
    QTest::newRow("UTF-16 without mark") << "utf16le" << "неверный формат: UTF-16";
    // A link to itself is no denial of access.
    QTest::newRow("a loop of links") << "loop" << "слишком много символических ссылок";
}

void TestTarvelinctl::unreadableSettingsAreToldWithoutWaiting()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    startDevice("COM1", 115200);
    const QByteArray name = QFile::encodeName(settingsFile());
    const QString text = "[Port]\r\nprt=COM7\r\n[Parol]\r\ndefault=31\r\n";
    QByteArray bytes;
    if (kind == "fifo")
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    else if (kind == "zero")
        QVERIFY(QFile::link("/dev/zero", settingsFile()));
    else if (kind == "loop")
        QCOMPARE(::symlink("Tarvelin.ini", name.constData()), 0);
    else if (kind == "utf16")
        bytes = QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom).encode(text);
    else if (kind == "utf16le")
        bytes = QStringEncoder(QStringConverter::Utf16LE).encode(text);
    if (!bytes.isEmpty()) {
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    Run result;
    {
        const FifoWatchdog watchdog(settingsFile());
        result = run({"code"});
        QVERIFY2(!watchdog.fired(), "tarvelinctl waited for the settings file");
    }
    // The defaults: COM1 at 115200, password 30.
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QString("Регистрация.Ожидание команды\n"));
    QCOMPARE(result.err, QString("tarvelinctl: Не удалось прочитать настройки (%1): %2. "
                                 "Порт и скорость взяты по умолчанию.\n")
                             .arg(why, settingsFile()));
    if (!bytes.isEmpty()) {
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
    }
}

void TestTarvelinctl::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // Named as typed, its dashes too.
    QTest::newRow("unknown option") << QStringList{"state", "--bogus"} << "Неизвестный параметр «--bogus».";
    QTest::newRow("unknown option, one dash") << QStringList{"state", "-x"} << "Неизвестный параметр «-x».";
    QTest::newRow("unknown option with a value") << QStringList{"--bogus=7", "state"}
                                                 << "Неизвестный параметр «--bogus».";
    // A QtCore program has no Qt options to list.
    QTest::newRow("help with Qt's options") << QStringList{"--help-all"} << "Неизвестный параметр «--help-all».";
    QTest::newRow("no command") << QStringList{"--port", "COM3"}
                                << "не задана команда: find, state, code, print, cut, send или watch.";
    QTest::newRow("unknown command") << QStringList{"status"} << "неизвестная команда «status».";
    QTest::newRow("print without a file") << QStringList{"print"}
        << "для print нужен файл образца чека (или - для стандартного ввода).";
    QTest::newRow("one argument too many") << QStringList{"cut", "now"} << "лишний аргумент «now».";
    // A value not taken names its option first, each integer option's too.
    QTest::newRow("speed that is no number") << QStringList{"state", "--speed", "fast"}
                                             << "--speed: «fast» не является целым числом.";
    QTest::newRow("speed that is no number, with =") << QStringList{"cut", "--speed=9k6"}
                                                     << "--speed: «9k6» не является целым числом.";
    // A number, only too large: not "no whole number".
    QTest::newRow("speed too large") << QStringList{"state", "--speed", "2147483648"}
                                     << "--speed: «2147483648» — слишком большое число для скорости.";
    QTest::newRow("interval that is no number") << QStringList{"watch", "--interval", "abc"}
                                                << "--interval: «abc» — не число секунд от 1 до 86400.";
    QTest::newRow("interval too long") << QStringList{"watch", "--interval=86401"}
                                       << "--interval: «86401» — не число секунд от 1 до 86400.";
    QTest::newRow("listen without a port") << QStringList{"watch", "--listen", "127.0.0.1"}
                                           << "--listen: «127.0.0.1» — нужно адрес:порт, например 127.0.0.1:9810.";
    QTest::newRow("option without its value") << QStringList{"state", "--port"}
                                              << "Отсутствует значение после «--port».";
}

void TestTarvelinctl::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    startDevice("COM1", 115200);
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.out, QString());
    QCOMPARE(result.err, "tarvelinctl: " + message + "\nСправка: tarvelinctl --help\n");
    QCOMPARE(device_->enquiriesSeen(), 0);
}

void TestTarvelinctl::helpAndVersion()
{
    Run result = run({"--help"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QString());
    // Read as words: the parser breaks long descriptions into lines.
    const QString help = result.out.simplified();
    for (const char *part : {"Использование:", "find", "state", "code", "print", "cut", "--port <порт>",
                             "--speed <скорость>", "--password <пароль>", "--json", "--trace <файл>", "--quiet",
                             "--version", "Коды завершения", "виден другим пользователям в списке процессов"})
        QVERIFY2(help.contains(QString::fromUtf8(part)), part);
    // Nor does it promise Qt's options: it has none worth listing.
    QVERIFY2(!help.contains("--help-all"), qPrintable(help));

    result = run({"--version"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QString("tarvelinctl 1.0\n"));
}

void TestTarvelinctl::usageLineNamesTheProgram_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("startedAs");  // a link to the program in the test's folder; empty: the build's path
    QTest::newRow("--help") << QStringList{"--help"} << "";
    QTest::newRow("-h") << QStringList{"-h"} << "";
    QTest::newRow("started through a link of another name") << QStringList{"--help"} << "bin/касса";
}

void TestTarvelinctl::usageLineNamesTheProgram()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, startedAs);
    QString link;
    if (!startedAs.isEmpty()) {
        link = root_->filePath(startedAs);
        QVERIFY(QDir().mkpath(QFileInfo(link).path()));
        QVERIFY(QFile::link(QStringLiteral(TARVELINCTL), link));
    }
    const Run result = run(arguments, {}, link);
    QCOMPARE(result.exitCode, 0);
    // As a man page names it, wherever it was started from.
    QCOMPARE(result.out.section('\n', 0, 0),
             QString("Использование: tarvelinctl [параметры] команда [ФАЙЛ | КОМ [ДАННЫЕ…]]"));
}

void TestTarvelinctl::fileErrorsSendNothing_data()
{
    QTest::addColumn<QStringList>("arguments");  // %1: the test's folder
    QTest::addColumn<QString>("err");
    QTest::newRow("missing sample") << QStringList{"print", "%1/none.txt"}
        << "tarvelinctl: не удалось прочитать файл образца чека «%1/none.txt»: файл не найден\n";
    QTest::newRow("a folder for a sample") << QStringList{"print", "%1/ports"}
        << "tarvelinctl: не удалось прочитать файл образца чека «%1/ports»: это каталог\n";
    QTest::newRow("empty sample") << QStringList{"print", "%1/empty.txt"}
        << "tarvelinctl: файл образца чека «%1/empty.txt»: Нет текста для печати!\n";
    QTest::newRow("empty standard input") << QStringList{"print", "-"}
                                          << "tarvelinctl: стандартный ввод: Нет текста для печати!\n";
    QTest::newRow("log where no file can be") << QStringList{"--trace", "%1/none/log.txt", "state"}
        << "tarvelinctl: Не удалось открыть файл журнала %1/none/log.txt: нет такого файла или устройства\n";
    QTest::newRow("log into a folder") << QStringList{"--trace", "%1/ports", "state"}
        << "tarvelinctl: Не удалось открыть файл журнала %1/ports: это каталог\n";
    // Opening a FIFO waits for a reader unless told not to: a cron job would hang.
    QTest::newRow("log a FIFO nobody reads") << QStringList{"--trace", "%1/канал", "state"}
        << "tarvelinctl: Не удалось открыть файл журнала %1/канал: это канал (FIFO), и его никто не читает\n";
}

void TestTarvelinctl::fileErrorsSendNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);
    startDevice("COM3", 9600);
    QVERIFY(!writeSample("empty.txt", {}).isEmpty());
    QCOMPARE(::mkfifo(QFile::encodeName(root_->filePath("канал")).constData(), 0600), 0);
    for (QString &argument : arguments)
        argument.replace("%1", root_->path());
    arguments << "--port" << "COM3" << "--speed" << "9600";

    const Run result = run(arguments);

    QCOMPARE(result.exitCode, 7);
    QCOMPARE(result.out, QString());
    QVERIFY2(result.err.startsWith(QString(err).replace("%1", root_->path())), qPrintable(result.err));
    QCOMPARE(result.err.count('\n'), 1);
    QCOMPARE(device_->enquiriesSeen(), 0);
}

void TestTarvelinctl::traceFileHoldsTheExchange()
{
    startDevice("COM3", 9600);
    const QString log = root_->filePath("журнал.txt");
    const Run result = run({"state", "--port", "COM3", "--speed", "9600", "--trace", log});
    QCOMPARE(result.exitCode, 0);

    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(text.contains("  Подключение: COM3, 9600\n"), qPrintable(text));
    QVERIFY(text.contains("порт открыт: COM3, 9600\n"));
    QVERIFY(text.contains("  Состояние ФР (3F)\n"));
    QVERIFY(text.contains("=> 00-Ошибок нет\n"));
    QVERIFY(text.trimmed().endsWith("порт закрыт"));
    // Appended, as the window's log file is: a second run adds its own.
    QCOMPARE(run({"code", "--port", "COM3", "--speed", "9600", "--trace", log}).exitCode, 0);
    QVERIFY(file.seek(0));
    const QString both = QString::fromUtf8(file.readAll());
    QVERIFY(both.startsWith(text));
    QVERIFY(both.mid(text.size()).contains("  Запрос кода состояния (45)\n"));
}

void TestTarvelinctl::logOnAFullDiskFailsTheRunEvenQuiet()
{
    // The query itself goes through; the log that could not be kept still
    // makes the run no success, and --quiet does not hide why.
    startDevice("COM3", 9600);
    const Run result = run({"--quiet", "state", "--port", "COM3", "--speed", "9600", "--trace", "/dev/full"});
    QCOMPARE(result.exitCode, 7);
    QCOMPARE(result.out, QString());
    QCOMPARE(result.err, QString("tarvelinctl: Журнал в файл /dev/full не записывается: диск заполнен. "
                                 "Запись журнала в файл выключена.\n"));
    QVERIFY(device_->enquiriesSeen() >= 1);
}

void TestTarvelinctl::logReaderLeavesAndTheRunGoesOn_data()
{
    QTest::addColumn<bool>("toStandardOutput");  // else to a FIFO
    QTest::newRow("FIFO") << false;
    QTest::newRow("--trace /dev/stdout, a pipe") << true;
}

void TestTarvelinctl::logReaderLeavesAndTheRunGoesOn()
{
    // The reader of the log goes away a few lines into a print run: the log
    // stops and says so, and every line is still printed.
    QFETCH(bool, toStandardOutput);
    startDevice("COM3", 2400);
    device_->setWireTime(true);
    const int total = 20;
    const QString sample = writeSample("long.txt", QByteArray("строка чека\n").repeated(total));
    // The log's reader: a FIFO's, or that of a pipe on the program's
    // standard output.
    const QString fifo = root_->filePath("канал");
    int pipeEnds[2] = {-1, -1};
    int reader = -1;
    if (toStandardOutput) {
        QCOMPARE(::pipe2(pipeEnds, O_CLOEXEC), 0);
        reader = pipeEnds[0];
    } else {
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    QVERIFY(reader >= 0);
    const QString log = toStandardOutput ? QStringLiteral("/dev/stdout") : fifo;

    QProcess program;
    prepare(program, {"print", "--port", "COM3", "--speed", "2400", "--trace", log, sample});
    if (toStandardOutput) {
        const int writer = pipeEnds[1];
        program.setChildProcessModifier([writer] { ::dup2(writer, STDOUT_FILENO); });
    }
    program.start();
    QVERIFY(program.waitForStarted());
    if (toStandardOutput)
        ::close(pipeEnds[1]);
    QTRY_VERIFY_WITH_TIMEOUT(device_->frames().size() >= 2 || program.state() == QProcess::NotRunning, 60'000);
    QCOMPARE(program.state(), QProcess::Running);
    QByteArray got(65536, '\0');
    const ssize_t n = ::read(reader, got.data(), std::size_t(got.size()));
    ::close(reader);
    QVERIFY(n > 0);
    QVERIFY(got.left(n).contains("Подключение: COM3, 2400"));
    QVERIFY(program.waitForFinished(120'000));

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 7);
    QCOMPARE(int(device_->tape().size()), total);
    // The result meant for the same pipe is lost with it, and said so.
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()),
             QString("tarvelinctl: Журнал в файл %1 не записывается: программа, читавшая канал, закрыла его. "
                     "Запись журнала в файл выключена.\n").arg(log) +
                 (toStandardOutput ? "tarvelinctl: итог не записан на стандартный вывод: другая сторона закрыла канал\n"
                                   : ""));
}

void TestTarvelinctl::singleQueryStopsAtItsNextRead_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("err");
    // The device takes each frame and never answers it: every reception
    // would wait out 51 reads, some ten seconds.
    QTest::newRow("state, Ctrl+C") << "state" << SIGINT << "tarvelinctl: Состояние ФР: остановлено\n";
    QTest::newRow("code, SIGTERM") << "code" << SIGTERM << "tarvelinctl: Запрос кода состояния: остановлено\n";
    // The cut's own command got no answer: no wait follows, and a stop
    // ends the cut itself. The device took the cut: it is not confirmed.
    QTest::newRow("cut, Ctrl+C") << "cut" << SIGINT << "tarvelinctl: Отрезка не подтверждена: остановлено\n";
}

void TestTarvelinctl::singleQueryStopsAtItsNextRead()
{
    QFETCH(QString, command);
    QFETCH(int, signal);
    QFETCH(QString, err);
    startDevice("COM3", 9600);
    device_->setBehaviour(sim::Behaviour::SilentAfterAck);
    QProcess program;
    prepare(program, {command, "--port", "COM3", "--speed", "9600"});
    program.start();
    QVERIFY(program.waitForStarted());
    // The connect's enquiry, then the command's: its frame is out and the
    // reception waits.
    QTRY_VERIFY_WITH_TIMEOUT(device_->enquiriesSeen() >= 2 || program.state() == QProcess::NotRunning, 60'000);
    QCOMPARE(program.state(), QProcess::Running);
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    QCOMPARE(signalProgram(program, signal), 0);
    QVERIFY(program.waitForFinished(60'000));

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 128 + signal);
    // At its next read, not after the reception's ten seconds.
    QVERIFY2(sinceSignal.elapsed() < 5000, qPrintable(QString("took %1 ms").arg(sinceSignal.elapsed())));
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()), err);
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
    // No wait followed the cut that got no answer.
    QCOMPARE(device_->enquiriesSeen(), 2);
}

void TestTarvelinctl::cutWaitIsTimedAndUnconfirmedIsNoSuccess_data()
{
    QTest::addColumn<int>("cutDelay");  // polls that still see the old mode after the cut
    QTest::addColumn<int>("exitCode");
    // Twenty polls, four seconds: a cutter that takes its time.
    QTest::newRow("ready after 20 polls") << 20 << 0;
    // Sixty polls are more than the wait's ten seconds hold: once fifty
    // back-to-back polls ran out in 158 ms and called the cut done.
    QTest::newRow("not ready within the wait") << 60 << 9;
}

void TestTarvelinctl::cutWaitIsTimedAndUnconfirmedIsNoSuccess()
{
    QFETCH(int, cutDelay);
    QFETCH(int, exitCode);
    startDevice("COM3", 9600);
    QVERIFY(device_->setCutDelay(cutDelay));

    QElapsedTimer clock;
    clock.start();
    const Run result = run({"--json", "cut", "--port", "COM3", "--speed", "9600"});
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(result.exitCode, exitCode);
    const QJsonObject json = QJsonDocument::fromJson(result.out.toUtf8()).object();
    QCOMPARE(json["exitStatus"].toInt(), exitCode);
    QCOMPARE(tapeOf(*device_), QStringList({"--- cut ---"}));
    // The cut, then polls spaced over the wait: the connect's enquiry, the
    // cut's, and one per poll.
    const int polls = device_->enquiriesSeen() - 2;
    if (exitCode == 0) {
        QCOMPARE(polls, cutDelay + 1);
        QCOMPARE(json["outcome"].toString(), QString("ok"));
        QCOMPARE(json["cut"].toBool(), true);
        QCOMPARE(result.err, QString());
        return;
    }
    // The wait lasted its ten seconds, with its polls spaced.
    QVERIFY2(elapsed >= 10'000, qPrintable(QString("%1 ms").arg(elapsed)));
    QVERIFY2(polls >= 2 && polls <= 51, qPrintable(QString::number(polls)));
    QCOMPARE(json["outcome"].toString(), QString("cut-not-confirmed"));
    QVERIFY(json["cut"].isNull());
    const QString why = "Отрезка не подтверждена: ФР не сообщил о готовности за 10 с (режим 01)";
    QCOMPARE(json["error"].toString(), why);
    QCOMPARE(result.err, "tarvelinctl: " + why + "\n");
}

void TestTarvelinctl::findSaysWhyANetworkPortDidNotOpen()
{
    // A port on the loopback where nothing listens: one just let go of.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(probe >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QCOMPARE(::bind(probe, reinterpret_cast<sockaddr *>(&address), length), 0);
    QCOMPARE(::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length), 0);
    ::close(probe);
    const QString port = QStringLiteral("tcp://127.0.0.1:%1").arg(ntohs(address.sin_port));

    const Run state = run({"state", "--port", port, "--speed", "9600"});
    const Run find = run({"find", "--port", port, "--speed", "9600"});

    QCOMPARE(state.exitCode, 3);
    QCOMPARE(find.exitCode, 3);
    QVERIFY2(state.err.startsWith("tarvelinctl: " + port + ": узел отверг соединение (на этом порту нет сервера; "),
             qPrintable(state.err));
    // The search tells as much as the state query does.
    QCOMPARE(find.err, state.err);
}

void TestTarvelinctl::printReadsANamedPipe()
{
    // `tarvelinctl print <(make-receipt)`: a pipe is read as standard input
    // is, once its writer is there (the window refuses one instead).
    startDevice("COM3", 9600);
    const QString pipe = root_->filePath("receipt");
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    std::thread writer([pipe] {
        const QByteArray name = QFile::encodeName(pipe), text = "!ИТОГ\r\nстрока\r\n";
        QDeadlineTimer deadline(30000);  // gives up where no reader ever comes
        int end = -1;
        while (end < 0 && !deadline.hasExpired()) {
            end = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
            if (end < 0)
                QThread::msleep(5);
        }
        if (end >= 0) {
            (void)::write(end, text.constData(), std::size_t(text.size()));
            ::close(end);
        }
    });
    const Run result = run({"print", pipe, "--port", "COM3", "--speed", "9600"});
    writer.join();
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QString("Напечатано строк 2 из 2\n"));
    QCOMPARE(tapeOf(*device_), QStringList({"B|ИТОГ", "P|строка"}));
}

void TestTarvelinctl::unprintableCharactersAreWarnedOf_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("frames");
    QTest::newRow("warned, printed all the same") << QStringList() << 0 << 2;
    QTest::newRow("refused") << QStringList{"--refuse-unprintable"} << 8 << 0;
    QTest::newRow("refused, as JSON") << QStringList{"--refuse-unprintable", "--json"} << 8 << 0;
}

void TestTarvelinctl::unprintableCharactersAreWarnedOf()
{
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(int, frames);
    startDevice("COM3", 9600);
    const QString sample = writeSample("unprintable.txt", "Кофе\t120 руб\nЧек №15 — «Ёлка» ёж 5€ 1°C\n");
    const Run result = run(QStringList{"print", "--port", "COM3", "--speed", "9600", sample} + options);

    // One line per affected line, its characters named, before the run.
    const QString warning = "tarvelinctl: строка 2: знаки, которые ФР напечатает иначе: № → ╣, — → Ч, « → л, Ё → и, » → ╗, ё → ╕, € → И, ° → ░\n";
    QVERIFY2(result.err.startsWith(warning), qPrintable(result.err));
    QVERIFY(!result.err.contains("строка 1"));
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(int(device_->frames().size()), frames);  // what is sent stays the same, or nothing
    if (exitCode == 0) {
        QCOMPARE(result.out, QString("Напечатано строк 2 из 2\n"));
        QCOMPARE(result.err, warning);
    } else {
        QVERIFY(result.err.endsWith("tarvelinctl: ничего не напечатано (--refuse-unprintable)\n"));
        QCOMPARE(device_->enquiriesSeen(), 0);  // the device is not even asked
    }
    if (options.contains("--json")) {
        const QJsonObject json = QJsonDocument::fromJson(result.out.toUtf8()).object();
        QCOMPARE(json["outcome"].toString(), QString("unprintable"));
        QCOMPARE(json["exitStatus"].toInt(), 8);
        QCOMPARE(json["printed"].toInt(), 0);
        const QJsonArray lines = json["unprintable"].toArray();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].toObject()["line"].toInt(), 2);
        QCOMPARE(lines[0].toObject()["characters"].toString(), QString("№—«Ё»ё€°"));
    }
}

void TestTarvelinctl::takenButNotConfirmed_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<sim::Behaviour>("behaviour");
    QTest::addColumn<QString>("why");
    // In each the device takes the frame, acknowledges it and carries it
    // out; then its answer is damaged or missing.
    const QList<std::tuple<const char *, sim::Behaviour, const char *>> faults = {
        {"wrong checksum", sim::Behaviour::WrongChecksum, "Ответ ФР искажен"},
        {"no STX", sim::Behaviour::NoStx, "Нет ответа от ФР"},
        {"cut off", sim::Behaviour::CutOffMidAnswer, "Нет ответа от ФР"},
        {"no ETX", sim::Behaviour::NoEtx, "Нет ответа от ФР"},
        {"silent after its ENQ", sim::Behaviour::SilentAfterEnq, "Нет ответа от ФР"},
    };
    for (const char *command : {"print", "cut"})
        for (const auto &[name, behaviour, why] : faults)
            QTest::addRow("%s, %s", command, name) << QString(command) << behaviour << QString(why);
}

void TestTarvelinctl::takenButNotConfirmed()
{
    QFETCH(QString, command);
    QFETCH(sim::Behaviour, behaviour);
    QFETCH(QString, why);
    startDevice("COM3", 9600);
    device_->setBehaviour(behaviour);
    QStringList arguments{"--json", command, "--port", "COM3", "--speed", "9600"};
    if (command == "print")
        arguments << writeSample("two.txt", "Первая строка\nВторая строка\n");

    const Run result = run(arguments);

    // It may well be on the paper: never "not done", which invites a
    // second fiscal receipt or a second cut.
    QCOMPARE(result.exitCode, 9);
    const QJsonObject json = QJsonDocument::fromJson(result.out.toUtf8()).object();
    QCOMPARE(json["exitStatus"].toInt(), 9);
    if (command == "print") {
        QCOMPARE(tapeOf(*device_), QStringList({"P|Первая строка", "P|Вторая строка"}));
        QCOMPARE(json["outcome"].toString(), QString("unconfirmed"));
        QCOMPARE(json["printed"].toInt(), 0);
        QCOMPARE(json["sent"].toInt(), 2);
        QCOMPARE(json["unconfirmed"].toInt(), 2);
        QCOMPARE(json["unconfirmedLines"].toArray(), QJsonArray({1, 2}));
        QVERIFY(json["firstFailedLine"].isNull());
        QCOMPARE(result.err, "tarvelinctl: строки 1–2 не подтверждены: " + why +
                                 "\ntarvelinctl: проверьте чек на бумаге, прежде чем печатать снова: не "
                                 "подтверждённые строки ФР мог напечатать\n");
        QCOMPARE(json["error"].toString(), "строки 1–2 не подтверждены: " + why);
    } else {
        QCOMPARE(tapeOf(*device_), QStringList({"--- cut ---"}));
        QCOMPARE(json["outcome"].toString(), QString("cut-not-confirmed"));
        QVERIFY(json["cut"].isNull());
        QCOMPARE(result.err, "tarvelinctl: Отрезка не подтверждена: " + why + "\n");
    }
    // Without --json the same words, and the count beside the printed ones
    // (once: a device silent after its ENQ costs each line ten seconds).
    if (behaviour != sim::Behaviour::WrongChecksum)
        return;
    arguments.removeFirst();
    device_->clearTape();
    const Run text = run(arguments);
    QCOMPARE(text.exitCode, 9);
    QCOMPARE(text.out, command == "print" ? QString("Напечатано строк 0 из 2, не подтверждено 2\n") : QString());
}

void TestTarvelinctl::stopDuringAnAnswerLeavesTheLineClean_data()
{
    QTest::addColumn<int>("afterLines");  // on the tape when the stop comes
    QTest::newRow("after the third line") << 3;
    QTest::newRow("after the seventh line") << 7;
}

void TestTarvelinctl::stopDuringAnAnswerLeavesTheLineClean()
{
    QFETCH(int, afterLines);
    // The device sends its answer bytes 10 ms apart: a stop most often
    // falls while one is on the wire.
    startDevice("COM3", 9600);
    device_->setAnswerGap(std::chrono::milliseconds(10));
    const int total = 40;
    const QString sample = writeSample("forty.txt", QByteArray("строка чека\n").repeated(total));

    QProcess program;
    prepare(program, {"--json", "print", "--port", "COM3", "--speed", "9600", sample});
    program.start();
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(int(device_->tape().size()) >= afterLines || program.state() == QProcess::NotRunning,
                             60'000);
    QCOMPARE(signalProgram(program, SIGINT), 0);
    QVERIFY(program.waitForFinished(60'000));
    QCOMPARE(program.exitCode(), 130);
    const QJsonObject json = QJsonDocument::fromJson(program.readAllStandardOutput()).object();
    // The answer under way was read to its end: every line sent is counted
    // printed, and no line on the paper goes uncounted.
    QCOMPARE(json["printed"].toInt(), json["sent"].toInt());
    QCOMPARE(json["unconfirmed"].toInt(), 0);
    QCOMPARE(int(device_->tape().size()), json["printed"].toInt());

    // The next command finds the device ready, not mid-answer.
    const Run next = run({"code", "--port", "COM3", "--speed", "9600"});
    QCOMPARE(next.err, QString());
    QCOMPARE(next.out, QString("Регистрация.Ожидание команды\n"));
    QCOMPARE(next.exitCode, 0);
}

void TestTarvelinctl::stopDuringTheFirstEnquiryIsNotLost_data()
{
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl+C at 0.05 s") << 50 << SIGINT;
    QTest::newRow("Ctrl+C at 0.1 s") << 100 << SIGINT;
    QTest::newRow("SIGTERM at 0.15 s") << 150 << SIGTERM;
}

void TestTarvelinctl::stopDuringTheFirstEnquiryIsNotLost()
{
    QFETCH(int, afterMs);
    QFETCH(int, signal);
    // A silent device: the connect's enquiry waits its read time-out.
    startDevice("COM3", 9600, sim::Behaviour::Silent);
    QProcess program;
    prepare(program, {"state", "--port", "COM3", "--speed", "9600"});
    program.start();
    QVERIFY(program.waitForStarted());
    // The enquiry is out: the read waits.
    QTRY_VERIFY_WITH_TIMEOUT(device_->enquiriesSeen() >= 1 || program.state() == QProcess::NotRunning, 60'000);
    QThread::msleep(afterMs);
    signalProgram(program, signal);
    QVERIFY(program.waitForFinished(60'000));

    // Stopped, not a silent device blamed on its speed.
    QCOMPARE(program.exitCode(), 128 + signal);
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()), QString("tarvelinctl: COM3: остановлено\n"));
}

void TestTarvelinctl::lateAnswerLosesNoLine_data()
{
    QTest::addColumn<QString>("delay");
    QTest::newRow("a link that stalls 1.5 s in an answer") << "stall";
    QTest::newRow("the host held up 3 s") << "host stopped";
}

void TestTarvelinctl::lateAnswerLosesNoLine()
{
    QFETCH(QString, delay);
    startDevice("COM3", 9600);
    device_->setWireTime(true);
    const int total = 20;
    QByteArray text;
    for (int i = 1; i <= total; ++i)
        text += "строка " + QByteArray::number(i) + "\n";
    const QString sample = writeSample("twenty.txt", text);
    if (delay == "stall")
        device_->stallAnswer(5, 3, std::chrono::milliseconds(1500));  // the answer to line 5

    QProcess program;
    prepare(program, {"--json", "print", "--port", "COM3", "--speed", "9600", sample});
    program.start();
    QVERIFY(program.waitForStarted());
    if (delay == "host stopped") {
        QTRY_VERIFY_WITH_TIMEOUT(device_->tape().size() >= 3 || program.state() == QProcess::NotRunning, 60'000);
        QCOMPARE(signalProgram(program, SIGSTOP), 0);
        QThread::sleep(3);
        QCOMPARE(signalProgram(program, SIGCONT), 0);
    }
    QVERIFY(program.waitForFinished(120'000));
    const QJsonObject json = QJsonDocument::fromJson(program.readAllStandardOutput()).object();
    const QString err = QString::fromUtf8(program.readAllStandardError());

    // Every line went out and reached the paper; the old answer's tail was
    // never taken for the next line's reply.
    QCOMPARE(json["sent"].toInt(), total);
    QCOMPARE(int(device_->tape().size()), total);
    QCOMPARE(int(device_->frames().size()), total);
    // A line whose answer came too late is not confirmed, never "not
    // printed"; every line is counted one way or the other.
    QVERIFY(json["firstFailedLine"].isNull());
    QCOMPARE(json["printed"].toInt() + json["unconfirmed"].toInt(), total);
    if (delay == "stall") {
        QCOMPARE(json["unconfirmedLines"].toArray(), QJsonArray({5}));
        QCOMPARE(program.exitCode(), 9);
        QVERIFY2(err.startsWith("tarvelinctl: строка 5 не подтверждена: "), qPrintable(err));
    } else {
        QVERIFY2(program.exitCode() == 0 || program.exitCode() == 9, qPrintable(err));
    }
}

void TestTarvelinctl::deviceGoneMidPrintIsNamed()
{
    startDevice("COM3", 9600);
    device_->setAnswerGap(std::chrono::milliseconds(5));
    const int total = 40;
    const QString sample = writeSample("forty.txt", QByteArray("строка чека\n").repeated(total));
    QProcess program;
    prepare(program, {"--json", "print", "--port", "COM3", "--speed", "9600", sample});
    program.start();
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(device_->tape().size() >= 3 || program.state() == QProcess::NotRunning, 60'000);
    // The device goes away as a pulled cable takes it: its end of the line
    // closes.
    device_.reset();
    QVERIFY(program.waitForFinished(60'000));

    QCOMPARE(program.exitCode(), 3);
    const QJsonObject json = QJsonDocument::fromJson(program.readAllStandardOutput()).object();
    QCOMPARE(json["outcome"].toString(), QString("port-not-opened"));
    const QString gone = "COM3: устройство отключено: нажмите «Подключить ФР»";
    const QString err = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(err.contains(QRegularExpression("строки \\d+–40 не напечатаны: " + QRegularExpression::escape(gone))),
             qPrintable(err));
    QVERIFY2(!err.contains("Нет ответа от ФР"), qPrintable(err));
    // Every line is counted: printed, unconfirmed (the one it died on), or
    // named not printed.
    const int printed = json["printed"].toInt();
    const int unconfirmed = json["unconfirmed"].toInt();
    QVERIFY(unconfirmed <= 1);
    QCOMPARE(json["firstFailedLine"].toInt(), printed + unconfirmed + 1);
}

void TestTarvelinctl::findNamesThePortsItCouldNotTry()
{
    startDevice("COM3", 9600);
    sim::Simulator held(9600);
    std::string error;
    QVERIFY2(held.start(&error), error.c_str());
    QVERIFY2(held.linkInto(ports().toStdString(), "COM2", &error), error.c_str());
    // Another program holds COM2 (this one).
    port::SerialPort holder;
    holder.setName("COM2");
    holder.setSpeed(9600);
    QVERIFY(holder.open());

    const Run result = run({"--json", "find"});

    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QString("tarvelinctl: COM2: не проверен: порт занят другой программой\n"));
    const QJsonObject json = QJsonDocument::fromJson(result.out.toUtf8()).object();
    QCOMPARE(json["port"].toString(), QString("COM3"));
    QVERIFY(json["error"].isNull());
    QCOMPARE(json["notTried"].toArray(),
             QJsonArray({QJsonObject{{"port", "COM2"}, {"reason", "порт занят другой программой"}}}));
}

void TestTarvelinctl::findAllListsEveryRegistrarAndEveryHeldPort()
{
    // Three registrars at three speeds, one of them busy, and a fourth port
    // another program holds: each is listed, none stops the search.
    struct Bench {
        const char *port;
        int speed;
        const char *serial;
        sim::Behaviour behaviour;
    };
    const Bench bench[] = {
        {"COM2", 2400, "22222222", sim::Behaviour::Normal},
        {"COM4", 115200, "44444444", sim::Behaviour::Normal},
        {"COM6", 9600, "66666666", sim::Behaviour::Busy},
    };
    std::vector<std::unique_ptr<sim::Simulator>> devices;
    for (const Bench &b : bench) {
        devices.push_back(std::make_unique<sim::Simulator>(b.speed));
        QVERIFY(devices.back()->setSerialNumber(b.serial));
        devices.back()->setModelCode(0x1B);
        devices.back()->setBehaviour(b.behaviour);
        std::string error;
        QVERIFY2(devices.back()->start(&error), error.c_str());
        QVERIFY2(devices.back()->linkInto(ports().toStdString(), b.port, &error), error.c_str());
    }
    sim::Simulator held(9600);
    std::string error;
    QVERIFY2(held.start(&error), error.c_str());
    QVERIFY2(held.linkInto(ports().toStdString(), "COM3", &error), error.c_str());
    port::SerialPort holder;
    holder.setName("COM3");
    holder.setSpeed(9600);
    QVERIFY(holder.open());

    const Run text = run({"find", "--all"});
    QCOMPARE(text.exitCode, 0);
    QCOMPARE(text.out, QString("COM2: ФР готов.Скорость - 2400, ФЕЛИКС-3СК, зав.номер 22222222\n"
                               "COM3: порт занят другой программой\n"
                               "COM4: ФР готов.Скорость - 115200, ФЕЛИКС-3СК, зав.номер 44444444\n"
                               "COM6: ФР занят.Скорость - 9600\n"));

    const Run json = run({"find", "--all", "--json"});
    QCOMPARE(json.exitCode, 0);
    const QStringList documents = json.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(documents.size(), 4);
    const QJsonObject first = QJsonDocument::fromJson(documents[0].toUtf8()).object();
    QCOMPARE(first, (QJsonObject{{"command", "find"}, {"port", "COM2"}, {"speed", 2400}, {"state", "ready"},
                                 {"model", "ФЕЛИКС-3СК"}, {"modelCode", "1B"}, {"serial", "22222222"},
                                 {"error", QJsonValue()}}));
    const QJsonObject second = QJsonDocument::fromJson(documents[1].toUtf8()).object();
    QCOMPARE(second["state"].toString(), QString("held"));
    QVERIFY(second["speed"].isNull());
    QCOMPARE(second["error"].toString(), QString("порт занят другой программой"));
    QCOMPARE(QJsonDocument::fromJson(documents[2].toUtf8()).object()["serial"].toString(), QString("44444444"));
    const QJsonObject busy = QJsonDocument::fromJson(documents[3].toUtf8()).object();
    QCOMPARE(busy["state"].toString(), QString("busy"));
    QCOMPARE(busy["speed"].toInt(), 9600);
    QVERIFY(busy["serial"].isNull());
}

void TestTarvelinctl::severalPortsAreServedAtOnce()
{
    // Two tills and a port with nothing behind it: each answers for itself,
    // and the exit status is the worst of theirs.
    std::vector<std::unique_ptr<sim::Simulator>> tills;
    startTills(tills);
    if (QTest::currentTestFailed())
        return;

    const Run json = run({"state", "--port", "COM2", "--port", "COM3", "--port", "COM4", "--speed", "9600", "--json"});
    QCOMPARE(json.exitCode, 3);
    const QStringList documents = json.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(documents.size(), 3);
    const QJsonObject com2 = QJsonDocument::fromJson(documents[0].toUtf8()).object();
    QCOMPARE(com2["port"].toString(), QString("COM2"));
    QCOMPARE(com2["serial"].toString(), QString("22222222"));
    QCOMPARE(com2["exitStatus"].toInt(), 0);
    QVERIFY(com2.contains("name"));
    // Each document has the single answer's shape: the same fields.
    const Run single = run({"state", "--port", "COM4", "--speed", "9600", "--json"});
    QJsonObject alone = QJsonDocument::fromJson(single.out.toUtf8()).object();
    alone["name"] = QJsonValue();
    const QJsonObject com4 = QJsonDocument::fromJson(documents[2].toUtf8()).object();
    QCOMPARE(com4, alone);
    const QJsonObject com3 = QJsonDocument::fromJson(documents[1].toUtf8()).object();
    QCOMPARE(com3["exitStatus"].toInt(), 3);
    QVERIFY(com3["error"].toString().startsWith("COM3: порт не найден"));

    // Two prints at once, each on its own paper.
    const QString sample = writeSample("receipt.txt", QString("!ИТОГ\r\nстрока\r\n").toUtf8());
    const Run printed = run({"print", "--port", "COM2", "--port", "COM4", "--speed", "9600", sample});
    QCOMPARE(printed.exitCode, 0);
    QCOMPARE(printed.out, QString("COM2  Напечатано строк 2 из 2\nCOM4  Напечатано строк 2 из 2\n"));
    for (const auto &till : tills)
        QCOMPARE(tapeOf(*till), QStringList({"B|ИТОГ", "P|строка"}));

    // A table on the terminal, errors on standard error, each naming its port once.
    const Run table = run({"code", "--port", "COM2", "--port", "COM3", "--speed", "9600"});
    QCOMPARE(table.exitCode, 3);
    QVERIFY2(table.out.startsWith("COM2  Регистрация.Ожидание команды\nCOM3  порт не найден"), qPrintable(table.out));
    QVERIFY2(table.err.startsWith("tarvelinctl: COM3: порт не найден"), qPrintable(table.err));
}

void TestTarvelinctl::jsonCarriesValuesBesideTheTexts()
{
    startDevice("COM1", 115200);
    device_->setMode(0x02);

    const QDateTime before = QDateTime::currentDateTime();
    const Run state = run({"state", "--port", "COM1", "--json"});
    const QDateTime after = QDateTime::currentDateTime();
    QCOMPARE(state.exitCode, 0);
    const QJsonObject s = QJsonDocument::fromJson(state.out.toUtf8()).object();
    // The fixed clock, 17.11.25 13-45, as a program reads it.
    QCOMPARE(s["deviceClock"].toString(), QString("2025-11-17T13:45:00"));
    const QDateTime device(QDate(2025, 11, 17), QTime(13, 45));
    const double offset = s["clockOffsetSeconds"].toDouble();
    QVERIFY2(offset <= double(before.secsTo(device)) && offset >= double(after.secsTo(device)),
             qPrintable(state.out));
    QCOMPARE(s["serialNumber"], QJsonValue(123456));
    QCOMPARE(s["serial"], QJsonValue("00123456"));  // kept for the scripts that read it
    QCOMPARE(s["shiftCount"], QJsonValue(42));
    QCOMPARE(s["mode"], QJsonValue("02"));
    QCOMPARE(s["modeText"], QJsonValue("Х-отчеты.Ожидание команды"));
    QCOMPARE(s["code"], QJsonValue("00"));

    // A refusal's code is a field of its own, not only words in the error.
    const Run refused = run({"state", "--port", "COM1", "--json", "--password", "11"});
    QCOMPARE(refused.exitCode, 6);
    QCOMPARE(QJsonDocument::fromJson(refused.out.toUtf8()).object()["code"], QJsonValue("8C"));

    // A print tells each line: its number, what became of it, its code.
    const Run printed = run({"print", "-", "--port", "COM1", "--json", "--password", "11"}, "один\nдва\n");
    QCOMPARE(printed.exitCode, 6);
    const QJsonObject p = QJsonDocument::fromJson(printed.out.toUtf8()).object();
    QCOMPARE(p["code"], QJsonValue("8C"));
    QCOMPARE(p["lineResults"].toArray(),
             (QJsonArray{QJsonObject{{"line", 1}, {"outcome", "not-printed"}, {"code", "8C"}},
                         QJsonObject{{"line", 2}, {"outcome", "not-printed"}, {"code", "8C"}}}));
    const Run good = run({"print", "-", "--port", "COM1", "--json"}, "один\n");
    QCOMPARE(QJsonDocument::fromJson(good.out.toUtf8()).object()["lineResults"].toArray(),
             (QJsonArray{QJsonObject{{"line", 1}, {"outcome", "printed"}, {"code", "00"}}}));
}

void TestTarvelinctl::sendMakesOneExchange_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<sim::Behaviour>("behaviour");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // the text, without its time line
    QTest::addColumn<QString>("err");
    QTest::addColumn<QJsonObject>("json");  // fields the JSON must hold
    QTest::addColumn<int>("frames");        // request frames the device took

    QTest::newRow("state code: byte 2 is the mode")
        << QStringList{"send", "45"} << sim::Behaviour::Normal << 0
        << "Запрос: 02 00 30 45 03 76\nОтвет: 02 55 01 00 03\nРежим: 01-Регистрация.Ожидание команды\n"
           "Контрольная сумма: верна (57)\n"
        << ""
        << QJsonObject{{"answer", "0255010003"}, {"answerBytes", QJsonArray{2, 85, 1, 0, 3}}, {"code", QJsonValue()},
                       {"mode", "01"}, {"checksumOk", true}, {"unconfirmed", false}, {"outcome", "ok"}}
        << 1;
    QTest::newRow("a command with data")
        << QStringList{"send", "4C", "41", "42", "43"} << sim::Behaviour::Normal << 0
        << "Запрос: 02 00 30 4C 41 42 43 03 3F\nОтвет: 02 55 00 03\nКод: 00-Ошибок нет\n"
           "Контрольная сумма: верна (56)\n"
        << "" << QJsonObject{{"code", "00"}, {"codeText", "Ошибок нет"}, {"checksumOk", true}} << 1;
    QTest::newRow("refused: a wrong password")
        << QStringList{"send", "3F", "--password", "11"} << sim::Behaviour::Normal << 6
        << "Запрос: 02 00 11 3F 03 2D\nОтвет: 02 55 8C 03\n"
           "Код: 8C-Неверный пароль.Измените пароль на закладке НАСТРОЙКА\nКонтрольная сумма: верна (DA)\n"
        << "tarvelinctl: Команда ФР: 8C-Неверный пароль: задайте его параметром --password или в настройках "
           "([Parol] default=)\n"
        << QJsonObject{{"code", "8C"}, {"outcome", "device-error"}} << 1;
    // The device took the frame; what it did is not known.
    QTest::newRow("damaged answer: not confirmed")
        << QStringList{"send", "4C", "41"} << sim::Behaviour::WrongChecksum << 9
        << "Запрос: 02 00 30 4C 41 03 3E\nОтвет: 02 55 00 03\nКод: 00-Ошибок нет  (ответ искажен)\n"
           "Контрольная сумма: неверна: пришла A9, ожидалась 56\n"
           "Итог: не подтверждена: ФР принял кадр, но ответ искажен; команда могла выполниться — проверьте, "
           "прежде чем повторять\n"
        << "tarvelinctl: COM1: не подтверждена: ФР принял кадр, но ответ искажен; команда могла выполниться — "
           "проверьте, прежде чем повторять\n" << QJsonObject{{"checksumOk", false}, {"answer", QJsonValue()}, {"unconfirmed", true}} << 1;
    QTest::newRow("malformed hex: a usage error, nothing sent")
        << QStringList{"send", "4G"} << sim::Behaviour::Normal << 2 << ""
        << "tarvelinctl: Команда: «G» не шестнадцатеричная цифра (0–9, A–F).\nСправка: tarvelinctl --help\n"
        << QJsonObject{{"outcome", "usage"}} << 0;
}

void TestTarvelinctl::sendMakesOneExchange()
{
    QFETCH(QStringList, arguments);
    QFETCH(sim::Behaviour, behaviour);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QJsonObject, json);
    QFETCH(int, frames);
    startDevice("COM1", 115200, behaviour);

    const Run text = run(arguments + QStringList{"--port", "COM1"});
    QCOMPARE(text.exitCode, exitCode);
    // The time the exchange took ends the text.
    QStringList lines = text.out.split('\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty()) {
        QVERIFY2(lines.last().startsWith("Время обмена: "), qPrintable(text.out));
        lines.removeLast();
    }
    QCOMPARE(lines.isEmpty() ? QString() : lines.join('\n') + '\n', out);
    QCOMPARE(text.err, err);
    QCOMPARE(int(frameBytes(*device_).size()), frames);

    const Run asJson = run(arguments + QStringList{"--port", "COM1", "--json"});
    QCOMPARE(asJson.exitCode, exitCode);
    const QJsonObject document = QJsonDocument::fromJson(asJson.out.toUtf8()).object();
    QCOMPARE(document["command"].toString(), QString("send"));
    QCOMPARE(document["exitStatus"].toInt(), exitCode);
    for (auto field = json.begin(); field != json.end(); ++field)
        QVERIFY2(document.value(field.key()) == field.value(), qPrintable(field.key() + ": " + asJson.out));
    if (exitCode != 2)
        QVERIFY(document["milliseconds"].toDouble() > 0);
}

void TestTarvelinctl::findAllExitStatusSaysWhatWasFound_data()
{
    QTest::addColumn<QString>("device");  // busy, absent
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    QTest::newRow("only a busy one") << "busy" << 4 << "tarvelinctl: ни один ФР не готов: найденные заняты\n";
    QTest::newRow("none") << "absent" << 5 << "tarvelinctl: ФР не найден ни на одном порту\n";
}

void TestTarvelinctl::findAllExitStatusSaysWhatWasFound()
{
    QFETCH(QString, device);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    if (device == "busy")
        startDevice("COM2", 9600, sim::Behaviour::Busy);
    const Run json = run({"find", "--all", "--json"});
    QCOMPARE(json.exitCode, exitCode);
    QCOMPARE(json.err, err);
    QCOMPARE(json.out.count('\n'), device == "busy" ? 1 : 0);
}

void TestTarvelinctl::findAllStopsAtASignal()
{
    // Nine silent devices: each port's search would take every speed's try
    // and pause; Ctrl+C ends them all at their next read.
    std::vector<std::unique_ptr<sim::Simulator>> silent;
    for (int n = 1; n <= 9; ++n) {
        silent.push_back(std::make_unique<sim::Simulator>(9600));
        silent.back()->setBehaviour(sim::Behaviour::Silent);
        std::string error;
        QVERIFY2(silent.back()->start(&error), error.c_str());
        QVERIFY2(silent.back()->linkInto(ports().toStdString(), QString("COM%1").arg(n).toStdString(), &error),
                 error.c_str());
    }
    QProcess program;
    prepare(program, {"find", "--all"});
    program.start();
    QVERIFY(program.waitForStarted());
    // Once every port has heard a try.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(silent.begin(), silent.end(),
                                         [](const auto &d) { return d->enquiriesSeen() > 0; }),
                             30000);
    QCOMPARE(signalProgram(program, SIGINT), 0);
    QVERIFY(program.waitForFinished(60'000));
    QCOMPARE(program.exitCode(), 130);
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()),
             QString("tarvelinctl: %1\n").arg(devlink::texts::searchStopped));
}

void TestTarvelinctl::namedRegistrarsAreAskedByName()
{
    // Two tills at 9600 under names of the settings, one with a password of
    // its own: the name brings its port, speed and password.
    std::vector<std::unique_ptr<sim::Simulator>> tills;
    startTills(tills);
    if (QTest::currentTestFailed())
        return;
    tills[1]->setPassword(0x2A);

    // None named yet: --all has nothing to run on, a usage error.
    const Run none = run({"state", "--all"});
    QCOMPARE(none.exitCode, 2);
    QVERIFY2(none.err.contains("нет названных ФР"), qPrintable(none.err));

    {
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Port]\nprt=COM9\n\n[Registrars]\n1\\name=Касса 1\n1\\port=COM2\n1\\speed=9600\n"
                   "2\\name=Касса 2\n2\\port=COM4\n2\\speed=9600\n2\\password=2A\nsize=2\n");
    }
    const Run byName = run({"code", "--port", "касса 2"});
    QCOMPARE(byName.exitCode, 0);
    QCOMPARE(byName.out, QString("Регистрация.Ожидание команды\n"));

    const Run all = run({"state", "--all", "--json"});
    QCOMPARE(all.exitCode, 0);
    const QStringList documents = all.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(documents.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(documents[0].toUtf8()).object();
    const QJsonObject second = QJsonDocument::fromJson(documents[1].toUtf8()).object();
    QCOMPARE(first["name"].toString(), QString("Касса 1"));
    QCOMPARE(first["port"].toString(), QString("COM2"));
    QCOMPARE(first["serial"].toString(), QString("22222222"));
    QCOMPARE(second["name"].toString(), QString("Касса 2"));
    QCOMPARE(second["serial"].toString(), QString("44444444"));

    // A name and a plain port side by side: the table names each.
    const Run table = run({"code", "--port", "Касса 1", "--port", "COM3", "--speed", "9600"});
    QCOMPARE(table.exitCode, 3);
    QVERIFY2(table.out.startsWith("Касса 1  COM2  Регистрация.Ожидание команды\n"
                                  "         COM3  порт не найден"),
             qPrintable(table.out));

    // A print goes only where the user names it.
    const QString sample = writeSample("receipt.txt", QByteArray("строка\n"));
    const Run printAll = run({"print", "--all", sample});
    QCOMPARE(printAll.exitCode, 2);
    for (const auto &till : tills)
        QVERIFY(till->tape().empty());
}

void TestTarvelinctl::tenRegistrarsThroughSer2netAtOnce()
{
    if (Ser2netProcess::executable().isEmpty())
        QSKIP("ser2net is not installed");
    // Ten tills, each behind a ser2net of its own on the loopback, each slow
    // to send its answers: asked one after another, each would be done
    // before the next heard a byte.
    constexpr int count = 10;
    using Clock = std::chrono::steady_clock;
    struct Seen {
        std::mutex lock;
        std::optional<Clock::time_point> firstIn, lastOut;
    };
    std::vector<std::unique_ptr<Seen>> seen;
    std::vector<std::unique_ptr<sim::Simulator>> tills;
    std::vector<std::unique_ptr<Ser2netProcess>> servers;
    QStringList arguments{"state", "--json"};
    for (int i = 0; i < count; ++i) {
        tills.push_back(std::make_unique<sim::Simulator>(115200));
        QVERIFY(tills.back()->setSerialNumber(QString("%1").arg(i + 1, 8, 10, QChar('0')).toStdString()));
        QVERIFY(fixDeviceClock(*tills.back()));
        tills.back()->setAnswerGap(std::chrono::milliseconds(5));
        seen.push_back(std::make_unique<Seen>());
        Seen *mine = seen.back().get();
        tills.back()->setTrace([mine](bool outgoing, std::uint8_t, bool ignored) {
            const std::lock_guard lock(mine->lock);
            if (outgoing)
                mine->lastOut = Clock::now();
            else if (!ignored && !mine->firstIn)
                mine->firstIn = Clock::now();
        });
        std::string error;
        QVERIFY2(tills.back()->start(&error), error.c_str());
        servers.push_back(std::make_unique<Ser2netProcess>());
        QString why;
        QVERIFY2(servers.back()->start({QString::fromStdString(tills.back()->slavePath())}, &why), qPrintable(why));
        arguments << "--port" << servers.back()->portName();
    }

    const Run all = run(arguments);
    QCOMPARE(all.exitCode, 0);
    const QStringList documents = all.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(documents.size(), count);
    for (int i = 0; i < count; ++i) {
        const QJsonObject document = QJsonDocument::fromJson(documents[i].toUtf8()).object();
        QCOMPARE(document["port"].toString(), servers[std::size_t(i)]->portName());
        QCOMPARE(document["serial"].toString(), QString("%1").arg(i + 1, 8, 10, QChar('0')));
        QCOMPARE(document["exitStatus"].toInt(), 0);
    }
    // None waited for another: every till had heard from the program
    // before any of them sent its last byte.
    Clock::time_point lastFirstIn{}, firstLastOut = Clock::time_point::max();
    for (const auto &each : seen) {
        const std::lock_guard lock(each->lock);
        QVERIFY(each->firstIn && each->lastOut);
        lastFirstIn = std::max(lastFirstIn, *each->firstIn);
        firstLastOut = std::min(firstLastOut, *each->lastOut);
    }
    QVERIFY(lastFirstIn < firstLastOut);
}

void TestTarvelinctl::logNobodyReadsHoldsNoPrint_data()
{
    QTest::addColumn<bool>("toStandardOutput");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("a FIFO whose reader does not read") << false << false;
    QTest::newRow("standard output into a pipe nobody reads") << true << false;
    QTest::newRow("a FIFO whose reader does not read, Ctrl+C") << false << true;
}

void TestTarvelinctl::logNobodyReadsHoldsNoPrint()
{
    // A reader that stays and does not read (a pager left open): the log
    // may be lost, never the receipt, and a stop still ends the run.
    QFETCH(bool, toStandardOutput);
    QFETCH(bool, stopped);
    startDevice("COM3", 115200);
    // Stopped long before its end: the stop, not the end, finishes it.
    const int total = stopped ? 2000 : 200;
    const QString sample = writeSample("long.txt", QByteArray("строка чека\n").repeated(total));
    const QString fifo = root_->filePath("канал");
    int pipeEnds[2] = {-1, -1};
    int reader = -1;
    if (toStandardOutput) {
        QCOMPARE(::pipe2(pipeEnds, O_CLOEXEC), 0);
        reader = pipeEnds[0];
    } else {
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    QVERIFY(reader >= 0);
    const QString log = toStandardOutput ? QStringLiteral("/dev/stdout") : fifo;

    QProcess program;
    prepare(program, {"print", "--port", "COM3", "--speed", "115200", "--trace", log, sample});
    if (toStandardOutput) {
        const int writer = pipeEnds[1];
        program.setChildProcessModifier([writer] { ::dup2(writer, STDOUT_FILENO); });
    }
    program.start();
    QVERIFY(program.waitForStarted());
    if (toStandardOutput)
        ::close(pipeEnds[1]);
    if (stopped) {
        // Late enough that the log no longer fits the pipe.
        QTRY_VERIFY_WITH_TIMEOUT(device_->tape().size() >= 180 || program.state() == QProcess::NotRunning, 60'000);
        signalProgram(program, SIGINT);
    }
    // The print goes on to its end (or its stop) while nobody reads.
    QElapsedTimer clock;
    clock.start();
    while (program.state() != QProcess::NotRunning && (stopped || int(device_->tape().size()) < total) &&
           clock.elapsed() < 60'000)
        program.waitForFinished(10);
    const bool printDone = program.state() == QProcess::NotRunning || (!stopped && int(device_->tape().size()) == total);
    // The log gives up on its reader within a second of the end; a result
    // written to the same pipe may still wait for the reader, after the
    // print. Then the reader reads: the test never hangs on the program.
    program.waitForFinished(5000);
    char sink[65536];
    while (program.state() != QProcess::NotRunning && ::read(reader, sink, sizeof sink) != 0)
        program.waitForFinished(10);
    ::close(reader);
    QVERIFY2(printDone, "the log held the print");
    // Its standard output closed, the program may still be ending.
    QVERIFY(program.state() == QProcess::NotRunning || program.waitForFinished(60'000));

    const QString err = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(err.contains("программа, читающая журнал, не берёт записи"), qPrintable(err));
    if (stopped) {
        QCOMPARE(program.exitCode(), 130);
        QVERIFY(int(device_->tape().size()) < total);
    } else {
        // The log failed, which is said in the status; every line printed.
        QCOMPARE(program.exitCode(), 7);
        QCOMPARE(int(device_->tape().size()), total);
    }
}

void TestTarvelinctl::terminalNobodyReadsHoldsNoPrint()
{
    // Standard error on a terminal nobody reads (stopped with Ctrl+S, a
    // stalled remote session): the progress line must not hold the print.
    startDevice("COM3", 115200);
    const int total = 1000;
    const QString sample = writeSample("long.txt", QByteArray("строка чека\n").repeated(total));
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(master >= 0);
    QCOMPARE(::grantpt(master), 0);
    QCOMPARE(::unlockpt(master), 0);
    const QByteArray slavePath = ::ptsname(master);
    const int slave = ::open(slavePath.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(slave >= 0);

    QProcess program;
    prepare(program, {"print", "--port", "COM3", "--speed", "115200", sample});
    program.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    program.start();
    QVERIFY(program.waitForStarted());
    const bool ended = program.waitForFinished(120'000);
    char sink[65536];
    while (!ended && program.state() != QProcess::NotRunning && ::read(master, sink, sizeof sink) > 0)
        program.waitForFinished(10);
    ::close(slave);
    ::close(master);
    QVERIFY2(ended, "the progress line held the print");
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(int(device_->tape().size()), total);
}

void TestTarvelinctl::lostOutputIsAFailure_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("why");
    const QStringList state{"state", "--port", "COM3", "--speed", "9600"};
    QTest::newRow("JSON into /dev/full") << "/dev/full" << QStringList{"--json"} + state << 7 << "на диске нет места";
    QTest::newRow("text into /dev/full") << "/dev/full" << state << 7 << "на диске нет места";
    QTest::newRow("standard output closed") << "closed" << state << 7 << "стандартный вывод закрыт";
    QTest::newRow("--version into /dev/full") << "/dev/full" << QStringList{"--version"} << 7 << "на диске нет места";
    // A run that failed keeps its own status.
    QTest::newRow("a busy device, into /dev/full")
        << "/dev/full" << QStringList{"--json"} + state + QStringList{"--password", "busy"} << 4 << "на диске нет места";
}

void TestTarvelinctl::lostOutputIsAFailure()
{
    QFETCH(QString, output);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, why);
    const bool busy = arguments.contains("busy");
    if (busy)
        arguments = arguments.mid(0, arguments.size() - 2);
    // A library preloaded into the program (faketime) opens a file before
    // main, and takes the closed descriptor's number itself.
    if (output == "closed" && !qEnvironmentVariable("LD_PRELOAD").isEmpty())
        QSKIP("a preloaded library takes the closed descriptor before the program starts");
    startDevice("COM3", 9600, busy ? sim::Behaviour::Busy : sim::Behaviour::Normal);
    QProcess program;
    prepare(program, arguments);
    if (output == "closed")
        program.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
    else
        program.setStandardOutputFile(output);
    program.start();
    QVERIFY(program.waitForStarted());
    QVERIFY(program.waitForFinished(60'000));

    // Never a success with nothing written.
    QCOMPARE(program.exitCode(), exitCode);
    const QString err = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(err.endsWith("tarvelinctl: итог не записан на стандартный вывод: " + why + "\n"), qPrintable(err));
}

void TestTarvelinctl::stopDuringANetworkConnect()
{
    // A far end that takes no connection: a listener whose queue is full
    // drops the connect's SYN, and the connect waits its three seconds.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(listener >= 0);
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), length), 0);
    QCOMPARE(::listen(listener, 0), 0);
    QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    QList<int> queued;
    for (int i = 0; i < 2; ++i) {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(client, reinterpret_cast<sockaddr *>(&address), length);
        queued << client;
    }
    const QString port = QString("tcp://127.0.0.1:%1").arg(ntohs(address.sin_port));

    QProcess program;
    prepare(program, {"state", "--port", port, "--speed", "9600"});
    program.start();
    QVERIFY(program.waitForStarted());
    QThread::msleep(1000);
    QCOMPARE(signalProgram(program, SIGINT), 0);
    QVERIFY(program.waitForFinished(60'000));
    for (const int client : queued)
        ::close(client);
    ::close(listener);

    QCOMPARE(program.exitCode(), 130);
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()), QString("tarvelinctl: %1: остановлено\n").arg(port));
}

void TestTarvelinctl::stopWhereNoThreadCanStart()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer's shadow memory does not fit an address space this small");
#endif
    // Each thread's stack as large as the address space allows no thread:
    // the signals' watcher cannot start, and Ctrl+C must still stop the run.
    startDevice("COM3", 2400);
    device_->setWireTime(true);
    const QString sample = writeSample("long.txt", QByteArray("строка чека\n").repeated(40));
    QProcess program;
    prepare(program, {"print", "--port", "COM3", "--speed", "2400", sample});
    program.setChildProcessModifier([] {
        const rlimit stack{rlim_t(1) << 30, rlim_t(1) << 30};
        const rlimit space{rlim_t(400) << 20, rlim_t(400) << 20};
        ::setrlimit(RLIMIT_STACK, &stack);
        ::setrlimit(RLIMIT_AS, &space);
    });
    program.start();
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(device_->tape().size() >= 2 || program.state() == QProcess::NotRunning, 60'000);
    QCOMPARE(signalProgram(program, SIGINT), 0);
    QVERIFY(program.waitForFinished(60'000));

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 130);
    QVERIFY(QString::fromUtf8(program.readAllStandardError()).startsWith("tarvelinctl: Печать остановлена"));
}

void TestTarvelinctl::namesAsTheSystemGivesThem()
{
    startDevice("COM3", 9600);
    // A sample named in Windows-1251 (a share, a FAT stick): not UTF-8.
    const QByteArray name = QFile::encodeName(root_->path()) + "/\xd7\xe5\xea.txt";
    {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "\xca\xee\xf4\xe5\n", 5), ssize_t(5));  // "Кофе" in Windows-1251
        ::close(fd);
    }
    QProcess program;
    prepare(program, {});
    // The argument's bytes as a shell passes them: QProcess would hand
    // them on as UTF-8.
    // Made here: the child may not allocate between fork and exec.
    QList<QByteArray> environment;
    for (const QString &entry : program.processEnvironment().toStringList())
        environment << entry.toUtf8();
    std::vector<char *> envp;
    for (QByteArray &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char *const argv[] = {const_cast<char *>(TARVELINCTL), const_cast<char *>("print"),
                          const_cast<char *>("--port"), const_cast<char *>("COM3"),
                          const_cast<char *>("--speed"), const_cast<char *>("9600"),
                          const_cast<char *>(name.constData()), nullptr};
    char *const *args = argv;
    char *const *env = envp.data();
    program.setChildProcessModifier([args, env] { ::execve(TARVELINCTL, args, env); });
    program.start();
    QVERIFY(program.waitForFinished(60'000));
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()), QString());
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(tapeOf(*device_), QStringList{"P|Кофе"});
    ::unlink(name.constData());  // Qt could not name it to remove it with its folder

    // A port name with a line break, from the settings: one line, escaped.
    const Run result = run({"state", "--port", "COM1\nCOM3", "--speed", "9600"});
    QCOMPARE(result.exitCode, 3);
    QCOMPARE(result.err.count('\n'), 1);
    QVERIFY2(result.err.startsWith("tarvelinctl: COM1\\nCOM3: порт не найден"), qPrintable(result.err));
    // A name of 100 KB is not echoed whole.
    const Run huge = run({"state", "--port", QString(100'000, 'A'), "--speed", "9600"});
    QCOMPARE(huge.exitCode, 3);
    QVERIFY2(huge.err.size() < 1000, qPrintable(QString::number(huge.err.size())));
}

QTEST_GUILESS_MAIN(TestTarvelinctl)
#include "test_tarvelinctl.moc"
