// The window's saved settings and its receipt sample files, offscreen, with
// the settings in a folder of the test's own.

#include "frontend/saved_settings.h"
#include "app/quit_on_signal.h"
#include "app/tform1.h"
#include "print/default_sample.h"
#include "print/file_replacement.h"
#include "tests/support/fake_port.h"
#include "tests/support/fifo_watchdog.h"
#include "tests/support/modal_script.h"
#include "tests/support/small_file_system.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/unexpected_modals.h"

#include <QtTest>

#include <QRegularExpression>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

app::DeviceThread::PortFactory noPorts()
{
    return [] { return std::make_unique<FakePort>(); };
}

// A file that cannot be opened gives the same empty array as an empty file. Where the difference
// matters the tests ask QFileInfo::exists as well, or compare with bytes that are not empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The checks return from this helper alone when they fail: the test is marked failed, but the
// caller goes on with its next line. QFile closes as it goes out of scope, so the bytes are out of
// its buffer before a window reads them.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The file as the user's own lines and the port and speed make it: the
// sections in which the window keeps its size, page and samples, with the
// empty line before each, taken out (they are looked at on their own).
QByteArray withoutTheDesk(const QByteArray &text)
{
    // Cut after each '\n' and not split on it, so that joining the kept lines gives back the same
    // bytes, CR included: "a\r\n\r\nb" becomes "a\r\n", "\r\n" and "b". A last line without an end
    // runs to the end of the text.
    QList<QByteArray> lines;  // each with its line end
    for (qsizetype from = 0; from < text.size();) {
        const qsizetype end = text.indexOf('\n', from);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        lines << text.mid(from, next - from);
        from = next;
    }
    // One pass with a flag that says whether the current section is one of the window's. For
    // "skt=9600\n\n[Window]\nx=1\n\n[Parol]\n" the empty line before [Window] is chopped off and
    // remembered, the section is dropped with the empty line at its end, and at [Parol] the
    // remembered line is put back: "skt=9600\n\n[Parol]\n". With nothing after [Window] it stays
    // off, so the text ends at "skt=9600\n".
    QByteArray kept, blankBefore;
    bool desk = false;
    for (const QByteArray &line : lines) {
        const QByteArray bare = line.trimmed();
        if (bare.startsWith('[')) {
            const bool deskHeader = bare == "[Window]" || bare == "[Samples]";
            // With [Window] followed directly by [Samples] the flag is already set at the second
            // header, so just one empty line is taken from the kept text and not one for each
            // section.
            if (deskHeader && !desk && (kept.endsWith("\n\n") || kept.endsWith("\n\r\n"))) {
                // The remembered line has the file's own line end, two bytes for CR LF, so that
                // what is chopped here and put back later is the same.
                blankBefore = kept.endsWith("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
                kept.chop(blankBefore.size());
            } else if (!deskHeader && desk) {
                kept += blankBefore;  // the next section's own empty line before it
            }
            // Changes at headers alone: keys, comments and empty lines belong to the section they
            // stand in, and lines before the first header are kept.
            desk = deskHeader;
        }
        if (!desk)
            kept += line;
    }
    return kept;
}

// The filters of a file dialog as the user sees them in its list.
QStringList shownFilters(QFileDialog *dialog)
{
    QStringList texts;
    // "fileTypeCombo" is the object name inside Qt's own widget dialog. A native dialog has no
    // such child, and the list then comes back empty, which fails the comparison instead of
    // crashing.
    if (auto *box = dialog->findChild<QComboBox *>("fileTypeCombo"))
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
    return texts;
}

// The names a file dialog lists in the folder it shows.
QStringList listed(QFileDialog *dialog)
{
    QStringList names;
    // The view holds a model of the whole file system, so the rows are counted under its root
    // index, which is the folder shown.
    auto *view = dialog->findChild<QListView *>("listView");
    if (!view)
        return names;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
        names << view->model()->index(row, 0, view->rootIndex()).data().toString();
    // Sorted so that the tests do not depend on the dialog's order. The comparison goes by
    // character code, which puts capitals first: "Makefile", "README", "a.txt".
    names.sort();
    return names;
}

}  // namespace

// Each slot is one test, run by QtTest in the order declared, with the rows of the slot named the
// same plus "_data" where there is one. Most of them follow one path: put a settings file in
// place, start a TForm1 on it, type into its boxes, close it, and compare the file and the message
// boxes. The boxes are modal and block the test's own code, so a ModalScript has to be set up
// before the call that brings them up.
class TestSettingsFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartKeepsDefaultsAndCreatesEmptySettings();
    void typedTextsRoundTrip();
    void peekingLeavesTheSettingsAsTheyAre();
    void searchResultIsSavedAtClose();
    void networkPortNameIsKeptAsTyped();
    void unreadableSettingsAreReportedOnce();
    void keysTheProgramDoesNotOwnAreKept();
    void unparsableSettingsAreKeptAsBak_data();
    void unparsableSettingsAreKeptAsBak();
    void bakThatCannotBeMadeKeepsTheSettings_data();
    void bakThatCannotBeMadeKeepsTheSettings();
    void utf16SettingsAreToldAndKeptAsBak_data();
    void utf16SettingsAreToldAndKeptAsBak();
    void commentsAndLayoutAreKept_data();
    void commentsAndLayoutAreKept();
    void settingsThatAreNoFileAreNeitherWaitedForNorReplaced_data();
    void settingsThatAreNoFileAreNeitherWaitedForNorReplaced();
    void fullDiskKeepsTheSettings_data();
    void fullDiskKeepsTheSettings();
    void settingsUnsavedAtASignalAreToldOnStderr();
    void settingsAtTheSizeLimitAreRead_data();
    void settingsAtTheSizeLimitAreRead();
    void namedRegistrarsAreKeptBesideThePortAndSpeed_data();
    void namedRegistrarsAreKeptBesideThePortAndSpeed();
    void theDeskIsKeptInPlainValues();
    void aDeskThatDoesNotReadIsTheFirstStarts_data();
    void aDeskThatDoesNotReadIsTheFirstStarts();
    void aPasswordMakesTheSettingsTheUsersAlone();

    void dialogsAsDesigned();
    void dialogsAreMadeOnFirstUseAndKept();
    void saveThenOpenThroughTheMenu();
    void openingMissingFileKeepsMemo();
    void cancellingChangesNothing();
    void anyFileListsEveryFile();
    void fullDiskSaveShowsTheError();
    void openingAPipeDoesNotFreezeTheWindow();
    void savingOverAPipeIsRefused();
    void savingOverALinkedFileTellsOfItsOtherNames();
    void runWritesNoFileButTheSettings();

private:
    // Set once in initTestCase. The tests on a small disk move the settings elsewhere and ask for
    // the place again, so they use a local path instead of this one.
    QString settingsFile_;
    // Lives as long as the test object, so a file left here by one test is still there for the
    // next: those that reuse a name such as "чек.txt" must overwrite or remove it.
    QTemporaryDir files_;
};

// When a check fails here QtTest runs none of the tests. That matters because init() deletes
// whatever stands at settingsFile_: with XDG_CONFIG_HOME unset that could be the settings of the
// person running the tests.
void TestSettingsFiles::initTestCase()
{
    // The same word is expected below as the file's name and later as the title of the message
    // boxes.
    QApplication::setApplicationName("Tarvelin");
    QVERIFY(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"));
    settingsFile_ = frontend::settingsLocation();
    // The variable being set is not enough: the path the program works out must lie under it too,
    // or the deletions in init() would reach another folder.
    QVERIFY(settingsFile_.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    QVERIFY(settingsFile_.endsWith("/Tarvelin.ini"));
}

void TestSettingsFiles::init()
{
    // Whatever an earlier run left, a failed one too.
    for (const QString &path : {settingsFile_, settingsFile_ + ".bak"}) {
        // Both calls are needed, since tests leave different things at these paths. QFile::remove
        // takes a file, a FIFO or a link (the link itself, not /dev/zero behind it);
        // removeRecursively takes a folder with what is in it. The one that does not apply does
        // nothing.
        QFile::remove(path);
        QDir(path).removeRecursively();
    }
}

// Runs after a failed test as well, so that nothing odd such as a FIFO or a 2 GiB file is left
// once the last test is over.
void TestSettingsFiles::cleanup()
{
    init();
}

// The start makes the file but puts nothing in it; the defaults shown in the boxes reach it at the
// close, though the user changed nothing. The inner block ends the window before the file is read.
void TestSettingsFiles::firstStartKeepsDefaultsAndCreatesEmptySettings()
{
    {
        app::TForm1 form(noPorts());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.ComboBox1->currentText(), QString("COM1"));
        QCOMPARE(form.ComboBox2->currentText(), QString("115200"));
        QCOMPARE(form.StatusPanel0->text(), QString());
        QVERIFY(QFileInfo::exists(settingsFile_));
        // Size 0 while the window is open shows that the defaults in the boxes come from the
        // program and not from the file.
        QCOMPARE(QFileInfo(settingsFile_).size(), 0);
        form.close();
    }
    // Read with QSettings and not with the program's own reader, so that a mistake shared by its
    // reading and writing would still show.
    QSettings saved(settingsFile_, QSettings::IniFormat);
    QCOMPARE(saved.value("Port/prt").toString(), QString("COM1"));
    QCOMPARE(saved.value("Skor/skt").toString(), QString("115200"));
}

void TestSettingsFiles::peekingLeavesTheSettingsAsTheyAre()
{
    // A program that only reads the settings makes no file where none is.
    const QDir config(qEnvironmentVariable("XDG_CONFIG_HOME"));
    // Hidden entries are listed too, so a lock or temporary file left beside the settings would
    // show in the comparison below.
    const QStringList before = config.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // The two arguments are the values to fall back on: they come back when nothing is stored, and
    // give way to ttyUSB0 and 9600 further down.
    frontend::StoredConnection peeked = frontend::peekConnection("COM1", "115200");
    QCOMPARE(peeked.port, QString("COM1"));
    QCOMPARE(peeked.speed, QString("115200"));
    QCOMPARE(peeked.problem, QString());
    QVERIFY(!QFileInfo::exists(settingsFile_));
    QCOMPARE(config.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);

    // Nor does it touch one that is there.
    const QByteArray saved = "[Port]\nprt=ttyUSB0\n\n[Skor]\nskt=9600\n\n[Own]\nkey=1\n";
    // Holds a section the program does not know, [Own], so that a reader that wrote the file back
    // in its own form would be caught by the comparison of bytes.
    writeFile(settingsFile_, saved);
    peeked = frontend::peekConnection("COM1", "115200");
    QCOMPARE(peeked.port, QString("ttyUSB0"));
    QCOMPARE(peeked.speed, QString("9600"));
    QCOMPARE(readFile(settingsFile_), saved);
}

// Both boxes take free text. A stored text comes back whether it is in the list or not, and what
// is in the boxes at the close is stored as it stands, an empty text too.
void TestSettingsFiles::typedTextsRoundTrip()
{
    {
        // In a block of its own because QSettings writes its changes out at the latest when it is
        // destroyed; the window must find them in the file.
        QSettings stored(settingsFile_, QSettings::IniFormat);
        stored.setValue("Port/prt", "COM7");
        stored.setValue("Skor/skt", "abc");  // typed by the user once
    }
    app::TForm1 form(noPorts());
    form.show();
    QCOMPARE(form.ComboBox1->currentText(), QString("COM7"));
    // COM7 is the seventh entry, so index 6 counted from 0. The text alone would also match if it
    // had merely been put in the edit line with no entry chosen.
    QCOMPARE(form.ComboBox1->currentIndex(), 6);  // a choice from the list
    QCOMPARE(form.ComboBox2->currentText(), QString("abc"));
    // Putting the texts in is no change of the user's.
    QCOMPARE(form.StatusPanel0->text(), QString());

    form.ComboBox1->setEditText("/dev/ttyUSB0");
    form.ComboBox2->setEditText("");
    form.close();

    QSettings saved(settingsFile_, QSettings::IniFormat);
    QCOMPARE(saved.value("Port/prt").toString(), QString("/dev/ttyUSB0"));
    // The fallback "missing" tells a key stored with an empty value from a key that is not there.
    // Without it both would read as an empty string.
    QCOMPARE(saved.value("Skor/skt", "missing").toString(), QString(""));
}

// No COM9 is typed or stored by this test, and the default is COM1, so the name in the file can
// only have come from the search.
void TestSettingsFiles::searchResultIsSavedAtClose()
{
    app::TForm1 form(noPorts());
    form.show();
    form.Button12Click();
    // The search goes on after the click returns. Closing before it ends would save the text the
    // box had before.
    QTRY_VERIFY(!form.operationRunning());
    form.close();
    QSettings saved(settingsFile_, QSettings::IniFormat);
    QCOMPARE(saved.value("Port/prt").toString(), QString("COM9"));
    QCOMPARE(saved.value("Skor/skt").toString(), QString("115200"));
}

// The address has a percent sign, brackets, colons and slashes in one value, characters with a
// meaning elsewhere in an INI file or a path. It is checked twice: in the file as QSettings reads
// it, and in the box of a second window, which is the way the user gets it back.
void TestSettingsFiles::networkPortNameIsKeptAsTyped()
{
    const QString network = "rfc2217://[fe80::1%eth0]:2217";
    {
        app::TForm1 form(noPorts());
        form.show();
        form.ComboBox1->setEditText(network);
        form.close();
    }
    QSettings saved(settingsFile_, QSettings::IniFormat);
    QCOMPARE(saved.value("Port/prt").toString(), network);

    app::TForm1 again(noPorts());
    again.show();
    QCOMPARE(again.ComboBox1->currentText(), network);
}

// A folder at the file's place makes both the read at the start and the write at the close fail.
// The user is told at the start, with the defaults in the boxes, and not again at the close.
void TestSettingsFiles::unreadableSettingsAreReportedOnce()
{
    QVERIFY(QDir().mkpath(settingsFile_));  // a folder where the file should be
    SeenBox seen;
    int boxes = 0;
    {
        // The box is counted and then handed to acceptBox, which notes its title, icon and text in
        // "seen" and accepts it.
        ModalScript script({[&](QWidget *w) {
            ++boxes;
            acceptBox(seen)(w);
        }});
        app::TForm1 form(noPorts());
        form.show();
        QTRY_VERIFY(script.done());
        QCOMPARE(form.ComboBox1->currentText(), QString("COM1"));
        QCOMPARE(form.ComboBox2->currentText(), QString("115200"));
        form.close();  // the write fails as well: no second box
    }
    QCOMPARE(boxes, 1);
    QCOMPARE(seen.title, QString("Tarvelin"));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QVERIFY(seen.text.contains(settingsFile_));
}

// The file is the user's as well: the password in [Parol] is shown but not rewritten, and [Zeta]
// means nothing to the program. Only the port changes and the speed is added.
void TestSettingsFiles::keysTheProgramDoesNotOwnAreKept()
{
    writeFile(settingsFile_, "[Parol]\ndefault=21\n\n[Port]\nprt=COM2\n\n[Zeta]\nlist=a, b\nword=\"x,y\"\n");
    {
        app::TForm1 form(noPorts());
        form.show();
        QCOMPARE(form.Edit33->text(), QString("21"));
        form.ComboBox1->setEditText("COM4");
        form.close();
    }
    QSettings saved(settingsFile_, QSettings::IniFormat);
    QCOMPARE(saved.value("Port/prt").toString(), QString("COM4"));
    QCOMPARE(saved.value("Skor/skt").toString(), QString("115200"));
    QCOMPARE(saved.value("Parol/default").toString(), QString("21"));
    // Unquoted, "a, b" reads as a list of two; quoted, "x,y" reads as one text. Losing or adding
    // quotes on the way would swap the two, so both are checked.
    QCOMPARE(saved.value("Zeta/list").toStringList(), QStringList({"a", "b"}));
    QCOMPARE(saved.value("Zeta/word").toString(), QString("x,y"));
    // The .bak is for files that cannot be parsed; an ordinary save makes none.
    QVERIFY(!QFileInfo::exists(settingsFile_ + ".bak"));
}

void TestSettingsFiles::unparsableSettingsAreKeptAsBak_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The length is given because the text has a NUL in it: taken as a C string it would end
    // there, and the bytes meant to break the parser would not be in the row.
    QTest::newRow("NUL and 0xFF bytes") << QByteArray("[Parol]\ndefault=21\n\x00\xFF\xFE\n[Other]\nx=1\n", 34);
    QTest::newRow("section never closed") << QByteArray("[Port\nprt=COM5\n");
    // C0 and C1 occur in no valid UTF-8 text, so this row is broken in its value while its
    // sections and keys are in order.
    QTest::newRow("no UTF-8") << QByteArray("[Parol]\ndefault=\xC0\xC1\n");
}

void TestSettingsFiles::unparsableSettingsAreKeptAsBak()
{
    QFETCH(QByteArray, bytes);
    writeFile(settingsFile_, bytes);
    QFile::remove(settingsFile_ + ".bak");

    SeenBox atClose;
    {
        // One step for one box. The start says nothing about these files, so the step is still
        // free when the close brings up the message about the .bak.
        ModalScript script({acceptBox(atClose)});
        app::TForm1 form(noPorts());
        form.show();
        form.ComboBox1->setEditText("COM6");
        form.close();
        QTRY_VERIFY(script.done());
    }
    // The file as it was, kept beside; the settings written anew, and the
    // user told so, not that the format is wrong.
    QCOMPARE(readFile(settingsFile_ + ".bak").toHex(' '), bytes.toHex(' '));
    QSettings saved(settingsFile_, QSettings::IniFormat);
    // QSettings parses the sections of an INI file as they are needed, so the status is asked for
    // only after allKeys() has made it go through the whole file.
    saved.allKeys();
    QCOMPARE(saved.status(), QSettings::NoError);
    QCOMPARE(saved.value("Port/prt").toString(), QString("COM6"));
    QCOMPARE(saved.value("Skor/skt").toString(), QString("115200"));
    QCOMPARE(atClose.icon, QMessageBox::Warning);
    QCOMPARE(atClose.title, QString("Tarvelin"));
    QVERIFY2(atClose.text.contains(settingsFile_ + ".bak"), qPrintable(atClose.text));
    QVERIFY(!atClose.text.contains("неверный формат"));
    QFile::remove(settingsFile_ + ".bak");
}

void TestSettingsFiles::bakThatCannotBeMadeKeepsTheSettings_data()
{
    // "why" is the reason in the brackets of the message, so the rows check that the user learns
    // what stands in the way and not just that the save failed.
    QTest::addColumn<QString>("bak");  // what stands where the .bak would go
    QTest::addColumn<QString>("why");
    QTest::newRow("a folder named .bak") << "folder" << "не обычный файл, а папка";
    QTest::newRow("a FIFO named .bak") << "fifo" << "не обычный файл, а канал FIFO";
}

void TestSettingsFiles::bakThatCannotBeMadeKeepsTheSettings()
{
    // A file that cannot be parsed is rewritten only once its bytes are
    // safe in the .bak: where that fails, it stays as it was, and the user
    // is told the save failed, not that a .bak holds the file.
    QFETCH(QString, bak);
    QFETCH(QString, why);
    // Has the unclosed header of the earlier test and a comment besides: a text that exists
    // nowhere else if the file is rewritten without its copy.
    const QByteArray unparsable("[Port\nprt=COM5\n; the operator's own notes\n");
    writeFile(settingsFile_, unparsable);
    const QString backup = settingsFile_ + ".bak";
    // The folder gets another inside it, so it is not empty. Removing or replacing it to make room
    // for the .bak would lose "/old", which is looked for at the end.
    if (bak == "folder")
        QVERIFY(QDir().mkpath(backup + "/old"));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(backup).constData(), 0600), 0);

    SeenBox atClose;
    {
        ModalScript script({acceptBox(atClose)});
        // Opening a FIFO blocks until the other end is opened as well. The watchdog watches for
        // that, so a window that waits on the pipe fails the test instead of hanging it.
        const FifoWatchdog watchdog(backup);
        app::TForm1 form(noPorts());
        form.show();
        form.ComboBox1->setEditText("COM6");
        form.close();
        QTRY_VERIFY(script.done());
        QVERIFY(!watchdog.fired());
    }
    QCOMPARE(atClose.icon, QMessageBox::Critical);
    // The path named is that of the .bak and not of the settings, since that is what the user has
    // to move away.
    QCOMPARE(atClose.text, "Не удалось сохранить порт и скорость (" + why + "): " + backup + ".");
    QCOMPARE(readFile(settingsFile_), unparsable);
    // Still a folder or a FIFO as made above: the program neither removed it nor wrote an ordinary
    // file in its place.
    QCOMPARE(print::specialFileKind(backup), bak == "folder" ? QString("папка") : QString("канал FIFO"));
    QVERIFY(QFileInfo::exists(backup + (bak == "folder" ? "/old" : "")));
    // One of the two calls does the work, depending on the row: the first for the folder, the
    // second for the FIFO.
    QDir(backup).removeRecursively();
    QFile::remove(backup);
}

void TestSettingsFiles::utf16SettingsAreToldAndKeptAsBak_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Good settings in the wrong encoding: read correctly they would give COM4 and 9600, so the
    // COM1 and 115200 expected later show that no part of them was taken.
    const QString text = "[Port]\r\nprt=COM4\r\n\r\n[Skor]\r\nskt=9600\r\n";
    // As Windows Notepad saves "Unicode", and its other forms.
    QTest::newRow("UTF-16LE with mark")
        << QByteArray(QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom).encode(text));
    QTest::newRow("UTF-16BE with mark")
        << QByteArray(QStringEncoder(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom).encode(text));
    // Begins 5B 00 50 00 with no mark before it, so the encoding has to be told from the bytes of
    // the text itself.
    QTest::newRow("UTF-16LE without mark") << QByteArray(QStringEncoder(QStringConverter::Utf16LE).encode(text));
}

void TestSettingsFiles::utf16SettingsAreToldAndKeptAsBak()
{
    // Read as INI it has no keys at all: the start says so, the defaults
    // show, and the close keeps the file as .bak and writes a new one with
    // the port and speed only.
    QFETCH(QByteArray, bytes);
    writeFile(settingsFile_, bytes);
    const QString backup = settingsFile_ + ".bak";
    QFile::remove(backup);

    SeenBox atStart, atClose;
    bool started = false;
    {
        // Two steps, one for the box at the start and one for the box at the close. The flag is
        // needed because done() becomes true after both, while the defaults are to be looked at
        // between them.
        ModalScript script({[&](QWidget *w) {
                                acceptBox(atStart)(w);
                                started = true;
                            },
                            acceptBox(atClose)});
        app::TForm1 form(noPorts());
        form.show();
        QTRY_VERIFY(started);
        QCOMPARE(form.ComboBox1->currentText(), QString("COM1"));
        QCOMPARE(form.ComboBox2->currentText(), QString("115200"));
        form.ComboBox1->setEditText("COM6");
        form.close();
        QTRY_VERIFY(script.done());
    }
    QCOMPARE(atStart.icon, QMessageBox::Critical);
    QCOMPARE(atStart.text, "Не удалось прочитать настройки (неверный формат: UTF-16): " + settingsFile_ +
                               ".\nПорт и скорость взяты по умолчанию.");
    QCOMPARE(atClose.icon, QMessageBox::Warning);
    QVERIFY2(atClose.text.contains(backup), qPrintable(atClose.text));
    QCOMPARE(readFile(backup).toHex(' '), bytes.toHex(' '));
    QSettings saved(settingsFile_, QSettings::IniFormat);
    // The close also writes the size and page of the window, so the keys are narrowed to the two
    // sections this test is about.
    const QStringList keys = saved.allKeys().filter(QRegularExpression("^(Port|Skor)/"));
    QCOMPARE(keys, QStringList({"Port/prt", "Skor/skt"}));
    // [Window] is there from the close. [Samples] is not, as no sample file was opened or saved in
    // this run.
    QCOMPARE(saved.childGroups(), QStringList({"Port", "Skor", "Window"}));
    QCOMPARE(saved.status(), QSettings::NoError);
    QCOMPARE(saved.value("Port/prt").toString(), QString("COM6"));
    QFile::remove(backup);
}

void TestSettingsFiles::commentsAndLayoutAreKept_data()
{
    // The window saves port COM4 and the speed box as it was.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // The speed stands before the port and each has the user's comments near it. Only the digit
    // after COM may differ, which rules out sorting the sections or writing the file anew.
    QTest::newRow("comments, order and blank lines")
        << QByteArray("; Касса 3, зал 2\n[Skor]\nskt=9600\n\n[Port]\n; адаптер слева\nprt=COM3\n\n"
                      "[Parol]\n; спросить старшего\ndefault=21\n")
        << QByteArray("; Касса 3, зал 2\n[Skor]\nskt=9600\n\n[Port]\n; адаптер слева\nprt=COM4\n\n"
                      "[Parol]\n; спросить старшего\ndefault=21\n");
    QTest::newRow("CR LF line ends")
        << QByteArray("; Касса 3\r\n[Port]\r\nprt=COM3\r\n\r\n[Skor]\r\nskt=9600\r\n")
        << QByteArray("; Касса 3\r\n[Port]\r\nprt=COM4\r\n\r\n[Skor]\r\nskt=9600\r\n");
    // The new key goes after the section's last line with text and before the empty line, so that
    // it stays in [Port] and the gap before [Skor] is kept.
    QTest::newRow("key missing from its section")
        << QByteArray("[Port]\n; здесь был COM2\n\n[Skor]\nskt=9600\n")
        << QByteArray("[Port]\n; здесь был COM2\nprt=COM4\n\n[Skor]\nskt=9600\n");
    // The last line has no end, so one must be added before the new sections; otherwise "[Port]"
    // would run on from "21". The speed is 115200, the default, because the file has none.
    QTest::newRow("sections missing, no line end at the end")
        << QByteArray("; только пароль\n[Parol]\ndefault=21")
        << QByteArray("; только пароль\n[Parol]\ndefault=21\n\n[Port]\nprt=COM4\n\n[Skor]\nskt=115200\n");
    QTest::newRow("empty, as the first start leaves it")
        << QByteArray() << QByteArray("[Port]\nprt=COM4\n\n[Skor]\nskt=115200\n");
    QTest::newRow("CR LF, key missing")
        << QByteArray("[Port]\r\n\r\n[Skor]\r\nskt=9600\r\n")
        << QByteArray("[Port]\r\nprt=COM4\r\n\r\n[Skor]\r\nskt=9600\r\n");
    // A value goes on in the next line after a backslash: the whole of it
    // is replaced, and a key's name inside another value is no key.
    QTest::newRow("values continued on their next lines")
        << QByteArray("; note\n[Port]\nprt=COM\\\n3\nnote=see \\\nprt=COM9\n\n[Skor]\nskt=9600\n")
        << QByteArray("; note\n[Port]\nprt=COM4\nnote=see \\\nprt=COM9\n\n[Skor]\nskt=9600\n");
    // Where the edited lines would not read back as the values saved (here
    // a second, escaped [Port] whose prt would win), the file is written as
    // the INI reader writes it: right, though without the comment.
    QTest::newRow("an edit that would read back otherwise")
        << QByteArray("; note\n[Port]\nother=1\n\n[%50ort]\nprt=COM3\n")
        << QByteArray("[Port]\nother=1\nprt=COM4\n\n[Skor]\nskt=115200\n");
}

void TestSettingsFiles::commentsAndLayoutAreKept()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    writeFile(settingsFile_, before);
    {
        app::TForm1 form(noPorts());
        form.show();
        // Only the port is typed. The speed comes from the row's file, or is the default where the
        // file has none, which is why some rows end in 9600 and some in 115200.
        form.ComboBox1->setEditText("COM4");
        form.close();
    }
    // The close adds the window's own sections, which the rows leave out, so they are taken away
    // before the comparison. Both sides are turned into QString so that a failure prints the
    // Russian text.
    QCOMPARE(QString::fromUtf8(withoutTheDesk(readFile(settingsFile_))), QString::fromUtf8(after));
    QVERIFY(!QFileInfo::exists(settingsFile_ + ".bak"));
}

void TestSettingsFiles::theDeskIsKeptInPlainValues()
{
    // The [Window] section is already there with a key the program does not write. The section is
    // the program's own and is replaced whole, so old=1 goes, while the comment and [Mine] stay.
    writeFile(settingsFile_, "; mine\n[Port]\nprt=COM3\n\n[Window]\nold=1\n\n[Mine]\nkey=1\n");
    // The folder and file names have Cyrillic letters, and one has a comma and a space: the first
    // must be written as letters and not as escapes, and the second quoted, or it would be read as
    // a list.
    const frontend::DeskState desk{QRect(40, 30, 900, 640), true, 2, "/home/кассир/Образцы",
                                   {"/home/кассир/Образцы/чек, 2.txt", "/tmp/a.txt"}};
    // nullopt for the registrars means "leave that section alone", which is not the same as an
    // empty list of them.
    QVERIFY(frontend::writeConnection("COM4", "9600", std::nullopt, desk).ok);
    QCOMPARE(frontend::peekConnection("COM1", "115200").desk, desk);
    // Replaced where it stood, the user's lines around it kept, a new one
    // at the end; readable.
    QCOMPARE(QString::fromUtf8(readFile(settingsFile_)),
             QString("; mine\n[Port]\nprt=COM4\n\n[Window]\nheight=640\nmaximized=true\npage=2\nwidth=900\n"
                     "x=40\ny=30\n\n[Mine]\nkey=1\n\n[Skor]\nskt=9600\n\n[Samples]\nfolder=/home/кассир/Образцы\n"
                     "recent\\1\\path=\"/home/кассир/Образцы/чек, 2.txt\"\nrecent\\2\\path=/tmp/a.txt\n"
                     "recent\\size=2\n"));
    // Written without a desk (tarvelinctl never writes one), it stays.
    QVERIFY(frontend::writeConnection("COM5", "9600").ok);
    QCOMPARE(frontend::peekConnection("COM1", "115200").desk, desk);
}

void TestSettingsFiles::aDeskThatDoesNotReadIsTheFirstStarts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("recent");
    // A geometry that does not read gives the null QRect, and a page that does not read gives 0.
    // One bad number is enough to drop the whole rectangle: y, width and height are fine here.
    QTest::newRow("no number") << QByteArray("[Window]\nx=a\ny=1\nwidth=800\nheight=600\npage=two\n")
                               << QRect() << 0 << QStringList();
    // The numbers parse but make no window: a width of 0 drops the rectangle, and page -3 becomes
    // 0.
    QTest::newRow("no size") << QByteArray("[Window]\nx=1\ny=1\nwidth=0\nheight=600\npage=-3\n") << QRect()
                             << 0 << QStringList();
    // Without y there is no rectangle, but page=1 still counts: the two are judged apart.
    QTest::newRow("part missing") << QByteArray("[Window]\nx=1\nwidth=800\nheight=600\npage=1\n") << QRect()
                                  << 1 << QStringList();
    // More than the menu lists, one twice, one empty: five, each once.
    QTest::newRow("too many samples")
        << QByteArray("[Samples]\nrecent\\1\\path=/a\nrecent\\2\\path=/a\nrecent\\3\\path=\nrecent\\4\\path=/b\n"
                      "recent\\5\\path=/c\nrecent\\6\\path=/d\nrecent\\7\\path=/e\nrecent\\8\\path=/f\nrecent\\size=8\n")
        << QRect() << 0 << QStringList({"/a", "/b", "/c", "/d", "/e"});
}

void TestSettingsFiles::aDeskThatDoesNotReadIsTheFirstStarts()
{
    QFETCH(QByteArray, text);
    QFETCH(QRect, geometry);
    QFETCH(int, page);
    QFETCH(QStringList, recent);
    writeFile(settingsFile_, text);
    const frontend::StoredConnection read = frontend::peekConnection("COM1", "115200");
    // Values of the desk that do not read are passed over in silence; the problem text is for a
    // file that could not be read, and would bring up a box at the start.
    QCOMPARE(read.problem, QString());
    QCOMPARE(read.desk.geometry, geometry);
    QCOMPARE(read.desk.page, page);
    QCOMPARE(read.desk.recentSamples, recent);
}

void TestSettingsFiles::namedRegistrarsAreKeptBesideThePortAndSpeed_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // An older file: read as before (no registrars), its comment kept, the
    // section added at the end.
    QTest::newRow("older file") << QByteArray("; mine\n[Port]\nprt=COM3\n\n[Skor]\nskt=9600\n")
                                << QByteArray("; mine\n[Port]\nprt=COM4\n\n[Skor]\nskt=9600\n\n"
                                              "[Registrars]\n1\\name=Касса 2\n1\\port=COM3\n1\\speed=9600\n"
                                              "2\\name=Склад\n2\\port=rfc2217://10.0.0.5:3001\n2\\speed=115200\n"
                                              "size=2\n");
    // Their section replaced where it stood; what follows it stays.
    QTest::newRow("section replaced in place")
        << QByteArray("[Registrars]\n1\\name=Old\n1\\port=COM9\nsize=1\n\n[Port]\nprt=COM3\n\n[Mine]\nkey=1\n")
        << QByteArray("[Registrars]\n1\\name=Касса 2\n1\\port=COM3\n1\\speed=9600\n"
                      "2\\name=Склад\n2\\port=rfc2217://10.0.0.5:3001\n2\\speed=115200\nsize=2\n\n"
                      "[Port]\nprt=COM4\n\n[Mine]\nkey=1\n\n[Skor]\nskt=9600\n");
}

void TestSettingsFiles::namedRegistrarsAreKeptBesideThePortAndSpeed()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    writeFile(settingsFile_, before);
    // The fourth field is the password, empty for both here; the next test is about files that
    // have one.
    const QList<frontend::NamedRegistrar> named{{"Касса 2", "COM3", "9600", {}},
                                               {"Склад", "rfc2217://10.0.0.5:3001", "115200", {}}};
    QVERIFY(frontend::writeConnection("COM4", "9600", named).ok);
    QCOMPARE(QString::fromUtf8(readFile(settingsFile_)), QString::fromUtf8(after));
    const frontend::StoredConnection read = frontend::peekConnection("COM1", "115200");
    QCOMPARE(read.port, QString("COM4"));
    QCOMPARE(read.registrars, named);
    // Stored as "Касса 2" and asked for as "касса 2": the search by name takes no account of case,
    // in Cyrillic letters too.
    QVERIFY(frontend::registrarNamed(read.registrars, "касса 2"));
    // Written without them, the section stays as it is.
    QVERIFY(frontend::writeConnection("COM5", "9600").ok);
    QCOMPARE(frontend::peekConnection("COM1", "115200").registrars, named);
}

// The file is made readable to everyone, then saved twice: first with a registrar that has no
// password, then with one that has. Only the second save may take the rights of group and others
// away.
void TestSettingsFiles::aPasswordMakesTheSettingsTheUsersAlone()
{
    writeFile(settingsFile_, "[Port]\nprt=COM3\n");
    // Set with chmod because the mode a new file gets depends on the umask of whoever runs the
    // tests.
    QVERIFY(::chmod(QFile::encodeName(settingsFile_).constData(), 0644) == 0);
    // No password in it: the file keeps the mode the user gave it.
    QVERIFY(frontend::writeConnection("COM3", "9600", QList<frontend::NamedRegistrar>{{"A", "COM3", "9600", {}}}).ok);
    QCOMPARE(QFileInfo(settingsFile_).permissions() & (QFile::ReadOther | QFile::ReadGroup),
             QFile::ReadOther | QFile::ReadGroup);
    QVERIFY(frontend::writeConnection("COM3", "9600", QList<frontend::NamedRegistrar>{{"A", "COM3", "9600", "2A"}}).ok);
    struct stat s {};
    QCOMPARE(::stat(QFile::encodeName(settingsFile_).constData(), &s), 0);
    // The whole mode is compared, so the owner's right to read and write must be left as well. The
    // cast gives both sides the one type QCOMPARE asks for.
    QCOMPARE(s.st_mode & 0777, mode_t(0600));
    // value(0) gives an empty registrar when the list is empty, so a lost entry fails the
    // comparison instead of stopping the program as at(0) could.
    QCOMPARE(frontend::peekConnection("COM1", "115200").registrars.value(0).password, QString("2A"));
}

void TestSettingsFiles::settingsThatAreNoFileAreNeitherWaitedForNorReplaced_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    // Opened with a plain open(), a FIFO held the window at its start.
    QTest::newRow("FIFO") << "fifo" << "не обычный файл, а канал FIFO";
    // Read to its end at close, it ran out of memory.
    QTest::newRow("link to /dev/zero") << "zero" << "не обычный файл, а устройство";
    QTest::newRow("larger than any settings") << "huge"
                                              << QString("файл больше %1 КБ").arg(frontend::settingsFileLimit / 1024);
}

void TestSettingsFiles::settingsThatAreNoFileAreNeitherWaitedForNorReplaced()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    const QByteArray name = QFile::encodeName(settingsFile_);
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (kind == "zero") {
        QVERIFY(QFile::link("/dev/zero", settingsFile_));
    } else {
        QFile huge(settingsFile_);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // 2 << 30 is 2147483648, one more than a 32-bit int can hold, hence the qint64. resize
        // sets the length without writing any data.
        QVERIFY(huge.resize(qint64(2) << 30));  // sparse: no disk taken
    }
    struct stat before {};
    // lstat and not stat, so that for the link it is the link itself that is looked at and not the
    // device behind it.
    QCOMPARE(::lstat(name.constData(), &before), 0);

    SeenBox seen;
    int boxes = 0;
    {
        const FifoWatchdog watchdog(settingsFile_);
        // The one box comes at the start. The count shows that the close, which has a changed port
        // to save, does not bring up a second.
        ModalScript script({[&](QWidget *w) {
            ++boxes;
            acceptBox(seen)(w);
        }});
        app::TForm1 form(noPorts());
        form.show();
        QTRY_VERIFY(script.done());
        QCOMPARE(form.ComboBox1->currentText(), QString("COM1"));
        // 30 is what the box shows when no password is read from the settings; a file with
        // default=21 shows 21 there.
        QCOMPARE(form.Edit33->text(), QString("30"));
        form.ComboBox1->setEditText("COM6");
        form.close();  // nothing written: no second box
        QVERIFY2(!watchdog.fired(), "the settings file was waited for");
    }
    QCOMPARE(boxes, 1);
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.text, "Не удалось прочитать настройки (" + why + "): " + settingsFile_ +
                            ".\nПорт и скорость взяты по умолчанию.");
    struct stat after {};
    QCOMPARE(::lstat(name.constData(), &after), 0);
    // Writing a new file and renaming it over the old would keep the name but change the inode
    // number, so this comparison catches a replacement that the path alone would not show.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_size, before.st_size);
    // The file was not taken for one that cannot be parsed: copying /dev/zero or 2 GiB into a .bak
    // would have no end or fill the disk.
    QVERIFY(!QFileInfo::exists(settingsFile_ + ".bak"));
}

void TestSettingsFiles::fullDiskKeepsTheSettings_data()
{
    // "free" is the number of bytes left on the disk once the settings are on it, and "port" the
    // name typed in the run that fails to save.
    QTest::addColumn<qint64>("free");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("port");
    const QByteArray settings("[Parol]\ndefault=21\n\n[Port]\nprt=COM3\n\n[Skor]\nskt=9600\n");
    QTest::newRow("no page free") << qint64(0) << settings << "COM8";
    // Room for a lock file but not for the new settings: the case that
    // emptied the file and reported success.
    QTest::newRow("one page free") << SmallFileSystem::page << settings << "COM8";
    // Room for the copy the merge works on, but not for all of its steps:
    // without the check of what was written, an empty file took the
    // settings' place, and the user was told nothing.
    const QByteArray notes = "\n[Notes]\ntext=";
    // The filler makes the file 4060 bytes long: 53 of settings, 14 of the [Notes] header and its
    // key, 3992 of "x" and the line end. That is 36 short of 4096, so a little more text takes it
    // over the boundary.
    const QByteArray nearPage = settings + notes + QByteArray(4060 - settings.size() - notes.size() - 1, 'x') + '\n';
    QTest::newRow("two pages free, a file near a page boundary") << 2 * SmallFileSystem::page << nearPage << "COM6";
}

void TestSettingsFiles::fullDiskKeepsTheSettings()
{
    QFETCH(qint64, free);
    QFETCH(QByteArray, before);
    QFETCH(QString, port);
    TARVELIN_WITH_OWN_MOUNTS();
    SmallFileSystem disk;
    QVERIFY2(disk.mounted(), qPrintable(disk.why()));
    // Sends the user's INI files to the small disk. settingsLocation() must be asked again after
    // this, as the path in settingsFile_ points to the other folder.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, disk.path());
    const QString file = frontend::settingsLocation();
    QCOMPARE(file, disk.filePath("Tarvelin.ini"));
    // Written before the disk is filled, since afterwards there might be no room for it.
    writeFile(file, before);
    QVERIFY(disk.fill(free));

    SeenBox error;
    {
        ModalScript script({acceptBox(error)});
        app::TForm1 form(noPorts());
        form.show();
        // The window reads the file on the full disk without trouble: only the save is to fail,
        // and these two checks keep a failed read from being mistaken for it.
        QCOMPARE(form.ComboBox1->currentText(), QString("COM3"));
        QCOMPARE(form.ComboBox2->currentText(), QString("9600"));
        form.ComboBox1->setEditText(port);
        form.close();
        QTRY_VERIFY(script.done());
    }
    QCOMPARE(error.icon, QMessageBox::Critical);
    QCOMPARE(error.text, "Не удалось сохранить порт и скорость (нет места на диске): " + file + ".");
    // The old bytes, to the last one: a save that failed halfway must not have cut the file short.
    QCOMPARE(readFile(file), before);
    // No lock, copy or half-written file may be left beside the settings, where it would go on
    // taking up the space that is short.
    QCOMPARE(disk.entries(), QStringList{"Tarvelin.ini"});

    // With room again the next close saves, the password kept.
    disk.makeRoom();
    {
        app::TForm1 form(noPorts());
        form.show();
        form.ComboBox1->setEditText("COM8");
        form.close();
    }
    QSettings saved(file, QSettings::IniFormat);
    QCOMPARE(saved.value("Port/prt").toString(), QString("COM8"));
    // This value was in the file before the failed save and was never typed in the window, so it
    // shows that the later save worked from the full old file.
    QCOMPARE(saved.value("Parol/default").toString(), QString("21"));
}

void TestSettingsFiles::settingsUnsavedAtASignalAreToldOnStderr()
{
    // A close from outside (SIGTERM, SIGHUP), offscreen or with nobody at
    // the screen: a box would hold the end for ever.
    TARVELIN_WITH_OWN_MOUNTS();
    SmallFileSystem disk;
    QVERIFY2(disk.mounted(), qPrintable(disk.why()));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, disk.path());
    const QString file = frontend::settingsLocation();
    writeFile(file, "[Port]\nprt=COM3\n");
    QVERIFY(disk.fill(0));
    // Handlers belong to the process and not to the window, so they are put back for the tests
    // that follow. The guard is declared before the window and so runs after it is destroyed, when
    // the handlers have no window left to close.
    const auto defaultHandlers = qScopeGuard([] {
        for (const int s : {SIGTERM, SIGHUP, SIGINT})
            std::signal(s, SIG_DFL);
    });

    StderrCapture err;
    // There is no script to answer a box here, so one that came up would hold the test; this notes
    // it in "seen", which must stay empty.
    UnexpectedModals boxes;
    app::TForm1 form(noPorts());
    form.show();
    // Called before the port is changed and the signal raised: with the default action in force
    // SIGHUP would end the test program.
    app::closeOnTerminationSignals(form);
    form.ComboBox1->setEditText("COM8");
    QCOMPARE(::raise(SIGHUP), 0);
    // raise() returns before the window is closed. The closing is left to the event loop, which
    // QTRY_VERIFY keeps turning.
    QTRY_VERIFY(!form.isVisible());

    QCOMPARE(boxes.seen, QStringList());
    // The same sentence as in the box of the test before, with the program's name in front and a
    // line end after it.
    QCOMPARE(err.text(), "tarvelin: Не удалось сохранить порт и скорость (нет места на диске): " + file + ".\n");
    QCOMPARE(readFile(file), QByteArray("[Port]\nprt=COM3\n"));
}

void TestSettingsFiles::settingsAtTheSizeLimitAreRead_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("problem");
    // The limit itself is still allowed, and one byte more is refused. An empty text in the second
    // column stands for "read without a problem".
    QTest::newRow("exactly the limit") << frontend::settingsFileLimit << "";
    QTest::newRow("one byte over") << frontend::settingsFileLimit + 1
                                   << QString("файл больше %1 КБ").arg(frontend::settingsFileLimit / 1024);
}

void TestSettingsFiles::settingsAtTheSizeLimitAreRead()
{
    QFETCH(qint64, size);
    QFETCH(QString, problem);
    // The port, then a comment that fills the file up to the size.
    QByteArray bytes = "[Port]\nprt=COM7\n;";
    // The start is 17 bytes long, so size - 18 times "x" and a line end make up the size exactly.
    // The ";" makes the filler a comment, which leaves the port the one value in the file.
    bytes += QByteArray(size - bytes.size() - 1, 'x') + "\n";
    QCOMPARE(qint64(bytes.size()), size);
    writeFile(settingsFile_, bytes);

    const frontend::StoredConnection read = frontend::peekConnection("COM1", "115200");
    // For the row without a problem this check passes whatever the text is, since every string
    // contains the empty one; the comparison of isEmpty() after it decides there.
    QVERIFY2(read.problem.contains(problem), qPrintable(read.problem));
    QCOMPARE(read.problem.isEmpty(), problem.isEmpty());
    QCOMPARE(read.port, problem.isEmpty() ? QString("COM7") : QString("COM1"));
}

// The calls to OpenDialog1() and SaveDialog1() make the dialogs, so their settings can be looked
// at without the window or a dialog being shown.
void TestSettingsFiles::dialogsAsDesigned()
{
    app::TForm1 form(noPorts());
    for (QFileDialog *dialog : {form.OpenDialog1(), form.SaveDialog1()}) {
        QCOMPARE(shownFilters(dialog), QStringList({"Текстовый (*.txt)", "Любой файл (*.*)"}));
        QCOMPARE(dialog->findChild<QComboBox *>("fileTypeCombo")->currentText(), QString("Текстовый (*.txt)"));
        // No "*.txt" in the name box, where it would read as a name.
        QCOMPARE(dialog->findChild<QLineEdit *>("fileNameEdit")->text(), QString());
    }
    // A name typed without an extension is saved with ".txt", which the
    // dialog's filter shows.
    QCOMPARE(form.OpenDialog1()->defaultSuffix(), QString());
    QCOMPARE(form.SaveDialog1()->defaultSuffix(), QString("txt"));
    QCOMPARE(form.OpenDialog1()->acceptMode(), QFileDialog::AcceptOpen);
    // AnyFile lets the name of a file that does not exist through. The dialog would refuse it with
    // ExistingFile, and the program's own message, checked in openingMissingFileKeepsMemo, would
    // not be reached.
    QCOMPARE(form.OpenDialog1()->fileMode(), QFileDialog::AnyFile);
    QCOMPARE(form.SaveDialog1()->acceptMode(), QFileDialog::AcceptSave);
    // The program asks about replacing a file itself (the tests below press its "Replace" button);
    // without this option the dialog would ask first and the user would have to answer twice.
    QVERIFY(form.SaveDialog1()->testOption(QFileDialog::DontConfirmOverwrite));
}

void TestSettingsFiles::dialogsAreMadeOnFirstUseAndKept()
{
    // A dialog reads the folder it shows as it is made: not at start.
    app::TForm1 form(noPorts());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.findChildren<QFileDialog *>().isEmpty());

    // The user picks the second filter, then cancels.
    ModalScript first({[](QWidget *w) {
        auto *filters = w->findChild<QComboBox *>("fileTypeCombo");
        QVERIFY(filters);
        filters->setCurrentIndex(1);
        // setCurrentIndex from code does not send activated(), which is the signal the dialog
        // applies a filter on, so it is sent by hand as a user's pick would.
        emit filters->activated(1);
        qobject_cast<QDialog *>(w)->reject();
    }});
    form.N2->trigger();
    QTRY_VERIFY(first.done());
    QCOMPARE(form.findChildren<QFileDialog *>().size(), 1);
    // Asked for after the count, because the call would itself have made the dialog had the menu
    // not done so.
    QFileDialog *open = form.OpenDialog1();
    QCOMPARE(open->objectName(), QString("OpenDialog1"));

    // The same dialog comes again, on the filter it was left at.
    QString filter;
    QFileDialog *shown = nullptr;
    ModalScript second({[&](QWidget *w) {
        shown = qobject_cast<QFileDialog *>(w);
        filter = w->findChild<QComboBox *>("fileTypeCombo")->currentText();
        qobject_cast<QDialog *>(w)->reject();
    }});
    form.N2->trigger();
    QTRY_VERIFY(second.done());
    // The same object and not just an equal one: a dialog made anew would be back on its first
    // filter.
    QCOMPARE(shown, open);
    QCOMPARE(filter, QString("Любой файл (*.*)"));
    QCOMPARE(form.findChildren<QFileDialog *>().size(), 1);  // the save dialog not yet
}

// The sample goes out to a file through one menu action and comes back through the other, so the
// conversion of letters and line ends is checked in both directions.
void TestSettingsFiles::saveThenOpenThroughTheMenu()
{
    const QString path = files_.filePath("чек.txt");
    app::TForm1 form(noPorts());
    form.show();

    SeenBox confirmation;
    ModalScript save({chooseFile(path), acceptBox(confirmation)});
    form.N3->trigger();
    QTRY_VERIFY(save.done());
    QCOMPARE(confirmation.text, QString("Файл «чек.txt» сохранен."));
    QCOMPARE(confirmation.title, QString("Сообщение"));
    QCOMPARE(confirmation.icon, QMessageBox::NoIcon);
    const QByteArray bytes = readFile(path);
    // The text box holds bare '\n', while the file is to have CR LF. The sample has 21 such lines,
    // each ended.
    QCOMPARE(bytes.count("\r\n"), 21);
    // One byte to a letter, as in Windows-1251; in UTF-8 the eight letters of the word would take
    // sixteen bytes.
    QVERIFY(bytes.contains("\xD2\xE5\xF0\xEC\xE8\xED\xE0\xEB 1252\r\n"));  // "Терминал 1252"

    // Changes the text so that the comparison after opening can only hold if the file was really
    // read.
    form.Memo2->setPlainText("edited");
    ModalScript open({chooseFile(path)});
    form.N2->trigger();
    QTRY_VERIFY(open.done());
    QTRY_COMPARE(form.Memo2->toPlainText(), print::defaultSample());

    // "Сохранить как…" offers the sample's own name.
    QString offered;
    SeenBox again;
    // No step for a "Replace" question, though the file exists: the sample is being written back
    // to the file it was opened from. An unasked-for question would take the step meant for the
    // confirmation.
    ModalScript saveAgain({chooseFile(path, &offered), acceptBox(again)});
    form.SaveAsAction->trigger();
    QTRY_VERIFY(saveAgain.done());
    QCOMPARE(QFileInfo(offered).fileName(), QString("чек.txt"));
    QCOMPARE(again.text, QString("Файл «чек.txt» сохранен."));
}

// The dialog accepts the name, the opening fails, and the text in the box must not have been
// cleared by then.
void TestSettingsFiles::openingMissingFileKeepsMemo()
{
    const QString path = files_.filePath("none.txt");
    app::TForm1 form(noPorts());
    form.show();
    form.Memo2->setPlainText("kept");

    SeenBox error;
    ModalScript open({chooseFile(path), acceptBox(error)});
    form.N2->trigger();
    QTRY_VERIFY(open.done());
    QCOMPARE(error.text, "Cannot open file " + path);
    QCOMPARE(error.title, QString("Tarvelin"));
    QCOMPARE(error.icon, QMessageBox::Critical);
    QCOMPARE(form.Memo2->toPlainText(), QString("kept"));
}

void TestSettingsFiles::cancellingChangesNothing()
{
    const QStringList before = QDir(files_.path()).entryList(QDir::Files);
    app::TForm1 form(noPorts());
    form.show();
    // The same step serves both dialogs: the first rejects the one for opening, the second the one
    // for saving.
    const auto reject = [](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); };
    ModalScript script({reject, reject});
    form.N2->trigger();
    form.N3->trigger();
    QTRY_VERIFY(script.done());
    QCOMPARE(form.Memo2->toPlainText(), print::defaultSample());
    QCOMPARE(QDir(files_.path()).entryList(QDir::Files), before);
}

void TestSettingsFiles::anyFileListsEveryFile()
{
    QTemporaryDir folder;
    for (const char *name : {"README", "Makefile", "a.txt", "b.dat", "c.tar.gz"})
        writeFile(folder.filePath(name), "x");
    app::TForm1 form(noPorts());
    for (QFileDialog *dialog : {form.OpenDialog1(), form.SaveDialog1()}) {
        dialog->setDirectory(folder.path());
        dialog->show();
        // Waited for, because the dialog's model reads the folder in the background and may have
        // no rows yet just after show().
        QTRY_COMPARE(listed(dialog), QStringList{"a.txt"});

        // The user types a name, then picks the second filter from the list.
        QLineEdit *name = dialog->findChild<QLineEdit *>("fileNameEdit");
        name->setText("чек.txt");
        auto *filters = dialog->findChild<QComboBox *>("fileTypeCombo");
        filters->setFocus();
        // A key press makes the combo box send activated() on its own, as for a user, so the
        // signal need not be sent by hand here.
        QTest::keyClick(filters, Qt::Key_Down);
        QCOMPARE(filters->currentText(), QString("Любой файл (*.*)"));
        QTRY_COMPARE(listed(dialog), QStringList({"Makefile", "README", "a.txt", "b.dat", "c.tar.gz"}));
        // The name stays as typed ("*.*" made it "чек.*" in the save dialog).
        QCOMPARE(name->text(), QString("чек.txt"));
        dialog->hide();
    }
}

void TestSettingsFiles::fullDiskSaveShowsTheError()
{
    TARVELIN_WITH_OWN_MOUNTS();
    SmallFileSystem disk;
    QVERIFY2(disk.mounted(), qPrintable(disk.why()));
    const QString path = disk.filePath("sample.txt");
    // Put there before the disk is filled: the save is then one over an existing file, and what is
    // at stake is its old contents.
    writeFile(path, "OLD\r\n");
    QVERIFY(disk.fill());

    app::TForm1 form(noPorts());
    form.show();
    form.Memo2->setPlainText("Чек\nитог");
    SeenBox box;
    // Three windows in turn: the file dialog, the question about the existing file, and the error.
    // The user agreed to the replacement, and still the old file must stay when the new one cannot
    // be written.
    ModalScript save({chooseFile(path), clickButton("Replace"), acceptBox(box)});
    form.N3->trigger();
    QTRY_VERIFY(save.done());
    QCOMPARE(box.text, "Файл " + path + " не сохранён: на диске нет места.");
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(readFile(path), QByteArray("OLD\r\n"));
}

void TestSettingsFiles::openingAPipeDoesNotFreezeTheWindow()
{
    const QString path = files_.filePath("канал.txt");
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    app::TForm1 form(noPorts());
    form.show();
    form.Memo2->setPlainText("kept");

    SeenBox error;
    {
        // The watchdog is declared before the script and covers the whole of the opening.
        const FifoWatchdog watchdog(path);  // a writer for a window that waits for one
        ModalScript open({chooseFile(path), acceptBox(error)});
        form.N2->trigger();
        QTRY_VERIFY(open.done());
        QVERIFY2(!watchdog.fired(), "the window waited for the pipe's writer");
    }
    QCOMPARE(error.icon, QMessageBox::Critical);
    QCOMPARE(error.text, "Cannot open file " + path + "\nФайл не открыт: не обычный файл, а канал FIFO.");
    QCOMPARE(form.Memo2->toPlainText(), QString("kept"));
    // The next test makes a FIFO of the same name in the same folder, and mkfifo fails where the
    // name is taken.
    QFile::remove(path);
}

void TestSettingsFiles::savingOverAPipeIsRefused()
{
    const QString path = files_.filePath("канал.txt");
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    app::TForm1 form(noPorts());
    form.show();

    SeenBox error;
    // The error comes right after the file dialog, with no "Replace" in between: the program does
    // not offer to replace what it will refuse to.
    ModalScript save({chooseFile(path), acceptBox(error)});
    form.N3->trigger();
    QTRY_VERIFY(save.done());
    QCOMPARE(error.icon, QMessageBox::Critical);
    QCOMPARE(error.text, "Cannot create file " + path + "\nФайл не заменён: не обычный файл, а канал FIFO.");
    // Still a FIFO: a save that writes a new file and renames it into place would have left an
    // ordinary file here without any error.
    QCOMPARE(print::specialFileKind(path), QString("канал FIFO"));
    QFile::remove(path);
}

void TestSettingsFiles::savingOverALinkedFileTellsOfItsOtherNames()
{
    const QString path = files_.filePath("чек.txt");
    const QString other = files_.filePath("чек-копия.txt");
    // An earlier test leaves a "чек.txt" in this folder, and link() fails if the second name
    // already exists, so both are cleared first.
    QFile::remove(path);
    QFile::remove(other);
    writeFile(path, "OLD\r\n");
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    app::TForm1 form(noPorts());
    form.show();

    QString text, informative;
    // Starts as an icon the box is not expected to have, so that the NoIcon below must have been
    // read from the box.
    QMessageBox::Icon icon = QMessageBox::Warning;
    ModalScript save({chooseFile(path), clickButton("Replace"), [&](QWidget *w) {
                          auto *box = qobject_cast<QMessageBox *>(w);
                          QVERIFY(box);
                          text = box->text();
                          informative = box->informativeText();
                          icon = box->icon();
                          box->accept();
                      }});
    form.N3->trigger();
    QTRY_VERIFY(save.done());
    QCOMPARE(text, QString("Файл «чек.txt» сохранен."));
    QCOMPARE(icon, QMessageBox::NoIcon);
    // The number counts the other names and not all of them: the file has two links, "чек.txt" and
    // "чек-копия.txt", and the message says 1.
    QCOMPARE(informative, QString("У файла были и другие имена (жёсткие ссылки: 1): под ними остался "
                                  "прежний текст, образец записан в новый файл."));
    // The save put a new file under the chosen name. The second name still leads to the old one,
    // which is what the message tells the user.
    QCOMPARE(readFile(other), QByteArray("OLD\r\n"));
    QCOMPARE(readFile(path).count("\r\n"), 21);
    QFile::remove(path);
    QFile::remove(other);
}

void TestSettingsFiles::runWritesNoFileButTheSettings()
{
    // A configuration folder as on a first run, then a run that opens and
    // saves a sample through both dialogs.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The whole folder goes and not just the settings, so that the listing at the end shows what
    // this run made and nothing from the tests before.
    QDir(config).removeRecursively();
    QVERIFY(QDir().mkpath(config));
    // In the other temporary folder, so that the sample the user asked for is not counted among
    // the files in the configuration folder.
    const QString path = files_.filePath("run.txt");
    {
        app::TForm1 form(noPorts());
        form.show();
        SeenBox saved;
        ModalScript save({chooseFile(path), acceptBox(saved)});
        form.N3->trigger();
        QTRY_VERIFY(save.done());
        ModalScript open({chooseFile(path)});
        form.N2->trigger();
        QTRY_VERIFY(open.done());
        form.close();
    }
    // Hidden entries and folders are in the list as well, so a cache, a lock or a folder of the
    // toolkit's own would make the comparison fail.
    QCOMPARE(QDir(config).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"Tarvelin.ini"});
}

// Makes the QApplication that the windows need and runs the slots. The class with its Q_OBJECT is
// declared in a .cpp, so the code moc makes for it has to be included after it, or the program
// would not link.
QTEST_MAIN(TestSettingsFiles)
#include "test_settings_files.moc"
