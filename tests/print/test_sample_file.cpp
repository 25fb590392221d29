// Receipt sample files: Windows-1251 with CR LF on disk, any line ending
// and UTF-8 accepted on reading, nothing lost on a failed save.

#include "print/default_sample.h"
#include "print/sample_file.h"

#include <QtTest>

class TestSampleFile : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(dir_.isValid()); }

    void defaultSampleRoundTrip();
    void lineEndings_data();
    void lineEndings();
    void missingFile();
    void fileOverCapacity();
    void failedSaveKeepsOldFile();
    void unstorableCharactersWriteNothing();
    void savingReplacesOldContent();

private:
    QTemporaryDir dir_;
    QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

void TestSampleFile::defaultSampleRoundTrip()
{
    const QString path = dir_.filePath("sample.txt");
    const print::SampleSave saved = print::saveSampleFile(path, print::defaultSample());
    QVERIFY2(saved.ok, qPrintable(saved.error));

    const QByteArray bytes = read(path);
    QCOMPARE(bytes.count("\r\n"), 21);
    QVERIFY(bytes.endsWith("\r\n\r\n"));
    QCOMPARE(bytes.count('\n'), 21);  // no lone LF
    // Windows-1251: "Платежная" starts with 0xCF 0xEB.
    QVERIFY(bytes.startsWith("     \xCF\xEB\xE0\xF2\xE5\xE6\xED\xE0\xFF"));
    QCOMPARE(bytes.split('\n').at(6), QByteArray("#1234 \xc4\xce\xca. 00123456     K30 12-08-14 15:11\r"));

    const print::SampleLoad loaded = print::loadSampleFile(path);
    QVERIFY(loaded.ok);
    QCOMPARE(loaded.text, print::defaultSample());
}

void TestSampleFile::lineEndings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << "a\nb\n";
    QTest::newRow("LF only") << QByteArray("a\nb\n") << "a\nb\n";
    QTest::newRow("CR only") << QByteArray("a\rb\r") << "a\nb\n";
    QTest::newRow("mixed, empty lines kept") << QByteArray("a\r\n\rb\n\nc") << "a\n\nb\n\nc";
    QTest::newRow("Windows-1251 Cyrillic") << QByteArray("\xC8\xD2\xCE\xC3\r\n") << "ИТОГ\n";
    QTest::newRow("UTF-8 Cyrillic") << QByteArray("!ИТОГ\n?СПАСИБО!\n") << "!ИТОГ\n?СПАСИБО!\n";
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF^ККМ\r\n") << "^ККМ\n";
    QTest::newRow("ASCII only") << QByteArray("#1234\n") << "#1234\n";
    QTest::newRow("empty file") << QByteArray() << "";
}

void TestSampleFile::lineEndings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const QString path = dir_.filePath("in.txt");
    write(path, bytes);
    const print::SampleLoad loaded = print::loadSampleFile(path);
    QVERIFY(loaded.ok);
    QCOMPARE(loaded.text, text);
}

void TestSampleFile::missingFile()
{
    const QString path = dir_.filePath("none.txt");
    const print::SampleLoad loaded = print::loadSampleFile(path);
    QVERIFY(!loaded.ok);
    QCOMPARE(loaded.error, "Cannot open file " + path);
}

void TestSampleFile::fileOverCapacity()
{
    const QString path = dir_.filePath("big.txt");
    write(path, QByteArray(print::sampleCapacity + 1, 'x'));
    const print::SampleLoad loaded = print::loadSampleFile(path);
    QVERIFY(!loaded.ok);
    QCOMPARE(loaded.error, QString("Text exceeds memo capacity"));

    write(path, QByteArray(print::sampleCapacity, 'x'));
    QVERIFY(print::loadSampleFile(path).ok);
}

void TestSampleFile::failedSaveKeepsOldFile()
{
    // A folder where no file can be made, whoever we are: the old file
    // there stays as it was.
    const QString path = "/proc/version";
    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadOnly));
    const QByteArray before = old.readAll();

    const print::SampleSave saved = print::saveSampleFile(path, "new text\n");
    QVERIFY(!saved.ok);
    QCOMPARE(saved.error, "Cannot create file " + path);
    QCOMPARE(read(path), before);

    const QString missingDir = dir_.filePath("no/such/folder/x.txt");
    QCOMPARE(print::saveSampleFile(missingDir, "x").error, "Cannot create file " + missingDir);
}

void TestSampleFile::unstorableCharactersWriteNothing()
{
    const QString path = dir_.filePath("old.txt");
    write(path, "old\r\n");
    const print::SampleSave saved = print::saveSampleFile(path, "ИТОГ ☃ ✓ ☃\n");
    QVERIFY(!saved.ok);
    QCOMPARE(saved.unstorable, QString("☃✓"));
    QVERIFY(saved.error.contains("☃✓"));
    QCOMPARE(read(path), QByteArray("old\r\n"));
}

void TestSampleFile::savingReplacesOldContent()
{
    const QString path = dir_.filePath("s.txt");
    write(path, QByteArray(5000, 'o'));
    QVERIFY(print::saveSampleFile(path, "a\nб").ok);
    QCOMPARE(read(path), QByteArray("a\r\n\xE1"));  // no break added after the last line
}

QTEST_GUILESS_MAIN(TestSampleFile)
#include "test_sample_file.moc"
