// Where a name from the port box leads.

#include "port/port_names.h"

#include <QtTest>

// Hands port names to port::resolvePortName and checks the path and the reason that come back. The
// rows of resolve_data() run one by one through resolve(); ports directory and platform are plain
// arguments, so the Windows row needs no Windows. entryInPortsDirectory() adds the case that needs
// a directory with a real entry, made at run time.
class TestPortNames : public QObject {
    Q_OBJECT
private slots:
    void resolve_data();
    void resolve();
    void entryInPortsDirectory();
};

void TestPortNames::resolve_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("portsDir");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("path");

    // With no ports directory, COMn leads to ttyS(n-1): COM12 gives 12 - 1 = 11.
    QTest::newRow("COM1 is ttyS0") << "COM1" << "" << false << "/dev/ttyS0";
    QTest::newRow("COM9 is ttyS8") << "COM9" << "" << false << "/dev/ttyS8";
    QTest::newRow("COM12 is ttyS11") << "COM12" << "" << false << "/dev/ttyS11";
    QTest::newRow("lower case com3") << "com3" << "" << false << "/dev/ttyS2";
    QTest::newRow("COM0 is no COM port") << "COM0" << "" << false << "COM0";
    QTest::newRow("other names go to the library") << "ttyUSB0" << "" << false << "ttyUSB0";
    QTest::newRow("device path as it is") << "/dev/ttyACM0" << "" << false << "/dev/ttyACM0";
    QTest::newRow("path wins over ports dir") << "/dev/pts/3" << "/nonexistent" << false << "/dev/pts/3";
    QTest::newRow("missing entry does not exist") << "COM1" << "/nonexistent" << false << "";
    QTest::newRow("windows unchanged") << "COM3" << "" << true << "COM3";
    QTest::newRow("empty name") << "" << "" << false << "";
}

void TestPortNames::resolve()
{
    QFETCH(QString, name);
    QFETCH(QString, portsDir);
    QFETCH(bool, windows);
    QFETCH(QString, path);
    const port::ResolvedPort resolved = port::resolvePortName(name, portsDir, windows);
    QCOMPARE(resolved.path, path);
    // Path and reason exclude each other: the rows with an empty path, such as the missing entry,
    // must bring a reason, and the others none.
    QCOMPARE(resolved.reason.isEmpty(), !path.isEmpty());
}

void TestPortNames::entryInPortsDirectory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::link("/dev/null", dir.filePath("COM3")));

    // The link's own path is expected, not /dev/null behind it.
    QCOMPARE(port::resolvePortName("COM3", dir.path(), false).path, dir.filePath("COM3"));
    const port::ResolvedPort missing = port::resolvePortName("COM4", dir.path(), false);
    QVERIFY(missing.path.isEmpty());
    QVERIFY(missing.reason.contains("COM4"));
}

QTEST_GUILESS_MAIN(TestPortNames)
#include "test_port_names.moc"
