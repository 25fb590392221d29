// Qt's own texts inside the Russian window: the file dialog, message box
// buttons and the text context menu, in the user's language or Russian.

#include "frontend/qt_translations.h"
#include "app/tform1.h"
#include "tests/support/fake_port.h"

#include <QtTest>

#include <QFileIconProvider>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

namespace {

// Captions keep their mnemonic mark, so the tests look for "&Открыть" and not "Открыть".
QStringList texts(const QList<QPushButton *> &buttons)
{
    QStringList list;
    for (const QPushButton *button : buttons)
        list << button->text();
    return list;
}

// Installed for one test, gone after it.
struct InstalledTranslation {
    // Null when no translation was installed. Owned here alone, so an instance must not be copied:
    // both copies would delete it.
    QTranslator *translator;
    explicit InstalledTranslation(const QLocale &locale)
        : translator(frontend::installQtTranslations(*QCoreApplication::instance(), locale))
    {
    }
    // Taken out of the application before it is deleted, so that the next row or test does not
    // find this language still in force.
    ~InstalledTranslation()
    {
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
};

}  // namespace

// The tests first install a translation, then create the widgets, because Qt's widgets fetch their
// texts as they are built. The InstalledTranslation must therefore come first in each test and
// outlive the widgets.
class TestQtTranslations : public QObject {
    Q_OBJECT
private slots:
    void languageForLocale_data();
    void languageForLocale();
    void fileDialogSpeaksRussian();
    void fileDialogNamesAFolderInRussian();
    void messageBoxAndContextMenuSpeakRussian();
};

void TestQtTranslations::languageForLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("file");
    QTest::newRow("C locale: Russian") << QLocale::c() << "qtbase_ru.qm";
    // Depends on the environment: run under a German system locale, this row would get the German
    // file.
    QTest::newRow("the hermetic test's own locale") << QLocale::system() << "qtbase_ru.qm";
    QTest::newRow("Russian") << QLocale(QLocale::Russian, QLocale::Russia) << "qtbase_ru.qm";
    QTest::newRow("German user: German") << QLocale(QLocale::German, QLocale::Germany) << "qtbase_de.qm";
    QTest::newRow("Ukrainian user: Ukrainian") << QLocale(QLocale::Ukrainian, QLocale::Ukraine) << "qtbase_uk.qm";
    QTest::newRow("a language Qt has not: Russian") << QLocale(QLocale::Yoruba, QLocale::Nigeria) << "qtbase_ru.qm";
}

void TestQtTranslations::languageForLocale()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, file);
    const InstalledTranslation installed(locale);
    // Checked before the next line reads through the pointer.
    QVERIFY2(installed.translator, "no Qt translation installed: Debian package qt6-translations-l10n");
    // Only the file name is compared, as the directory depends on where Qt is installed.
    QCOMPARE(QFileInfo(installed.translator->filePath()).fileName(), file);
}

void TestQtTranslations::fileDialogSpeaksRussian()
{
    const InstalledTranslation installed(QLocale::system());
    // The fake port keeps the form away from real serial ports.
    app::TForm1 form([] { return std::make_unique<FakePort>(); });
    QFileDialog *dialog = form.OpenDialog1();

    // Finds the buttons only in Qt's own dialog; a native one has no such child widgets.
    const QStringList buttons = texts(dialog->findChildren<QPushButton *>());
    QVERIFY2(buttons.contains("&Открыть"), qPrintable(buttons.join(", ")));
    QVERIFY(buttons.contains("Отмена"));
    QStringList labels;
    for (const QLabel *label : dialog->findChildren<QLabel *>())
        labels << label->text();
    QVERIFY2(labels.contains("&Имя файла:"), qPrintable(labels.join(", ")));
    QVERIFY(labels.contains("Типы файлов:"));
    // The window's own filter texts stay as the user has always read them.
    auto *filters = dialog->findChild<QComboBox *>("fileTypeCombo");
    // The box is found by an object name set inside Qt. Should that name change, the test stops
    // here and not on a null pointer below.
    QVERIFY(filters);
    QStringList shown;
    for (int i = 0; i < filters->count(); ++i)
        shown << filters->itemText(i);
    QCOMPARE(shown, QStringList({"Текстовый (*.txt)", "Любой файл (*.*)"}));
}

void TestQtTranslations::messageBoxAndContextMenuSpeakRussian()
{
    const InstalledTranslation installed(QLocale::system());

    QMessageBox box(QMessageBox::Critical, "Tarvelin", "текст", QMessageBox::Ok | QMessageBox::Cancel);
    QVERIFY(texts(box.findChildren<QPushButton *>()).contains("Отмена"));

    QLineEdit edit;
    // The caller owns the menu, which is also a child of the line edit. Declared after the edit,
    // it is deleted first, and so only once.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList actions;
    for (const QAction *action : menu->actions())
        actions << action->text().section('\t', 0, 0);
    QVERIFY2(actions.contains("&Копировать"), qPrintable(actions.join(", ")));
    QVERIFY(actions.contains("В&ставить"));
    QVERIFY(actions.contains("Выделить всё"));
}

void TestQtTranslations::fileDialogNamesAFolderInRussian()
{
    // The "Type" column: Qt's Russian has no word for a folder there.
    const InstalledTranslation installed(QLocale::system());
    // A real directory, because the provider looks at the disk to tell a folder from a file.
    QTemporaryDir dir;
    QCOMPARE(QFileIconProvider().type(QFileInfo(dir.path())), QString("Папка"));
}

// Creates the QApplication that the widgets need and that InstalledTranslation installs into.
QTEST_MAIN(TestQtTranslations)
#include "test_qt_translations.moc"
