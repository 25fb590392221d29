// A port the user may not open, for real: the device file is there, the
// user lacks the right to it. Run as root, the check runs in a child
// process as the user "nobody", since root may open anything.

#include "link/connection.h"
#include "port/serial_port.h"
#include "tests/support/recording_display.h"

#include <QtTest>

#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// Connects to the port through the real serial port and prints what the
// status bar's panels would show, one a line.
int connectAndReport(const QString &portName)
{
    port::SerialPort port;
    RecordingDisplay display;
    devlink::DeviceLink link(port, display);
    devlink::connectDevice(link, portName, "9600", 9600, {});
    std::printf("%s\n%s\n%s\n", qPrintable(display.panel1), qPrintable(display.panel2),
                qPrintable(display.portProblem));
    return port.openFailure() == port::OpenFailure::PermissionDenied ? 0 : 1;
}

}  // namespace

class TestPortPermission : public QObject {
    Q_OBJECT
private slots:
    void portWithoutPermissionSaysDialout();
};

void TestPortPermission::portWithoutPermissionSaysDialout()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The ports directory may be read by anyone; the device in it by no one.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther));
    QFile device(dir.filePath("ttyUSB0"));
    QVERIFY(device.open(QIODevice::WriteOnly));
    device.close();
    QVERIFY(QFile::setPermissions(device.fileName(), {}));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARVELIN_PORTS", dir.path());
    child.setProcessEnvironment(env);
    if (::geteuid() == 0) {
        const passwd *nobody = ::getpwnam("nobody");
        if (!nobody)
            QSKIP("no user nobody to drop to");
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        child.setChildProcessModifier([uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(3);
        });
        child.setWorkingDirectory("/");
    }
    child.start(QCoreApplication::applicationFilePath(), {"--connect", "ttyUSB0"});
    if (!child.waitForStarted(30000) && child.error() == QProcess::FailedToStart)
        QSKIP("this program is out of reach of the user nobody");
    QVERIFY(child.waitForFinished(30000));
    if (child.exitCode() == 3 || child.exitCode() == 127)
        QSKIP("could not run as the user nobody");
    const QStringList shown = QString::fromUtf8(child.readAllStandardOutput()).split('\n');
    QVERIFY2(child.exitCode() == 0, qPrintable(shown.join(" | ") + child.readAllStandardError()));

    QCOMPARE(shown.value(0), QString("Нет связи"));
    QCOMPARE(shown.value(1), QString("ttyUSB0: нет прав на порт: добавьте пользователя в группу dialout"));
    // The system's words and the remedy in one pair of brackets.
    QVERIFY2(shown.value(2).startsWith("ttyUSB0: нет прав на порт (доступ запрещён; в Linux: добавьте пользователя"),
             qPrintable(shown.value(2)));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--connect")
        return connectAndReport(QString::fromLocal8Bit(argv[2]));
    TestPortPermission test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_port_permission.moc"
