// The window's saved settings and its receipt sample files, offscreen, with
// the settings in a folder of the test's own.

#include "frontend/saved_settings.h"
#include "app/tform1.h"
#include "print/default_sample.h"
#include "tests/support/fake_port.h"
#include "tests/support/modal_script.h"
#include "tests/support/small_file_system.h"

#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>

namespace {

DeviceThread::PortFactory noPorts()
{
    return [] { return std::make_unique<FakePort>(); };
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The filters of a file dialog as the user sees them in its list.
QStringList shownFilters(QFileDialog *dialog)
{
    QStringList texts;
    if (auto *box = dialog->findChild<QComboBox *>("fileTypeCombo"))
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
    return texts;
}

// The names a file dialog lists in the folder it shows.
QStringList listed(QFileDialog *dialog)
{
    QStringList names;
    auto *view = dialog->findChild<QListView *>("listView");
    if (!view)
        return names;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
        names << view->model()->index(row, 0, view->rootIndex()).data().toString();
    names.sort();
    return names;
}

}  // namespace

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
    void fullDiskKeepsTheSettings_data();
    void fullDiskKeepsTheSettings();

    void dialogsAsDesigned();
    void dialogsAreMadeOnFirstUseAndKept();
    void saveThenOpenThroughTheMenu();
    void openingMissingFileKeepsMemo();
    void cancellingChangesNothing();
    void anyFileListsEveryFile();
    void fullDiskSaveShowsTheError();
    void runWritesNoFileButTheSettings();

private:
    QString settingsFile_;
    QTemporaryDir files_;
};

void TestSettingsFiles::initTestCase()
{
    QApplication::setApplicationName("Tarvelin");
    QVERIFY(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"));
    settingsFile_ = settingsLocation();
    QVERIFY(settingsFile_.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    QVERIFY(settingsFile_.endsWith("/Tarvelin.ini"));
}

void TestSettingsFiles::init()
{
    QFile::remove(settingsFile_);
    QDir(settingsFile_).removeRecursively();
}

void TestSettingsFiles::cleanup()
{
    init();
}

void TestSettingsFiles::firstStartKeepsDefaultsAndCreatesEmptySettings()
{
    {
        TForm1 form(noPorts());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.ComboBox1->currentText(), QString("COM1"));
        QCOMPARE(form.ComboBox2->currentText(), QString("115200"));
        QCOMPARE(form.StatusPanel0->text(), QString());
        QVERIFY(QFileInfo::exists(settingsFile_));
        QCOMPARE(QFileInfo(settingsFile_).size(), 0);
        form.close();
    }
    QSettings saved(settingsFile_, QSettings::IniFormat);
    QCOMPARE(saved.value("Port/prt").toString(), QString("COM1"));
    QCOMPARE(saved.value("Skor/skt").toString(), QString("115200"));
}

void TestSettingsFiles::peekingLeavesTheSettingsAsTheyAre()
{
    // A program that only reads the settings makes no file where none is.
    const QDir config(qEnvironmentVariable("XDG_CONFIG_HOME"));
    const QStringList before = config.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    StoredConnection peeked = peekConnection("COM1", "115200");
    QCOMPARE(peeked.port, QString("COM1"));
    QCOMPARE(peeked.speed, QString("115200"));
    QCOMPARE(peeked.problem, QString());
    QVERIFY(!QFileInfo::exists(settingsFile_));
    QCOMPARE(config.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);

    // Nor does it touch one that is there.
    const QByteArray saved = "[Port]\nprt=ttyUSB0\n\n[Skor]\nskt=9600\n\n[Own]\nkey=1\n";
    writeFile(settingsFile_, saved);
    peeked = peekConnection("COM1", "115200");
    QCOMPARE(peeked.port, QString("ttyUSB0"));
    QCOMPARE(peeked.speed, QString("9600"));
    QCOMPARE(readFile(settingsFile_), saved);
}

void TestSettingsFiles::typedTextsRoundTrip()
{
    {
        QSettings stored(settingsFile_, QSettings::IniFormat);
        stored.setValue("Port/prt", "COM7");
        stored.setValue("Skor/skt", "abc");  // typed by the user once
    }
    TForm1 form(noPorts());
    form.show();
    QCOMPARE(form.ComboBox1->currentText(), QString("COM7"));
    QCOMPARE(form.ComboBox1->currentIndex(), 6);  // a choice from the list
    QCOMPARE(form.ComboBox2->currentText(), QString("abc"));
    // Putting the texts in is no change of the user's.
    QCOMPARE(form.StatusPanel0->text(), QString());

    form.ComboBox1->setEditText("/dev/ttyUSB0");
    form.ComboBox2->setEditText("");
    form.close();

    QSettings saved(settingsFile_, QSettings::IniFormat);
    QCOMPARE(saved.value("Port/prt").toString(), QString("/dev/ttyUSB0"));
    QCOMPARE(saved.value("Skor/skt", "missing").toString(), QString(""));
}

void TestSettingsFiles::searchResultIsSavedAtClose()
{
    TForm1 form(noPorts());
    form.show();
    form.Button12Click();
    QTRY_VERIFY(!form.operationRunning());
    form.close();
    QSettings saved(settingsFile_, QSettings::IniFormat);
    QCOMPARE(saved.value("Port/prt").toString(), QString("COM9"));
    QCOMPARE(saved.value("Skor/skt").toString(), QString("115200"));
}

void TestSettingsFiles::networkPortNameIsKeptAsTyped()
{
    const QString network = "rfc2217://[fe80::1%eth0]:2217";
    {
        TForm1 form(noPorts());
        form.show();
        form.ComboBox1->setEditText(network);
        form.close();
    }
    QSettings saved(settingsFile_, QSettings::IniFormat);
    QCOMPARE(saved.value("Port/prt").toString(), network);

    TForm1 again(noPorts());
    again.show();
    QCOMPARE(again.ComboBox1->currentText(), network);
}

void TestSettingsFiles::unreadableSettingsAreReportedOnce()
{
    QVERIFY(QDir().mkpath(settingsFile_));  // a folder where the file should be
    SeenBox seen;
    int boxes = 0;
    {
        ModalScript script({[&](QWidget *w) {
            ++boxes;
            acceptBox(seen)(w);
        }});
        TForm1 form(noPorts());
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

void TestSettingsFiles::keysTheProgramDoesNotOwnAreKept()
{
    writeFile(settingsFile_, "[Parol]\ndefault=21\n\n[Port]\nprt=COM2\n\n[Zeta]\nlist=a, b\nword=\"x,y\"\n");
    {
        TForm1 form(noPorts());
        form.show();
        QCOMPARE(form.Edit33->text(), QString("21"));
        form.ComboBox1->setEditText("COM4");
        form.close();
    }
    QSettings saved(settingsFile_, QSettings::IniFormat);
    QCOMPARE(saved.value("Port/prt").toString(), QString("COM4"));
    QCOMPARE(saved.value("Skor/skt").toString(), QString("115200"));
    QCOMPARE(saved.value("Parol/default").toString(), QString("21"));
    QCOMPARE(saved.value("Zeta/list").toStringList(), QStringList({"a", "b"}));
    QCOMPARE(saved.value("Zeta/word").toString(), QString("x,y"));
    QVERIFY(!QFileInfo::exists(settingsFile_ + ".bak"));
}

void TestSettingsFiles::unparsableSettingsAreKeptAsBak_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("NUL and 0xFF bytes") << QByteArray("[Parol]\ndefault=21\n\x00\xFF\xFE\n[Other]\nx=1\n", 34);
    QTest::newRow("section never closed") << QByteArray("[Port\nprt=COM5\n");
    QTest::newRow("no UTF-8") << QByteArray("[Parol]\ndefault=\xC0\xC1\n");
}

void TestSettingsFiles::unparsableSettingsAreKeptAsBak()
{
    QFETCH(QByteArray, bytes);
    writeFile(settingsFile_, bytes);
    QFile::remove(settingsFile_ + ".bak");

    SeenBox atClose;
    {
        ModalScript script({acceptBox(atClose)});
        TForm1 form(noPorts());
        form.show();
        form.ComboBox1->setEditText("COM6");
        form.close();
        QTRY_VERIFY(script.done());
    }
    // The file as it was, kept beside; the settings written anew, and the
    // user told so, not that the format is wrong.
    QCOMPARE(readFile(settingsFile_ + ".bak").toHex(' '), bytes.toHex(' '));
    QSettings saved(settingsFile_, QSettings::IniFormat);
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

void TestSettingsFiles::fullDiskKeepsTheSettings_data()
{
    QTest::addColumn<qint64>("free");
    QTest::newRow("no page free") << qint64(0);
    // Room for a lock file but not for the new settings: the case that
    // emptied the file and reported success.
    QTest::newRow("one page free") << SmallFileSystem::page;
}

void TestSettingsFiles::fullDiskKeepsTheSettings()
{
    QFETCH(qint64, free);
    TARVELIN_WITH_OWN_MOUNTS();
    SmallFileSystem disk;
    QVERIFY2(disk.mounted(), qPrintable(disk.why()));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, disk.path());
    const QString file = settingsLocation();
    QCOMPARE(file, disk.filePath("Tarvelin.ini"));
    const QByteArray before("[Parol]\ndefault=21\n\n[Port]\nprt=COM3\n\n[Skor]\nskt=9600\n");
    writeFile(file, before);
    QVERIFY(disk.fill(free));

    SeenBox error;
    {
        ModalScript script({acceptBox(error)});
        TForm1 form(noPorts());
        form.show();
        QCOMPARE(form.ComboBox1->currentText(), QString("COM3"));
        form.ComboBox1->setEditText("COM8");
        form.close();
        QTRY_VERIFY(script.done());
    }
    QCOMPARE(error.icon, QMessageBox::Critical);
    QCOMPARE(error.text, "Не удалось сохранить порт и скорость (нет места на диске): " + file + ".");
    QCOMPARE(readFile(file), before);
    QCOMPARE(disk.entries(), QStringList{"Tarvelin.ini"});

    // With room again the next close saves, the password kept.
    disk.makeRoom();
    {
        TForm1 form(noPorts());
        form.show();
        form.ComboBox1->setEditText("COM8");
        form.close();
    }
    QSettings saved(file, QSettings::IniFormat);
    QCOMPARE(saved.value("Port/prt").toString(), QString("COM8"));
    QCOMPARE(saved.value("Parol/default").toString(), QString("21"));
}

void TestSettingsFiles::dialogsAsDesigned()
{
    TForm1 form(noPorts());
    for (QFileDialog *dialog : {form.OpenDialog1(), form.SaveDialog1()}) {
        QCOMPARE(shownFilters(dialog), QStringList({"Текстовый (*.txt)", "Любой файл (*.*)"}));
        QCOMPARE(dialog->findChild<QComboBox *>("fileTypeCombo")->currentText(), QString("Текстовый (*.txt)"));
        QCOMPARE(dialog->defaultSuffix(), QString());
        QCOMPARE(dialog->findChild<QLineEdit *>("fileNameEdit")->text(), QString("*.txt"));
    }
    QCOMPARE(form.OpenDialog1()->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(form.OpenDialog1()->fileMode(), QFileDialog::AnyFile);
    QCOMPARE(form.SaveDialog1()->acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(form.SaveDialog1()->testOption(QFileDialog::DontConfirmOverwrite));
}

void TestSettingsFiles::dialogsAreMadeOnFirstUseAndKept()
{
    // A dialog reads the folder it shows as it is made: not at start.
    TForm1 form(noPorts());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.findChildren<QFileDialog *>().isEmpty());

    // The user picks the second filter, then cancels.
    ModalScript first({[](QWidget *w) {
        auto *filters = w->findChild<QComboBox *>("fileTypeCombo");
        QVERIFY(filters);
        filters->setCurrentIndex(1);
        emit filters->activated(1);
        qobject_cast<QDialog *>(w)->reject();
    }});
    form.N2->trigger();
    QTRY_VERIFY(first.done());
    QCOMPARE(form.findChildren<QFileDialog *>().size(), 1);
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
    QCOMPARE(shown, open);
    QCOMPARE(filter, QString("Любой файл (*.*)"));
    QCOMPARE(form.findChildren<QFileDialog *>().size(), 1);  // the save dialog not yet
}

void TestSettingsFiles::saveThenOpenThroughTheMenu()
{
    const QString path = files_.filePath("чек.txt");
    TForm1 form(noPorts());
    form.show();

    SeenBox confirmation;
    ModalScript save({chooseFile(path), acceptBox(confirmation)});
    form.N3->trigger();
    QTRY_VERIFY(save.done());
    QCOMPARE(confirmation.text, QString("Файл  сохранен."));
    QCOMPARE(confirmation.title, QString("Сообщение"));
    QCOMPARE(confirmation.icon, QMessageBox::NoIcon);
    const QByteArray bytes = readFile(path);
    QCOMPARE(bytes.count("\r\n"), 21);
    QVERIFY(bytes.contains("\xD2\xE5\xF0\xEC\xE8\xED\xE0\xEB 1252\r\n"));  // "Терминал 1252"

    form.Memo2->setPlainText("edited");
    ModalScript open({chooseFile(path)});
    form.N2->trigger();
    QTRY_VERIFY(open.done());
    QTRY_COMPARE(form.Memo2->toPlainText(), print::defaultSample());

    // The save dialog offers the name it was last given.
    QString offered;
    SeenBox again;
    ModalScript saveAgain({chooseFile(path, &offered), acceptBox(again)});
    form.N3->trigger();
    QTRY_VERIFY(saveAgain.done());
    QCOMPARE(QFileInfo(offered).fileName(), QString("чек.txt"));
    QCOMPARE(again.text, QString("Файл  сохранен."));
}

void TestSettingsFiles::openingMissingFileKeepsMemo()
{
    const QString path = files_.filePath("none.txt");
    TForm1 form(noPorts());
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
    TForm1 form(noPorts());
    form.show();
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
    TForm1 form(noPorts());
    for (QFileDialog *dialog : {form.OpenDialog1(), form.SaveDialog1()}) {
        dialog->setDirectory(folder.path());
        dialog->show();
        QTRY_COMPARE(listed(dialog), QStringList{"a.txt"});

        // The user types a name, then picks the second filter from the list.
        QLineEdit *name = dialog->findChild<QLineEdit *>("fileNameEdit");
        name->setText("чек.txt");
        auto *filters = dialog->findChild<QComboBox *>("fileTypeCombo");
        filters->setFocus();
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
    writeFile(path, "OLD\r\n");
    QVERIFY(disk.fill());

    TForm1 form(noPorts());
    form.show();
    form.Memo2->setPlainText("Чек\nитог");
    SeenBox box;
    ModalScript save({chooseFile(path), acceptBox(box)});
    form.N3->trigger();
    QTRY_VERIFY(save.done());
    QCOMPARE(box.text, "Файл " + path + " не сохранён: на диске нет места.");
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(readFile(path), QByteArray("OLD\r\n"));
}

void TestSettingsFiles::runWritesNoFileButTheSettings()
{
    // A configuration folder as on a first run, then a run that opens and
    // saves a sample through both dialogs.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QDir(config).removeRecursively();
    QVERIFY(QDir().mkpath(config));
    const QString path = files_.filePath("run.txt");
    {
        TForm1 form(noPorts());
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
    QCOMPARE(QDir(config).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"Tarvelin.ini"});
}

QTEST_MAIN(TestSettingsFiles)
#include "test_settings_files.moc"
