// The port box's list: COM1 to COM9, then the ports the system has, from
// the enumeration or from a TARVELIN_PORTS directory.

#include "port/port_names.h"
#include "port/system_ports.h"

#include <QtTest>

namespace {

// "name|location|description|maker|serial", the empty fields left out at the end.
QList<port::SystemPort> systemPorts(const QStringList &rows)
{
    QList<port::SystemPort> ports;
    for (const QString &row : rows) {
        const QStringList f = row.split('|');
        // value() gives an empty string for a field past the end, so "ttyUSB0|/dev/pts/7" fills
        // name and location and leaves the other three empty.
        ports << port::SystemPort{f.value(0), f.value(1), f.value(2), f.value(3), f.value(4)};
    }
    return ports;
}

// The nine names each expected list here starts with, whatever the system reports; further ports
// come after them.
const QStringList comPorts = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"};

QString detailsOf(const QList<port::PortChoice> &choices, const QString &name)
{
    for (const port::PortChoice &choice : choices)
        if (choice.name == name)
            return choice.details;
    // Details may rightly be empty, as for COM1 over an empty directory, so a missing name needs
    // an answer of its own; otherwise such a row would pass with the port not listed at all.
    return QStringLiteral("<not listed>");
}

}  // namespace

class TestSystemPorts : public QObject {
    Q_OBJECT
private slots:
    void choices_data();
    void choices();
    void directoryEntriesThatAreDevices();
    void portsDirectoryStandsForTheSystem();
    void eachListedNameOpensItsPort();
};

void TestSystemPorts::choices_data()
{
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<bool>("fromDirectory");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("item");     // an item whose details are checked
    QTest::addColumn<QString>("details");

    // With a ports directory COM1 is not taken to lead to /dev/ttyS0, so its details stay empty;
    // the next row has the same empty list without a directory.
    QTest::newRow("empty directory: the nine COM ports")
        << QStringList() << true << false << comPorts << "COM1" << "";
    QTest::newRow("Linux, nothing found: COM1 says where it leads")
        << QStringList() << false << false << comPorts << "COM1" << "/dev/ttyS0";
    // COM3 fills its place among the nine rather than appearing again at the end; the two others
    // come sorted, ttyACM0 before ttyUSB0, against the order given.
    QTest::newRow("directory: a COM entry is its item, the rest follow")
        << QStringList{"ttyUSB0|/dev/pts/7", "COM3|/dev/pts/5", "ttyACM0|/dev/pts/9"} << true << false
        << comPorts + QStringList{"ttyACM0", "ttyUSB0"} << "COM3" << "/dev/pts/5";
    // From a directory nothing is translated: ttyS0 does not become COM1, and com2 in lower case
    // is an item apart from COM2. COM10 lies past the nine and so joins the rest.
    QTest::newRow("directory: other names stand for themselves")
        << QStringList{"ttyS0|/dev/pts/1", "com2|/dev/pts/2", "COM10|/dev/pts/3"} << true << false
        << comPorts + QStringList{"COM10", "com2", "ttyS0"} << "ttyS0" << "/dev/pts/1";
    // ttyS0 folds into COM1 since 0 + 1 = 1; ttyS9 would be COM10, past the nine, and is listed
    // under its own name. Empty fields give no line in the details, so COM1 has two.
    QTest::newRow("Linux: ttyS0 is COM1, ttyS9 is no COM port")
        << QStringList{"ttyS0|/dev/ttyS0|16550A", "ttyS9|/dev/ttyS9"} << false << false
        << comPorts + QStringList{"ttyS9"} << "COM1" << "/dev/ttyS0\n16550A";
    QTest::newRow("Linux: a USB adapter with its maker and serial number")
        << QStringList{"ttyUSB0|/dev/ttyUSB0|FT232R USB UART|FTDI|A50285BI"} << false << false
        << comPorts + QStringList{"ttyUSB0"} << "ttyUSB0"
        << "/dev/ttyUSB0\nFT232R USB UART\nИзготовитель: FTDI\nСерийный номер: A50285BI";
    // Digits compare by value, so 2 comes before 10, where plain text order would put ttyUSB10
    // first. 002 and 2 have the same value; the expected list puts the longer spelling first.
    QTest::newRow("Linux: numbers in natural order")
        << QStringList{"ttyUSB10|/dev/ttyUSB10", "ttyUSB2|/dev/ttyUSB2", "ttyACM0|/dev/ttyACM0",
                       "ttyUSB002|/dev/ttyUSB002", "ttyUSB1|/dev/ttyUSB1"}
        << false << false
        << comPorts + QStringList{"ttyACM0", "ttyUSB1", "ttyUSB002", "ttyUSB2", "ttyUSB10"} << "ttyUSB2"
        << "/dev/ttyUSB2";
    // The first of the two entries counts: the details lack the Adapter description of the second.
    QTest::newRow("Linux: a port listed twice is one item")
        << QStringList{"ttyUSB0|/dev/ttyUSB0", "ttyUSB0|/dev/ttyUSB0|Adapter"} << false << false
        << comPorts + QStringList{"ttyUSB0"} << "ttyUSB0" << "/dev/ttyUSB0";
    // Name and location are the same here, so the details do not repeat the path.
    QTest::newRow("Linux: a device away from /dev goes by its path")
        << QStringList{"/run/serial/usb-1|/run/serial/usb-1"} << false << false
        << comPorts + QStringList{"/run/serial/usb-1"} << "/run/serial/usb-1" << "";
    QTest::newRow("Windows: COM3 is its item, COM12 follows")
        << QStringList{"COM12|\\\\.\\COM12", "COM3|\\\\.\\COM3|USB Serial Port|FTDI"} << false << true
        << comPorts + QStringList{"COM12"} << "COM3" << "\\\\.\\COM3\nUSB Serial Port\nИзготовитель: FTDI";
    QTest::newRow("a nameless port is left out")
        << QStringList{"|/dev/ttyUSB0"} << false << false << comPorts << "COM2" << "/dev/ttyS1";
}

void TestSystemPorts::choices()
{
    QFETCH(QStringList, system);
    QFETCH(bool, fromDirectory);
    QFETCH(bool, windows);
    QFETCH(QStringList, names);
    QFETCH(QString, item);
    QFETCH(QString, details);

    const QList<port::PortChoice> choices = port::portChoices(systemPorts(system), fromDirectory, windows);
    QCOMPARE(port::portNames(choices), names);
    QCOMPARE(detailsOf(choices, item), details);
}

void TestSystemPorts::directoryEntriesThatAreDevices()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::link("/dev/null", dir.filePath("ttyUSB0")));
    QVERIFY(QFile::link("/dev/zero", dir.filePath("COM1")));
    QVERIFY(QFile::link("/nonexistent/ttyS4", dir.filePath("dangling")));  // leads nowhere
    QVERIFY(QFile::link("/dev/null", dir.filePath(".hidden")));
    QVERIFY(QFile::link(dir.path(), dir.filePath("directory-link")));
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    QFile stray(dir.filePath("sim.out"));  // what a simulator run leaves beside its link
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.write("/dev/pts/3\n");
    stray.close();

    const QList<port::SystemPort> ports = port::portsInDirectory(dir.path());
    // Of the seven entries only the two links to devices remain, in name order although ttyUSB0
    // was made first.
    QCOMPARE(ports.size(), 2);
    QCOMPARE(ports[0].name, QString("COM1"));
    QCOMPARE(ports[0].location, QString("/dev/zero"));
    QCOMPARE(ports[1].name, QString("ttyUSB0"));
    QCOMPARE(ports[1].location, QString("/dev/null"));
    QVERIFY(port::portsInDirectory(dir.filePath("missing")).isEmpty());
}

void TestSystemPorts::portsDirectoryStandsForTheSystem()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray before = qgetenv("TARVELIN_PORTS");
    // From here on portChoices() without arguments takes its ports from this directory, so the
    // expected lists do not depend on the machine's hardware.
    qputenv("TARVELIN_PORTS", dir.path().toLocal8Bit());

    QCOMPARE(port::portNames(port::portChoices()), comPorts);
    // An adapter plugged in shows the next time the list is made, and is
    // gone once pulled.
    QVERIFY(QFile::link("/dev/null", dir.filePath("ttyUSB0")));
    QCOMPARE(port::portNames(port::portChoices()), comPorts + QStringList{"ttyUSB0"});
    QVERIFY(QFile::remove(dir.filePath("ttyUSB0")));
    QCOMPARE(port::portNames(port::portChoices()), comPorts);

    qputenv("TARVELIN_PORTS", before);
}

void TestSystemPorts::eachListedNameOpensItsPort()
{
    // What the box lists is what the port names resolve: an entry found in
    // the directory opens through that directory under its listed name.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::link("/dev/null", dir.filePath("ttyACM3")));
    QVERIFY(QFile::link("/dev/null", dir.filePath("COM4")));
    const QList<port::PortChoice> choices =
        port::portChoices(port::portsInDirectory(dir.path()), true, false);
    // One name from outside the nine and one from among them, as the two get into the list by
    // different ways.
    for (const QString &name : {QString("ttyACM3"), QString("COM4")}) {
        QVERIFY(port::portNames(choices).contains(name));
        // COM4 must lead to the entry in the directory, not to /dev/ttyS3 as it would with no
        // ports directory.
        QCOMPARE(port::resolvePortName(name, dir.path(), false).path, dir.filePath(name));
    }
}

QTEST_GUILESS_MAIN(TestSystemPorts)
#include "test_system_ports.moc"
