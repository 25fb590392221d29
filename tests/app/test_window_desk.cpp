// The window as a desktop program, offscreen: it grows and comes back at
// the size, place and page it was left at; "Сохранить" saves the sample in
// place and "Сохранить как…" asks, adding ".txt"; the dialogs open where
// the user last was, and the last samples are a click away; what a sample
// file cannot keep is named and may be saved as "?"; the dialogs speak
// Russian whatever the locale; the way out and what the program is.

#include "app/command_history.h"
#include "app/elided_label.h"
#include "app/file_dialog_columns.h"
#include "app/interface_language.h"
#include "app/tform1.h"
#include "frontend/command_line.h"
#include "frontend/saved_settings.h"
#include "print/sample_file.h"
#include "tests/support/fake_port.h"
#include "tests/support/modal_script.h"
#include "tests/support/unexpected_modals.h"

#include <QtTest>

#include <QAction>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QWindow>

#include <sys/time.h>

namespace {

app::DeviceThread::PortFactory noPorts()
{
    return [] { return std::make_unique<FakePort>(); };
}

QString sampleIn(const QString &path)
{
    const print::SampleLoad loaded = print::loadSampleFile(path);
    return loaded.ok ? loaded.text : "<" + loaded.error + ">";
}

struct Window {
    Window() : form(noPorts())
    {
        form.show();
        [this] { QVERIFY(QTest::qWaitForWindowExposed(&form)); }();
    }
    void type(const QString &keys)
    {
        form.PageControl1->setCurrentWidget(form.TabSheet11);
        form.Memo2->setFocus();
        form.Memo2->moveCursor(QTextCursor::End);
        QTest::keyClicks(form.Memo2, keys);
    }
    // "Открыть" of that file, answering nothing but the dialog; the folder
    // the dialog showed.
    QString open(const QString &path)
    {
        QString folder;
        ModalScript answer({[&](QWidget *w) {
            if (auto *dialog = qobject_cast<QFileDialog *>(w))
                folder = dialog->directory().absolutePath();
            chooseFile(path)(w);
        }});
        form.N2->trigger();
        [&] { QTRY_VERIFY(answer.done()); }();
        return folder;
    }
    app::TForm1 form;
};

// What the recent samples menu lists, as its items read.
QStringList recentItems(const app::TForm1 &form)
{
    QStringList items;
    for (QAction *a : form.RecentMenu->actions())
        if (!a->isSeparator() && a->objectName().startsWith("RecentSample"))
            items << a->text();
    return items;
}

}  // namespace

class TestWindowDesk : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void grownWindowGivesTheMemosTheRoom();
    void aLongAnswerNeverWidensTheWindow();
    void sizePlaceAndPageComeBackAtTheNextStart();
    void aPlaceOffEveryScreenIsNotRestored();
    void aMaximisedWindowComesBackMaximised();
    void saveWritesTheSamplesOwnFileInPlace();
    void saveAsAddsTheExtension_data();
    void saveAsAddsTheExtension();
    void unstorableCharactersAreNamedAndMayBeSavedAsQuestionMarks_data();
    void unstorableCharactersAreNamedAndMayBeSavedAsQuestionMarks();
    void dialogsOpenInTheFolderLastUsed();
    void recentSamplesAreListedAndKept();
    void aRecentSampleThatIsGoneIsToldAndDropped();
    void fileDialogSpeaksRussianUnderAnyLocale();
    void fileSizesReadAsRussianDoes_data();
    void fileSizesReadAsRussianDoes();
    void quitAsksAsTheTitleBarsCloseDoes();
    void aboutTellsTheVersionAndWhereThingsAreKept();

private:
    std::unique_ptr<QTemporaryDir> files_;
};

void TestWindowDesk::initTestCase()
{
    QApplication::setApplicationName("Tarvelin");
    QVERIFY(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"));
    // As the program starts: whatever the locale the test runs in (C.UTF-8).
    app::speakRussian(*qApp);
}

void TestWindowDesk::init()
{
    QFile::remove(frontend::settingsLocation());
    files_ = std::make_unique<QTemporaryDir>();
    QVERIFY(files_->isValid());
}

void TestWindowDesk::grownWindowGivesTheMemosTheRoom()
{
    Window window;
    app::TForm1 &form = window.form;
    QCOMPARE(form.size(), form.designedSize());
    QCOMPARE(form.minimumSize(), form.designedSize());
    const QRect memo1 = form.Memo1->geometry(), memo2 = form.Memo2->geometry();
    const QRect stateButton = form.Button15->geometry(), printButton = form.Button48->geometry();
    const QRect list = form.RegistrarList->geometry(), findAll = form.FindAllButton->geometry();
    const int panel2 = form.StatusPanel2->width();

    const QSize by(300, 200);
    form.resize(form.designedSize() + by);
    QTRY_COMPARE(form.size(), form.designedSize() + by);
    // The state memo takes the room both ways, its buttons stay beside it.
    QCOMPARE(form.Memo1->geometry(), memo1.adjusted(0, 0, by.width(), by.height()));
    QCOMPARE(form.Button15->geometry(), stateButton.translated(by.width(), 0));
    // The receipt's rows are the paper's width: more of them, no wider.
    QCOMPARE(form.Memo2->geometry(), memo2.adjusted(0, 0, 0, by.height()));
    QCOMPARE(form.Button48->geometry(), printButton);
    QCOMPARE(form.RegistrarList->geometry(), list.adjusted(0, 0, by.width(), by.height()));
    QCOMPARE(form.FindAllButton->geometry(), findAll.translated(by.width(), 0));
    // The status bar's reason gets what the window gained.
    QTRY_VERIFY(form.StatusPanel2->width() >= panel2 + by.width() * 3 / 5);

    // Back at the designed size, every control is where it was designed.
    form.resize(form.designedSize());
    QTRY_COMPARE(form.size(), form.designedSize());
    QCOMPARE(form.Memo1->geometry(), memo1);
    QCOMPARE(form.Memo2->geometry(), memo2);
    QCOMPARE(form.Button15->geometry(), stateButton);
    QCOMPARE(form.RegistrarList->geometry(), list);
    // And it does not go smaller.
    form.resize(300, 200);
    QCOMPARE(form.size(), form.designedSize());
}

void TestWindowDesk::aLongAnswerNeverWidensTheWindow()
{
    Window window;
    app::TForm1 &form = window.form;
    auto *panel1 = qobject_cast<app::ElidedLabel *>(form.StatusPanel1);
    QVERIFY(panel1);
    // As wide as a short text, leaving the rest to the reason beside it.
    panel1->setText("00-Ошибок нет");
    QTRY_COMPARE(panel1->shownText(), panel1->text());
    QVERIFY(panel1->width() < form.width() / 4);
    // A long one loses its middle at the designed size, and the window
    // stays as it is.
    const QString words = "8C-Неверный пароль.Измените пароль на закладке НАСТРОЙКА";
    panel1->setText(words);
    QTRY_VERIFY(panel1->width() > form.width() / 4);
    QCOMPARE(form.size(), form.designedSize());
    QVERIFY(panel1->width() <= form.width() * 2 / 5);
    QVERIFY(panel1->shownText() != words);
    QCOMPARE(panel1->text(), words);
    // Grown, the window shows it whole.
    form.resize(1000, form.height());
    QTRY_COMPARE(panel1->shownText(), words);
}

void TestWindowDesk::sizePlaceAndPageComeBackAtTheNextStart()
{
    const QSize grown(820, 610);
    QPoint place;
    int memoHeight = 0;
    {
        Window window;
        app::TForm1 &form = window.form;
        form.resize(grown);
        form.move(form.pos() + QPoint(-30, 20));
        QTRY_COMPARE(form.size(), grown);
        place = form.geometry().topLeft();
        memoHeight = form.Memo2->height();
        QVERIFY(memoHeight > 353);
        form.PageControl1->setCurrentWidget(form.TabSheet11);
        QVERIFY(form.close());
    }
    Window again;
    app::TForm1 &form = again.form;
    QTRY_COMPARE(form.size(), grown);
    QCOMPARE(form.geometry().topLeft(), place);
    QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet11);
    QCOMPARE(form.Memo2->height(), memoHeight);
    // What the settings hold reads as plain numbers.
    QSettings saved(frontend::settingsLocation(), QSettings::IniFormat);
    QCOMPARE(saved.value("Window/width").toInt(), grown.width());
    QCOMPARE(saved.value("Window/page").toInt(), 2);
}

void TestWindowDesk::aPlaceOffEveryScreenIsNotRestored()
{
    // As a second monitor left it, now unplugged; the size still counts,
    // and a page the window does not have is the first.
    {
        QSettings settings(frontend::settingsLocation(), QSettings::IniFormat);
        settings.setValue("Window/x", 20000);
        settings.setValue("Window/y", 20000);
        settings.setValue("Window/width", 700);
        settings.setValue("Window/height", 500);
        settings.setValue("Window/page", 7);
    }
    Window window;
    app::TForm1 &form = window.form;
    QTRY_COMPARE(form.size(), QSize(700, 500));
    QVERIFY(form.screen()->availableGeometry().contains(form.geometry().center()));
    QCOMPARE(form.PageControl1->currentIndex(), 0);
}

void TestWindowDesk::aMaximisedWindowComesBackMaximised()
{
    {
        Window window;
        window.form.showMaximized();
        QTRY_VERIFY(window.form.isMaximized());
        QVERIFY(window.form.close());
    }
    QSettings saved(frontend::settingsLocation(), QSettings::IniFormat);
    QVERIFY(saved.value("Window/maximized").toBool());
    // The size to come back to is the one it had before, not the screen's.
    QCOMPARE(saved.value("Window/width").toInt(), 597);
    Window again;
    QTRY_VERIFY(again.form.isMaximized());
}

void TestWindowDesk::saveWritesTheSamplesOwnFileInPlace()
{
    const QString path = files_->filePath("чек.txt");
    QVERIFY(print::saveSampleFile(path, "Кофе 120\n").ok);
    Window window;
    app::TForm1 &form = window.form;
    window.open(path);
    window.type("Tea 80");

    // "Сохранить": no dialog, no question; only the saved file named (a
    // dialog first would fail the box's check).
    SeenBox saved;
    ModalScript script({acceptBox(saved)});
    QCOMPARE(form.N3->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    form.N3->trigger();
    QTRY_VERIFY(script.done());
    QCOMPARE(saved.text, QString("Файл «чек.txt» сохранен."));
    QCOMPARE(sampleIn(path), QString("Кофе 120\nTea 80"));
    QVERIFY(!form.isWindowModified());
    QCOMPARE(form.windowTitle(), QString("Tarvelin  ПЕЧАТЬ v1 — чек.txt[*]"));
}

void TestWindowDesk::saveAsAddsTheExtension_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("filter");  // 0 "Текстовый (*.txt)", 1 "Любой файл (*.*)"
    QTest::addColumn<QString>("written");
    QTest::newRow("a name without one") << "копия" << 0 << "копия.txt";
    QTest::newRow("a name with .txt") << "копия.txt" << 0 << "копия.txt";
    QTest::newRow("a name with an extension of its own") << "копия.чек" << 0 << "копия.чек";
    QTest::newRow("without one, under «Любой файл»") << "копия" << 1 << "копия.txt";
}

void TestWindowDesk::saveAsAddsTheExtension()
{
    QFETCH(QString, typed);
    QFETCH(int, filter);
    QFETCH(QString, written);
    const QString path = files_->filePath("чек.txt");
    QVERIFY(print::saveSampleFile(path, "Кофе 120\n").ok);
    Window window;
    app::TForm1 &form = window.form;
    window.open(path);

    // "Сохранить как…" always asks, in the sample's folder, offering its name.
    QString offered, folder;
    SeenBox saved;
    ModalScript script({[&](QWidget *w) {
                            auto *dialog = qobject_cast<QFileDialog *>(w);
                            QVERIFY(dialog);
                            folder = dialog->directory().absolutePath();
                            auto *filters = dialog->findChild<QComboBox *>("fileTypeCombo");
                            filters->setCurrentIndex(filter);
                            emit filters->activated(filter);
                            chooseFile(typed, &offered)(w);
                        },
                        acceptBox(saved)});
    QCOMPARE(form.SaveAsAction->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    form.SaveAsAction->trigger();
    QTRY_VERIFY(script.done());
    QCOMPARE(offered, QString("чек.txt"));
    QCOMPARE(folder, files_->path());
    QCOMPARE(saved.text, "Файл «" + written + "» сохранен.");
    QCOMPARE(sampleIn(files_->filePath(written)), QString("Кофе 120\n"));
    QCOMPARE(form.sampleFile(), files_->filePath(written));
    QCOMPARE(form.windowTitle(), "Tarvelin  ПЕЧАТЬ v1 — " + written + "[*]");
    if (written != typed)
        QVERIFY(!QFileInfo::exists(files_->filePath(typed)));
}

void TestWindowDesk::unstorableCharactersAreNamedAndMayBeSavedAsQuestionMarks_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("with «?»") << "SaveWithQuestionMarks";
    QTest::newRow("not saved") << "DoNotSave";
    // Enter must not change the text the user typed.
    QTest::newRow("Enter saves nothing") << "Enter";
}

void TestWindowDesk::unstorableCharactersAreNamedAndMayBeSavedAsQuestionMarks()
{
    QFETCH(QString, answer);
    const bool saves = answer == "SaveWithQuestionMarks";
    const QString path = files_->filePath("чек.txt");
    Window window;
    app::TForm1 &form = window.form;
    form.Memo2->setPlainText("Кофе ✓\nИТОГ\nΣ 240 ✓ 😀");
    form.Memo2->document()->setModified(true);  // as typed
    const QString typed = form.Memo2->toPlainText();

    SeenBox question, saved;
    QString informative;
    QList<ModalScript::Handler> steps{chooseFile(path), [&](QWidget *w) {
                                          if (auto *box = qobject_cast<QMessageBox *>(w))
                                              informative = box->informativeText();
                                          if (answer == "Enter")
                                              pressKey(Qt::Key_Return, &question)(w);
                                          else
                                              clickButton(answer, &question)(w);
                                      }};
    if (saves)
        steps << acceptBox(saved);
    ModalScript script(steps);
    form.N3->trigger();
    QTRY_VERIFY(script.done());

    QCOMPARE(question.icon, QMessageBox::Warning);
    // Each line with what it holds that the file cannot.
    QVERIFY2(informative.startsWith("строка 1: ✓\nстрока 3: Σ ✓ 😀\n"), qPrintable(informative));
    QCOMPARE(QFileInfo::exists(path), saves);
    if (!saves) {
        QCOMPARE(form.Memo2->toPlainText(), typed);
        QVERIFY(form.isWindowModified());
        QCOMPARE(form.sampleFile(), QString());
        return;
    }
    // The memo shows what the file holds, unchanged since saved; one undo
    // brings the characters back, as changed text.
    QCOMPARE(sampleIn(path), QString("Кофе ?\nИТОГ\n? 240 ? ?"));
    QCOMPARE(form.Memo2->toPlainText(), sampleIn(path));
    QVERIFY(!form.isWindowModified());
    form.Memo2->undo();
    QCOMPARE(form.Memo2->toPlainText(), typed);
    QVERIFY(form.isWindowModified());
}

void TestWindowDesk::dialogsOpenInTheFolderLastUsed()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(QDir().mkpath(documents));
    QVERIFY(QDir(files_->path()).mkpath("касса"));
    const QString path = files_->filePath("касса/чек.txt");
    QVERIFY(print::saveSampleFile(path, "Кофе 120\n").ok);
    {
        Window window;
        // At the first start: the documents folder, not the working one.
        QCOMPARE(window.form.sampleFolder(), documents);
        window.open(path);
        QCOMPARE(window.form.sampleFolder(), files_->filePath("касса"));
        QVERIFY(window.form.close());
    }
    // At the next start too, for both dialogs.
    Window again;
    QString opened, saved;
    ModalScript open({[&](QWidget *w) {
        opened = qobject_cast<QFileDialog *>(w)->directory().absolutePath();
        qobject_cast<QDialog *>(w)->reject();
    }});
    again.form.N2->trigger();
    QTRY_VERIFY(open.done());
    ModalScript save({[&](QWidget *w) {
        saved = qobject_cast<QFileDialog *>(w)->directory().absolutePath();
        qobject_cast<QDialog *>(w)->reject();
    }});
    again.form.SaveAsAction->trigger();
    QTRY_VERIFY(save.done());
    QCOMPARE(opened, files_->filePath("касса"));
    QCOMPARE(saved, files_->filePath("касса"));

    // A folder since removed: the documents again.
    QVERIFY(QDir(files_->filePath("касса")).removeRecursively());
    QCOMPARE(again.form.sampleFolder(), documents);
}

void TestWindowDesk::recentSamplesAreListedAndKept()
{
    QStringList paths;
    for (const char *name : {"1.txt", "2.txt", "3.txt", "4.txt", "5.txt", "6 & 7.txt"}) {
        paths << files_->filePath(QString::fromUtf8(name));
        QVERIFY(print::saveSampleFile(paths.last(), QString::fromUtf8(name) + "\n").ok);
    }
    QVERIFY(QDir(files_->path()).mkpath("другая"));
    const QString sameName = files_->filePath("другая/5.txt");
    QVERIFY(print::saveSampleFile(sameName, "другой 5\n").ok);
    {
        Window window;
        QVERIFY(!window.form.RecentMenu->isEnabled());  // nothing yet
        for (const QString &path : paths)
            window.open(path);
        window.open(paths[2]);  // again: it moves to the top, once
        QCOMPARE(recentItems(window.form),
                 QStringList({"&1 3.txt", "&2 6 && 7.txt", "&3 5.txt", "&4 4.txt", "&5 2.txt"}));
        // Two of one name are told apart by their folders.
        window.open(sameName);
        QCOMPARE(recentItems(window.form).mid(0, 4),
                 QStringList({"&1 " + QDir::toNativeSeparators(sameName), "&2 3.txt", "&3 6 && 7.txt",
                              "&4 " + QDir::toNativeSeparators(paths[4])}));
        QVERIFY(window.form.close());
    }
    // The next start lists them as they were, and one of them opens.
    Window again;
    app::TForm1 &form = again.form;
    QVERIFY(form.RecentMenu->isEnabled());
    QCOMPARE(form.recentSamples(), (QStringList{sameName, paths[2], paths[5], paths[4], paths[3]}));
    {
        UnexpectedModals boxes;
        form.findChild<QAction *>("RecentSample3")->trigger();
        QCOMPARE(form.Memo2->toPlainText(), QString("6 & 7.txt\n"));
        QCOMPARE(form.sampleFile(), paths[5]);
        QCOMPARE(form.recentSamples().constFirst(), paths[5]);
        QCOMPARE(boxes.seen, QStringList());
    }

    // A changed sample is asked about first, as by "Открыть".
    again.type("x");
    SeenBox question;
    ModalScript keep({clickButton("KeepSample", &question)});
    form.findChild<QAction *>("RecentSample2")->trigger();
    QTRY_VERIFY(keep.done());
    QCOMPARE(question.text, QString("Сохранить изменения в образце чека «6 & 7.txt»?"));
    QCOMPARE(form.sampleFile(), paths[5]);

    form.findChild<QAction *>("ClearRecentSamples")->trigger();
    QCOMPARE(form.recentSamples(), QStringList());
    QVERIFY(!form.RecentMenu->isEnabled());
}

void TestWindowDesk::aRecentSampleThatIsGoneIsToldAndDropped()
{
    const QString kept = files_->filePath("остался.txt"), gone = files_->filePath("удалён.txt");
    QVERIFY(print::saveSampleFile(kept, "a\n").ok);
    QVERIFY(print::saveSampleFile(gone, "b\n").ok);
    Window window;
    app::TForm1 &form = window.form;
    window.open(gone);
    window.open(kept);
    QVERIFY(QFile::remove(gone));

    SeenBox error;
    ModalScript script({acceptBox(error)});
    form.findChild<QAction *>("RecentSample2")->trigger();
    QTRY_VERIFY(script.done());
    QCOMPARE(error.icon, QMessageBox::Critical);
    QVERIFY2(error.text.contains(gone), qPrintable(error.text));
    QCOMPARE(form.recentSamples(), QStringList({kept}));
    QCOMPARE(form.Memo2->toPlainText(), QString("a\n"));
    QCOMPARE(form.sampleFile(), kept);
}

void TestWindowDesk::fileDialogSpeaksRussianUnderAnyLocale()
{
    QCOMPARE(QLocale::system().language(), QLocale::C);  // the hermetic test's C.UTF-8
    const QString path = files_->filePath("чек.txt");
    QVERIFY(print::saveSampleFile(path, QString(8273, 'x') + "\n").ok);  // 8274 bytes
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QDateTime modified(QDate(2026, 12, 18), QTime(14, 5));
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();
    Window window;
    window.open(path);  // the open dialog's folder is now that one

    QStringList row, headers;
    QList<int> widths, needed;
    ModalScript look({[&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(dialog);
        auto *view = dialog->findChild<QTreeView *>("treeView");
        QVERIFY(view);
        // The detail view, as a user who switches to it sees it.
        dialog->setViewMode(QFileDialog::Detail);
        QAbstractItemModel *model = view->model();
        QTRY_VERIFY(model->rowCount(view->rootIndex()) > 0);
        const QModelIndex name = model->match(model->index(0, 0, view->rootIndex()), Qt::DisplayRole, "чек.txt")
                                     .value(0);
        QVERIFY(name.isValid());
        // The type comes from a thread of the model's own.
        QTRY_VERIFY(!model->index(name.row(), 2, name.parent()).data().toString().isEmpty());
        for (int column = 0; column < 4; ++column) {
            row << model->index(name.row(), column, name.parent()).data().toString();
            headers << model->headerData(column, Qt::Horizontal).toString();
            widths << view->header()->sectionSize(column);
            needed << view->fontMetrics().horizontalAdvance(row.last());
        }
        dialog->reject();
    }});
    window.form.N2->trigger();
    QTRY_VERIFY(look.done());

    QCOMPARE(row, QStringList({"чек.txt", "8,08 кБ", "Текстовый документ", "18.12.2026 14:05"}));
    QCOMPARE(headers, QStringList({"Имя", "Размер", "Тип", "Дата изменения"}));
    // Each of size, type and date shown whole.
    for (int column = 1; column < 4; ++column)
        QVERIFY2(widths[column] > needed[column],
                 qPrintable(QString("%1: %2 < %3").arg(row[column]).arg(widths[column]).arg(needed[column])));
}

void TestWindowDesk::fileSizesReadAsRussianDoes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("0") << qint64(0) << "0 байт";
    QTest::newRow("1") << qint64(1) << "1 байт";
    QTest::newRow("2") << qint64(2) << "2 байта";
    QTest::newRow("4") << qint64(4) << "4 байта";
    QTest::newRow("5") << qint64(5) << "5 байт";
    QTest::newRow("11") << qint64(11) << "11 байт";
    QTest::newRow("12") << qint64(12) << "12 байт";
    QTest::newRow("21") << qint64(21) << "21 байт";
    QTest::newRow("22") << qint64(22) << "22 байта";
    QTest::newRow("112") << qint64(112) << "112 байт";
    QTest::newRow("1023") << qint64(1023) << "1023 байта";
    QTest::newRow("1024") << qint64(1024) << "1,00 кБ";
    QTest::newRow("3 MB") << qint64(3 * 1024 * 1024 + 512 * 1024) << "3,50 МБ";
}

void TestWindowDesk::fileSizesReadAsRussianDoes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, shown);
    QCOMPARE(app::fileSizeInRussian(bytes), shown);
}

void TestWindowDesk::quitAsksAsTheTitleBarsCloseDoes()
{
    Window window;
    app::TForm1 &form = window.form;
    QCOMPARE(form.QuitAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    window.type("x");
    SeenBox question;
    ModalScript cancel({clickButton("KeepSample", &question)});
    form.QuitAction->trigger();
    QTRY_VERIFY(cancel.done());
    QCOMPARE(question.text, QString("Сохранить изменённый образец чека?"));
    QVERIFY(form.isVisible());

    ModalScript discard({clickButton("DiscardSample")});
    form.QuitAction->trigger();
    QTRY_VERIFY(discard.done());
    QTRY_VERIFY(!form.isVisible());
    QVERIFY(QFileInfo::exists(frontend::settingsLocation()));  // closed as by a click: saved
}

void TestWindowDesk::aboutTellsTheVersionAndWhereThingsAreKept()
{
    Window window;
    app::TForm1 &form = window.form;
    QString text, informative;
    const auto read = [&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        text = box->text();
        informative = box->informativeText();
        box->accept();
    };
    ModalScript first({read});
    form.AboutAction->trigger();
    QTRY_VERIFY(first.done());
    QCOMPARE(text, "Tarvelin " + frontend::programVersion());
    QVERIFY2(informative.contains("Настройки: " + frontend::settingsLocation()), qPrintable(informative));
    QVERIFY2(informative.contains("в файл не пишется"), qPrintable(informative));
    QVERIFY2(informative.contains(app::commandHistoryLocation()), qPrintable(informative));

    // With the log going to a file, that file.
    const QString log = files_->filePath("обмен.txt");
    QVERIFY(form.startTraceFile(log));
    ModalScript second({read});
    form.AboutAction->trigger();
    QTRY_VERIFY(second.done());
    QVERIFY2(informative.contains("пишется в файл " + log), qPrintable(informative));
}

QTEST_MAIN(TestWindowDesk)
#include "test_window_desk.moc"
