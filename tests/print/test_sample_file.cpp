// Receipt sample files: Windows-1251 with CR LF on disk, any line ending,
// UTF-8 and UTF-16 accepted on reading, nothing lost on a failed save.

#include "print/default_sample.h"
#include "print/file_replacement.h"
#include "print/sample_file.h"
#include "tests/support/fifo_watchdog.h"
#include "tests/support/small_file_system.h"

#include <QtTest>

#include <QStringDecoder>

#include <thread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

// What the system's own converter makes of the bytes as Windows-1251.
QString windows1251(const QByteArray &bytes)
{
    return QStringDecoder("windows-1251").decode(bytes);
}

QByteArray utf16(const QString &text, QStringConverter::Encoding encoding)
{
    return QStringEncoder(encoding, QStringConverter::Flag::WriteBom).encode(text);
}

#ifdef Q_OS_UNIX
// A disk that takes the bytes but cannot write them out.
int failingSync(int)
{
    errno = EIO;
    return -1;
}
#endif

}  // namespace

class TestSampleFile : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(dir_.isValid()); }

    void defaultSampleRoundTrip();
    void lineEndings_data();
    void lineEndings();
    void encodings_data();
    void encodings();
    void missingFile();
    void fileOverCapacity();
    void hugeFileIsRefusedFromItsSize_data();
    void hugeFileIsRefusedFromItsSize();
    void pipeIsReadToItsEnd();
    void openingNeverWaits_data();
    void openingNeverWaits();
    void namedPipeIsReadWhenItsWriterIsAwaited();
    void failedSaveKeepsOldFile();
    void fullDiskKeepsTheOldFile();
    void failedSyncKeepsTheOldFile();
    void savingOverWhatIsNoFileIsRefused_data();
    void savingOverWhatIsNoFileIsRefused();
    void otherNamesOfTheFileAreTold();
    void unstorableCharactersWriteNothing();
    void unstorableLinesAreNamed_data();
    void unstorableLinesAreNamed();
    void savingReplacesOldContent();
    void everyByteSurvivesOpeningAndSaving();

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

void TestSampleFile::encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // A file is UTF-8 or UTF-16 only where all of it is; otherwise it is
    // Windows-1251, whole.
    QTest::newRow("Windows-1251 ending in Я, no break") << QByteArray("abc \xDF") << "abc Я";
    QTest::newRow("Windows-1251 Р alone") << QByteArray("\xD0") << "Р";
    QTest::newRow("UTF-8 cut short at the end")
        << QByteArray("\xD0\x98\xD0") << windows1251("\xD0\x98\xD0");
    QTest::newRow("UTF-8 mark, then no UTF-8") << QByteArray("\xEF\xBB\xBF" "A\xFF") << "п»їAя";
    QTest::newRow("UTF-8 of a surrogate is none") << QByteArray("\xED\xA0\x80") << windows1251("\xED\xA0\x80");
    QTest::newRow("UTF-16LE with mark, as Notepad writes")
        << utf16("Чек\r\nитог", QStringConverter::Utf16LE) << "Чек\nитог";
    QTest::newRow("UTF-16BE with mark") << utf16("!ИТОГ\r?СПАСИБО", QStringConverter::Utf16BE)
                                        << "!ИТОГ\n?СПАСИБО";
    QTest::newRow("UTF-16 pair kept") << utf16(QString::fromUtf16(u"a\U0001F600"), QStringConverter::Utf16LE)
                                      << QString::fromUtf16(u"a\U0001F600");
    QTest::newRow("UTF-16 mark, odd length") << QByteArray("\xFF\xFE" "A\0B", 5) << windows1251(QByteArray("\xFF\xFE" "A\0B", 5));
    QTest::newRow("UTF-16 mark, lone surrogate")
        << QByteArray("\xFF\xFE\x00\xD8" "A\0", 6) << windows1251(QByteArray("\xFF\xFE\x00\xD8" "A\0", 6));
    QTest::newRow("0x98, which Windows-1251 leaves free") << QByteArray("\x98") << QString(QChar(0x98));
    // Only the first mark is the file's: a U+FEFF after it is a character
    // of the text, which the converters would take for a mark of their own.
    const QString zwnbsp = QString(QChar(0xFEFF)) + "A";
    QTest::newRow("UTF-8 mark, then U+FEFF") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "A") << zwnbsp;
    QTest::newRow("UTF-16LE mark, then U+FEFF") << QByteArray("\xFF\xFE\xFF\xFE" "A\0", 6) << zwnbsp;
    QTest::newRow("UTF-16BE mark, then U+FEFF") << QByteArray("\xFE\xFF\xFE\xFF\0A", 6) << zwnbsp;
}

void TestSampleFile::encodings()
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
    QVERIFY(!loaded.tooLong);
}

void TestSampleFile::fileOverCapacity()
{
    const QString path = dir_.filePath("big.txt");
    write(path, QByteArray(print::sampleCapacity + 1, 'x'));
    const print::SampleLoad loaded = print::loadSampleFile(path);
    QVERIFY(!loaded.ok);
    QCOMPARE(loaded.error, QString("Text exceeds memo capacity"));
    QVERIFY(loaded.tooLong);

    write(path, QByteArray(print::sampleCapacity, 'x'));
    QVERIFY(print::loadSampleFile(path).ok);
}

void TestSampleFile::hugeFileIsRefusedFromItsSize_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("size");  // made sparse: a file this long holds no data
    QTest::newRow("50 MB") << QString() << qint64(50'000'000);
    // No memory holds it: the answer must come from the size alone.
    QTest::newRow("1 TiB") << QString() << (qint64(1) << 40);
    QTest::newRow("one byte more than could ever fit") << QString() << print::sampleFileLimit + 1;
    // No size and no end: only as much is read as could ever fit.
    QTest::newRow("endless device") << "/dev/zero" << qint64(0);
}

void TestSampleFile::hugeFileIsRefusedFromItsSize()
{
    QFETCH(QString, path);
    QFETCH(qint64, size);
    if (path.isEmpty()) {
        path = dir_.filePath("huge.txt");
        QFile huge(path);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY2(huge.resize(size), qPrintable(huge.errorString()));
    }
    const print::SampleLoad loaded = print::loadSampleFile(path);
    QVERIFY(!loaded.ok);
    QCOMPARE(loaded.error, QString("Text exceeds memo capacity"));
    QVERIFY(loaded.tooLong);
    QVERIFY(loaded.text.isEmpty());
}

void TestSampleFile::pipeIsReadToItsEnd()
{
#ifdef Q_OS_UNIX
    // Standard input from another program: its bytes come in parts, with
    // pauses between them; the sample is all of them.
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    const QByteArray first = "!ИТОГ\r\n", second = "строка\r\n";
    std::thread writer([&] {
        (void)::write(ends[1], first.constData(), std::size_t(first.size()));
        QThread::msleep(300);
        (void)::write(ends[1], second.constData(), std::size_t(second.size()));
        ::close(ends[1]);
    });
    QFile input;
    QVERIFY(input.open(ends[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    const print::SampleLoad loaded = print::readSample(input, "стандартный ввод");
    writer.join();
    QVERIFY2(loaded.ok, qPrintable(loaded.error));
    QCOMPARE(loaded.text, QString("!ИТОГ\nстрока\n"));
#else
    QSKIP("needs a POSIX pipe");
#endif
}

void TestSampleFile::openingNeverWaits_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("words");
    // A FIFO with no writer: a plain open() waits for one, and the window
    // with it.
    QTest::newRow("FIFO") << "fifo" << "канал FIFO";
    QTest::newRow("socket") << "socket" << "сокет";
}

void TestSampleFile::openingNeverWaits()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, kind);
    QFETCH(QString, words);
    const QString path = dir_.filePath("special.txt");
    const QByteArray name = QFile::encodeName(path);
    QFile::remove(path);
    int listening = -1;
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(name.constData(), 0644), 0);
    } else {
        listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(std::size_t(name.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        QCOMPARE(::bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    }
    print::SampleLoad loaded;
    {
        const FifoWatchdog watchdog(path);  // ends a wait that must not be
        loaded = print::loadSampleFile(path);
        QVERIFY2(!watchdog.fired(), "the open waited for a writer");
    }
    QVERIFY(!loaded.ok);
    QVERIFY(!loaded.tooLong);
    QCOMPARE(loaded.error, "Cannot open file " + path + "\nФайл не открыт: не обычный файл, а " + words + ".");
    if (listening >= 0)
        ::close(listening);
    QFile::remove(path);
#else
    QSKIP("needs POSIX special files");
#endif
}

void TestSampleFile::namedPipeIsReadWhenItsWriterIsAwaited()
{
#ifdef Q_OS_UNIX
    // tarvelinctl, which has no window to freeze, reads a named pipe as it
    // reads standard input: `tarvelinctl print <(make-receipt)`.
    const QString path = dir_.filePath("pipe.txt");
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    // The writer comes once the reader is there, and gives up after a
    // while where none ever comes.
    std::thread writer([path] {
        const QByteArray name = QFile::encodeName(path), text = "!ИТОГ\r\nстрока\r\n";
        QDeadlineTimer deadline(10000);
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
    const print::SampleLoad loaded = print::loadSampleFile(path, print::Pipes::WaitedFor);
    writer.join();
    QVERIFY2(loaded.ok, qPrintable(loaded.error));
    QCOMPARE(loaded.text, QString("!ИТОГ\nстрока\n"));
    QFile::remove(path);
#else
    QSKIP("needs a POSIX named pipe");
#endif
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
    // The known report, and why in words.
    QCOMPARE(saved.error, "Cannot create file " + path +
                              "\nФайл не сохранён: нет такой папки, или в ней нельзя создать файл.");
    QCOMPARE(read(path), before);

    const QString missingDir = dir_.filePath("no/such/folder/x.txt");
    QCOMPARE(print::saveSampleFile(missingDir, "x").error,
             "Cannot create file " + missingDir + "\nФайл не сохранён: нет такой папки, или в ней нельзя создать файл.");
}

void TestSampleFile::fullDiskKeepsTheOldFile()
{
    TARVELIN_WITH_OWN_MOUNTS();
    SmallFileSystem disk;  // 64 KiB
    QVERIFY2(disk.mounted(), qPrintable(disk.why()));
    const QString path = disk.filePath("sample.txt");
    write(path, "OLD\r\n");
    QVERIFY(disk.fill());

    const print::SampleSave saved = print::saveSampleFile(path, "Чек\nитог");
    QVERIFY(!saved.ok);
    QCOMPARE(saved.error, "Файл " + path + " не сохранён: на диске нет места.");
    QCOMPARE(read(path), QByteArray("OLD\r\n"));
    QCOMPARE(disk.entries(), QStringList{"sample.txt"});  // no temporary file left behind

    // With room again the same save goes through.
    disk.makeRoom();
    QVERIFY(print::saveSampleFile(path, "Чек\nитог").ok);
    QCOMPARE(read(path), QByteArray("\xD7\xE5\xEA\r\n\xE8\xF2\xEE\xE3"));
}

void TestSampleFile::failedSyncKeepsTheOldFile()
{
#ifdef Q_OS_UNIX
    // The bytes were taken but never reached the disk: the new file may be
    // empty after a crash, so it must not take the old one's place.
    const QString path = dir_.filePath("synced.txt");
    write(path, "OLD\r\n");
    print::setDiskSync(failingSync);
    const print::SampleSave saved = print::saveSampleFile(path, "Чек\nитог");
    print::setDiskSync(nullptr);
    QVERIFY(!saved.ok);
    QVERIFY2(saved.error.startsWith("Cannot create file " + path + "\nФайл не сохранён: "), qPrintable(saved.error));
    QCOMPARE(read(path), QByteArray("OLD\r\n"));
    QCOMPARE(QDir(dir_.path()).entryList({"synced*"}, QDir::Files | QDir::Hidden), QStringList{"synced.txt"});
#else
    QSKIP("the sync is POSIX's");
#endif
}

void TestSampleFile::savingOverWhatIsNoFileIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("words");
    QTest::newRow("FIFO") << "fifo" << "канал FIFO";
    // Made here: a fault must not replace the machine's own /dev/null.
    QTest::newRow("device node") << "device" << "устройство";
}

void TestSampleFile::savingOverWhatIsNoFileIsRefused()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, kind);
    QFETCH(QString, words);
    const QString path = dir_.filePath("special.txt");
    const QByteArray name = QFile::encodeName(path);
    QFile::remove(path);
    if (kind == "fifo")
        QCOMPARE(::mkfifo(name.constData(), 0644), 0);
    else if (::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        QSKIP("making a device node needs root");
    struct stat before {};
    QCOMPARE(::stat(name.constData(), &before), 0);

    const print::SampleSave saved = print::saveSampleFile(path, "Чек\nитог");

    QVERIFY(!saved.ok);
    QCOMPARE(saved.error, "Cannot create file " + path + "\nФайл не заменён: не обычный файл, а " + words + ".");
    struct stat after {};
    QCOMPARE(::stat(name.constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QFile::remove(path);
#else
    QSKIP("needs POSIX special files");
#endif
}

void TestSampleFile::otherNamesOfTheFileAreTold()
{
#ifdef Q_OS_UNIX
    // The save stays whole-or-nothing, so it makes a new file: the other
    // name keeps the old text, and the user learns so.
    const QString path = dir_.filePath("linked.txt");
    const QString other = dir_.filePath("linked-too.txt");
    write(path, "OLD\r\n");
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);

    const print::SampleSave saved = print::saveSampleFile(path, "Чек");
    QVERIFY2(saved.ok, qPrintable(saved.error));
    QCOMPARE(saved.notice, QString("У файла были и другие имена (жёсткие ссылки: 1): под ними остался "
                                   "прежний текст, образец записан в новый файл."));
    QCOMPARE(read(path), QByteArray("\xD7\xE5\xEA"));
    QCOMPARE(read(other), QByteArray("OLD\r\n"));

    // Now a file of one name: nothing to tell.
    const print::SampleSave again = print::saveSampleFile(path, "Чек");
    QVERIFY(again.ok);
    QCOMPARE(again.notice, QString());
#else
    QSKIP("needs POSIX hard links");
#endif
}

void TestSampleFile::unstorableCharactersWriteNothing()
{
    const QString path = dir_.filePath("old.txt");
    write(path, "old\r\n");
    const print::SampleSave saved = print::saveSampleFile(path, "ИТОГ ☃ ✓ ☃\n");
    QVERIFY(!saved.ok);
    QCOMPARE(saved.unstorable, QString("☃✓"));
    QVERIFY(saved.error.contains("☃ ✓"));
    QCOMPARE(read(path), QByteArray("old\r\n"));

    // A character that does not show is named by its code; the one after
    // it, which has a form, is not named at all.
    const print::SampleSave invisible = print::saveSampleFile(path, QString::fromUtf16(u"ИТОГ\u200B1☃"));
    QVERIFY(!invisible.ok);
    QCOMPARE(invisible.unstorable, QString::fromUtf16(u"\u200B☃"));
    QVERIFY2(invisible.error.contains(": U+200B ☃\n"), qPrintable(invisible.error));
    const QString lone = QString(u'A') + QChar(0xD800) + u'B';
    QVERIFY(print::saveSampleFile(path, lone).error.contains(": U+D800\n"));
    QCOMPARE(read(path), QByteArray("old\r\n"));
}

void TestSampleFile::unstorableLinesAreNamed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("named");     // what the refusal says of each line
    QTest::addColumn<QString>("storable");      // the text with "?" in their place

    QTest::newRow("none") << "ИТОГ 120\n№ «Ёлка»\n" << QStringList{} << "ИТОГ 120\n№ «Ёлка»\n";
    QTest::newRow("the lines that hold them, each character once")
        << "Чек\nКофе ✓ ✓\n\nΣ 240 ✓" << QStringList{"строка 2: ✓", "строка 4: Σ ✓"}
        << "Чек\nКофе ? ?\n\n? 240 ?";
    // A pair of surrogates is one character and one "?"; a lone one too.
    QTest::newRow("outside the basic plane") << QString::fromUtf16(u"a😀b\n") + QChar(0xD800)
                                             << QStringList{"строка 1: 😀", "строка 2: U+D800"} << "a?b\n?";
}

void TestSampleFile::unstorableLinesAreNamed()
{
    QFETCH(QString, text);
    QFETCH(QStringList, named);
    QFETCH(QString, storable);
    QStringList described;
    for (const print::UnstorableLine &line : print::unstorableLines(text))
        described << print::describeUnstorable(line);
    QCOMPARE(described, named);
    QCOMPARE(print::storableText(text), storable);

    const QString path = dir_.filePath("named.txt");
    const print::SampleSave saved = print::saveSampleFile(path, text);
    QCOMPARE(saved.ok, named.isEmpty());
    for (const QString &line : named)
        QVERIFY2(saved.error.contains("\n" + line + "\n"), qPrintable(saved.error));
    // What "?" put in their place saves, and reads back as it was saved.
    QVERIFY(print::saveSampleFile(path, storable).ok);
    QCOMPARE(print::loadSampleFile(path).text, storable);
}

void TestSampleFile::savingReplacesOldContent()
{
    const QString path = dir_.filePath("s.txt");
    write(path, QByteArray(5000, 'o'));
    QVERIFY(print::saveSampleFile(path, "a\nб").ok);
    QCOMPARE(read(path), QByteArray("a\r\n\xE1"));  // no break added after the last line
}

void TestSampleFile::everyByteSurvivesOpeningAndSaving()
{
    // Every byte but the line ends, control bytes, 0x98 and the no-break
    // space 0xA0 included: opened and saved again, the file is as it was.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n')
            all.append(char(b));
    all += "\r\nlast";
    const QString path = dir_.filePath("all.txt");
    write(path, all);
    const print::SampleLoad loaded = print::loadSampleFile(path);
    QVERIFY(loaded.ok);
    QVERIFY(print::saveSampleFile(path, loaded.text).ok);
    QCOMPARE(read(path).toHex(' '), all.toHex(' '));
}

QTEST_GUILESS_MAIN(TestSampleFile)
#include "test_sample_file.moc"
