// Names as the system gives them and takes them back, and as a message
// shows them.

#include "port/system_names.h"

#include <QtTest>

class TestSystemNames : public QObject {
    Q_OBJECT
private slots:
    void bytesComeBackAsTheyCame_data();
    void bytesComeBackAsTheyCame();
    void shownName_data();
    void shownName();
};

void TestSystemNames::bytesComeBackAsTheyCame_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("read");
    QTest::newRow("UTF-8") << QByteArray("\xd0\xa7\xd0\xb5\xd0\xba.txt") << "Чек.txt";
    // A name from a FAT stick or a share: Windows-1251, no UTF-8.
    QTest::newRow("Windows-1251") << QByteArray("\xd7\xe5\xea.txt") << "Чек.txt";
    QTest::newRow("Windows-1251, a folder too") << QByteArray("/mnt/\xce\xe1\xf0\xe0\xe7\xf6\xfb/1.txt")
                                                << "/mnt/Образцы/1.txt";
    QTest::newRow("ASCII") << QByteArray("COM3") << "COM3";
}

void TestSystemNames::bytesComeBackAsTheyCame()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, read);
    const QString name = port::nameFromSystem(bytes);
    QCOMPARE(name, read);
    // The system gets back the very bytes it gave.
    QCOMPARE(port::nameForSystem(name), bytes);
}

void TestSystemNames::shownName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "COM3" << "COM3";
    // A line break would forge a line of its own in a message or a log.
    QTest::newRow("line break") << "COM1\nCOM3" << "COM1\\nCOM3";
    QTest::newRow("carriage return and tab") << "a\rb\tc" << "a\\rb\\tc";
    QTest::newRow("escape, as terminals take it") << QString("x\x1b[2Jy") << "x\\x1b[2Jy";
    QTest::newRow("line separator") << QString("a") + QChar(0x2028) + "b" << "a\\u2028b";
    QTest::newRow("Cyrillic kept") << "Касса 2" << "Касса 2";
    QTest::newRow("long: cut") << QString(300, 'A') << QString(200, 'A') + QChar(0x2026);
}

void TestSystemNames::shownName()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(port::shownName(name), shown);
}

QTEST_GUILESS_MAIN(TestSystemNames)
#include "test_system_names.moc"
