// The window's saved settings and its receipt sample files, offscreen, with
// the settings in a folder of the test's own.

#include "app/saved_settings.h"
#include "app/tform1.h"
#include "print/default_sample.h"
#include "tests/support/fake_port.h"
#include "tests/support/modal_script.h"

#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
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

}  // namespace

class TestSettingsFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartKeepsDefaultsAndCreatesEmptySettings();
    void typedTextsRoundTrip();
    void searchResultIsSavedAtClose();
    void unreadableSettingsAreReportedOnce();

    void dialogsAsDesigned();
    void saveThenOpenThroughTheMenu();
    void openingMissingFileKeepsMemo();
    void cancellingChangesNothing();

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

void TestSettingsFiles::dialogsAsDesigned()
{
    TForm1 form(noPorts());
    for (QFileDialog *dialog : {form.OpenDialog1, form.SaveDialog1}) {
        QCOMPARE(dialog->nameFilters(), QStringList({"Текстовый (*.txt)", "Любой файл (*.*)"}));
        QCOMPARE(dialog->selectedNameFilter(), QString("Текстовый (*.txt)"));
        QCOMPARE(dialog->defaultSuffix(), QString());
        QCOMPARE(dialog->findChild<QLineEdit *>("fileNameEdit")->text(), QString("*.txt"));
    }
    QCOMPARE(form.OpenDialog1->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(form.OpenDialog1->fileMode(), QFileDialog::AnyFile);
    QCOMPARE(form.SaveDialog1->acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(form.SaveDialog1->testOption(QFileDialog::DontConfirmOverwrite));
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

QTEST_MAIN(TestSettingsFiles)
#include "test_settings_files.moc"
