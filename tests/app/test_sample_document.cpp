// The receipt sample as the window's document, offscreen: its file and its
// changed mark in the title, the question before typed text is set aside by
// "Открыть" or a close, the question before "Сохранить" replaces a file the
// user did not open, and a close by a termination signal, which asks
// nobody.

#include "app/quit_on_signal.h"
#include "app/tform1.h"
#include "frontend/saved_settings.h"
#include "print/default_sample.h"
#include "print/sample_file.h"
#include "tests/support/fake_port.h"
#include "tests/support/modal_script.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/unexpected_modals.h"

#include <QtTest>

#include <QAccessible>
#include <QAction>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryFile>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// The expected titles are built by appending to this string, so its two spaces between the words
// must match the form's own caption exactly.
const QString caption = "Tarvelin  ПЕЧАТЬ v1";

// The form's device thread gets a FakePort with no port added to it, which is enough for the tests
// that never query a device.
app::DeviceThread::PortFactory noPorts()
{
    return [] { return std::make_unique<FakePort>(); };
}

// A device on COM1 whose state answer names model 1B, "ФЕЛИКС-3СК".
app::DeviceThread::PortFactory deviceWithModel()
{
    QByteArray state(22, '\0');
    // The other bytes of the 22 stay zero; index 14 carries the model number that the title test
    // later sees as a name.
    state[0] = 0x55;
    state[14] = 0x1B;
    // The answer is captured by value because the factory is called after this function has
    // returned.
    return [state] {
        auto port = std::make_unique<FakePort>();
        port->addPort("COM1", FakePort::answering(state));
        return port;
    };
}

// Reads a file back through the program's own loader. A failed load yields the error in angle
// brackets, so a comparison with the expected text fails and shows the reason.
QString sampleIn(const QString &path)
{
    const print::SampleLoad loaded = print::loadSampleFile(path);
    return loaded.ok ? loaded.text : "<" + loaded.error + ">";
}

// The title as the window system and a screen reader get it: Qt's "[*]"
// made the mark, or nothing.
QString shownTitle(const QWidget &window)
{
    // A widget has no window handle until its native window is created; the placeholder then fails
    // the comparison instead of a null pointer being followed.
    return window.windowHandle() ? window.windowHandle()->title() : QStringLiteral("<not shown>");
}

QString accessibleName(QWidget &window)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&window);
    return face ? face->text(QAccessible::Name) : QStringLiteral("<none>");
}

// Types at the end of the receipt memo, as the user does.
void type(app::TForm1 &form, const QString &keys)
{
    // Keys sent to the memo go through its undo history and its modified flag as real typing does;
    // the tests of the changed mark and of Ctrl+Z depend on that. The cursor is moved first
    // because setPlainText leaves it at the start: "Tea 80" typed after "Кофе 120\n" has to give
    // "Кофе 120\nTea 80", not the reverse.
    form.Memo2->setFocus();
    form.Memo2->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.Memo2, keys);
}

// A shown form on the tab with the receipt memo, plus the two file actions the tests use as setup.
// The checks stand in lambdas: a failing QVERIFY returns from the function around it, here just
// the lambda, so the failure is recorded while the constructor or helper carries on.
struct Window {
    explicit Window(app::DeviceThread::PortFactory ports = noPorts()) : form(std::move(ports))
    {
        form.show();
        form.PageControl1->setCurrentWidget(form.TabSheet11);
        [this] { QVERIFY(QTest::qWaitForWindowExposed(&form)); }();
    }
    // "Открыть" of that file, answering nothing but the dialog.
    void open(const QString &path)
    {
        // The script is armed before the action is triggered, so that its handler is waiting when
        // the dialog comes up. It holds one answer, so the memo must be unchanged when this is
        // called: a changed one would bring up the unsaved question first.
        ModalScript script({chooseFile(path)});
        form.N2->trigger();
        [&] { QTRY_VERIFY(script.done()); }();
    }
    // "Сохранить как…" to that file, as a new one.
    void save(const QString &path)
    {
        SeenBox saved;
        // The answers are used in order: the file dialog, then the confirmation. The path must not
        // belong to another existing file, as the question about replacing it has no answer here.
        ModalScript script({chooseFile(path), acceptBox(saved)});
        form.SaveAsAction->trigger();
        [&] {
            QTRY_VERIFY(script.done());
            // The box's text is there to compare once the script is done, because accepting the
            // box is what fills it in.
            QCOMPARE(saved.text, "Файл «" + QFileInfo(path).fileName() + "» сохранен.");
        }();
    }
    app::TForm1 form;
};

}  // namespace

class TestSampleDocument : public QObject {
    Q_OBJECT
private slots:
    // A failed check here keeps QtTest from running any of the tests.
    void initTestCase();
    // QtTest calls this before each data row, not just once per test function.
    void init();

    void unchangedSampleIsSetAsideWithoutAQuestion_data();
    void unchangedSampleIsSetAsideWithoutAQuestion();
    void changedSampleIsAskedAbout_data();
    void changedSampleIsAskedAbout();
    void titleNamesTheFileAndMarksAChange();
    void replacingAnotherFileIsAskedAbout_data();
    void replacingAnotherFileIsAskedAbout();
    void terminationSignalEndsWithoutAQuestion_data();
    void terminationSignalEndsWithoutAQuestion();

private:
    // Holds the sample files of the current row; init() replaces it.
    std::unique_ptr<QTemporaryDir> files_;
};

void TestSampleDocument::initTestCase()
{
    QApplication::setApplicationName("Tarvelin");
    // init() deletes the settings file and closing a window writes one, so the run insists on a
    // configuration directory set through the environment.
    QVERIFY(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"));
}

void TestSampleDocument::init()
{
    // A closed window leaves its settings behind. Without this removal the termination test, which
    // checks that the file exists, could pass on one written by an earlier row.
    QFile::remove(frontend::settingsLocation());
    // Assigning the new directory deletes the previous one with its contents, so rows can reuse
    // names such as "чек.txt" and expect the file to be absent.
    files_ = std::make_unique<QTemporaryDir>();
    QVERIFY(files_->isValid());
}

void TestSampleDocument::unchangedSampleIsSetAsideWithoutAQuestion_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("the default sample at start") << "start";
    QTest::newRow("a file just opened") << "opened";
    QTest::newRow("an edit just saved") << "saved";
    QTest::newRow("an edit undone") << "undone";
}

// Brings the memo into one of four unchanged states, then checks that both ways of dropping its
// text ask nothing: first "Открыть", whose dialog is cancelled so that the text stays, then a
// close.
void TestSampleDocument::unchangedSampleIsSetAsideWithoutAQuestion()
{
    QFETCH(QString, state);
    Window window;
    app::TForm1 &form = window.form;
    const QString path = files_->filePath("чек.txt");
    if (state == "opened") {
        QVERIFY(print::saveSampleFile(path, "Кофе 120\n").ok);
        window.open(path);
        QCOMPARE(form.Memo2->toPlainText(), QString("Кофе 120\n"));
    } else if (state == "saved") {
        // Saving makes the edited text the new unchanged state, though it differs from the default
        // sample.
        type(form, "edited");
        window.save(path);
    } else if (state == "undone") {
        // One character, so that a single Ctrl+Z returns the document to its starting state and
        // clears the modified flag.
        type(form, "x");
        QTest::keyClick(form.Memo2, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(form.Memo2->toPlainText(), print::defaultSample());
    }
    // The row "start" takes none of the branches above: its text is the sample the form came up
    // with.
    const QString text = form.Memo2->toPlainText();

    // "Открыть" goes straight to its dialog, and a close straight to the end.
    QString first;
    // Notes the class of the modal that comes up first. An unsaved question would show up here as
    // another class than QFileDialog; being a QDialog as well, a message box would also be
    // rejected rather than left blocking the test.
    ModalScript open({[&first](QWidget *w) {
        first = w->metaObject()->className();
        if (auto *dialog = qobject_cast<QDialog *>(w))
            dialog->reject();
    }});
    form.N2->trigger();
    QTRY_VERIFY(open.done());
    QCOMPARE(first, QString("QFileDialog"));
    QCOMPARE(form.Memo2->toPlainText(), text);

    // Set up after the file dialog has been dealt with, so what it collects belongs to the close
    // alone.
    UnexpectedModals boxes;
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    QCOMPARE(boxes.seen, QStringList());
}

void TestSampleDocument::changedSampleIsAskedAbout_data()
{
    // Each row pairs a trigger with an answer to the question. Dropping the text is the one case
    // that proceeds without writing; a cancelled or failed save must stop the close or the open,
    // since going on would lose the text.
    QTest::addColumn<QString>("trigger");  // "close" or "open"
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("fromFile");    // the changed text was opened from a file
    QTest::addColumn<bool>("proceeds");    // the close or the open happens
    QTest::addColumn<bool>("written");

    QTest::newRow("close: save") << "close" << "save" << false << true << true;
    QTest::newRow("close: Enter saves") << "close" << "Enter" << false << true << true;
    QTest::newRow("close: do not save") << "close" << "discard" << false << true << false;
    QTest::newRow("close: cancel") << "close" << "cancel" << false << false << false;
    QTest::newRow("close: Esc cancels") << "close" << "Esc" << false << false << false;
    QTest::newRow("close: the save dialog cancelled") << "close" << "save, dialog cancelled" << false << false
                                                      << false;
    QTest::newRow("close: the save fails") << "close" << "save, fails" << false << false << false;
    QTest::newRow("close: an opened file saved over") << "close" << "save" << true << true << true;
    QTest::newRow("open: save") << "open" << "save" << false << true << true;
    QTest::newRow("open: do not save") << "open" << "discard" << false << true << false;
    QTest::newRow("open: cancel") << "open" << "cancel" << false << false << false;
    QTest::newRow("open: the save dialog cancelled") << "open" << "save, dialog cancelled" << false << false
                                                     << false;
    QTest::newRow("open: an opened file, not saved") << "open" << "discard" << true << true << false;
}

// Makes a changed sample, scripts every modal the row should bring up, triggers the close or the
// open, then checks the question, the disk and the window in turn.
void TestSampleDocument::changedSampleIsAskedAbout()
{
    QFETCH(QString, trigger);
    QFETCH(QString, answer);
    QFETCH(bool, fromFile);
    QFETCH(bool, proceeds);
    QFETCH(bool, written);
    Window window;
    app::TForm1 &form = window.form;
    const QString opened = files_->filePath("открытый.txt");
    const QString next = files_->filePath("следующий.txt");
    QVERIFY(print::saveSampleFile(next, "Следующий чек\n").ok);
    // Where a successful save would put the text. In the rows that write nothing, this path is
    // checked for being absent or, for an opened file, unchanged.
    QString savedTo = files_->filePath("новый.txt");
    QByteArray before;  // the opened file's bytes
    if (fromFile) {
        QVERIFY(print::saveSampleFile(opened, "Кофе 120\n").ok);
        QFile file(opened);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Raw bytes rather than loaded text, so that a rewrite with the same words but other line
        // ends or encoding would be noticed.
        before = file.readAll();
        window.open(opened);
        savedTo = opened;
    } else {
        // Empties the default sample so the typed text stands alone. Setting the text does not
        // count as a change; the typing that follows does.
        form.Memo2->setPlainText(QString());
    }
    type(form, "Tea 80");
    const QString typed = form.Memo2->toPlainText();

    SeenBox question, saved, error;
    // Handlers in the order the modals appear. For "open: save" without a file there are four: the
    // question, the name to save to, the confirmation, and the file to open.
    QList<ModalScript::Handler> script;
    // An opened file is saved over in place; a sample without one is asked a name.
    QList<ModalScript::Handler> dialog;
    // Left empty for an opened file, so that streaming it into the script below adds no step.
    if (!fromFile)
        dialog << chooseFile(savedTo);
    if (answer == "save")
        script << clickButton("SaveSample", &question) << dialog << acceptBox(saved);
    else if (answer == "Enter")
        script << pressKey(Qt::Key_Return, &question) << dialog << acceptBox(saved);
    else if (answer == "discard")
        script << clickButton("DiscardSample", &question);
    else if (answer == "cancel")
        script << clickButton("KeepSample", &question);
    else if (answer == "Esc")
        script << pressKey(Qt::Key_Escape, &question);
    else if (answer == "save, dialog cancelled")
        script << clickButton("SaveSample", &question) << cancelDialog();
    else if (answer == "save, fails")
        script << clickButton("SaveSample", &question) << chooseFile(files_->filePath("нет/чек.txt"))
               << acceptBox(error);
    // "Открыть" shows its own dialog after the question is settled, and after the save if there
    // was one; when the question stops it, that dialog must not appear.
    if (trigger == "open" && proceeds)
        script << chooseFile(next);
    ModalScript answers(script);

    bool closed = false;
    if (trigger == "close")
        closed = form.close();
    else
        form.N2->trigger();
    // Done means that each scripted modal came up; a missing one makes this time out.
    QTRY_VERIFY(answers.done());

    QCOMPARE(question.icon, QMessageBox::Warning);
    QCOMPARE(question.title, QString("Tarvelin"));
    QCOMPARE(question.text, fromFile ? QString("Сохранить изменения в образце чека «открытый.txt»?")
                                     : QString("Сохранить изменённый образец чека?"));
    // The directory "нет" does not exist, so the write fails, and the message has to name the path
    // that was tried.
    if (answer == "save, fails") {
        QCOMPARE(error.icon, QMessageBox::Critical);
        QVERIFY2(error.text.contains(files_->filePath("нет/чек.txt")), qPrintable(error.text));
    }
    // Three outcomes on disk: the typed text was written, the opened file still has its old bytes,
    // or no new file was created.
    if (written) {
        QCOMPARE(saved.text, "Файл «" + QFileInfo(savedTo).fileName() + "» сохранен.");
        QCOMPARE(sampleIn(savedTo), typed);
    } else if (fromFile) {
        QFile file(opened);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    } else {
        QVERIFY(!QFileInfo::exists(savedTo));
    }

    if (trigger == "close") {
        // The return value of close() and the window's visibility are checked separately, since a
        // refused close must also leave the window on screen.
        QCOMPARE(closed, proceeds);
        QCOMPARE(form.isVisible(), !proceeds);
    }
    if (proceeds && trigger == "open") {
        QCOMPARE(form.Memo2->toPlainText(), QString("Следующий чек\n"));
        QCOMPARE(form.sampleFile(), next);
    }
    if (!proceeds) {
        // All as it was: the text, still marked changed, and its file.
        QCOMPARE(form.Memo2->toPlainText(), typed);
        QVERIFY(form.Memo2->document()->isModified());
        QVERIFY(form.isWindowModified());
        QCOMPARE(form.sampleFile(), fromFile ? opened : QString());
    }
}

// A single window goes through all the steps, and each expected title builds on the step before,
// so the order matters.
void TestSampleDocument::titleNamesTheFileAndMarksAChange()
{
    Window window(deviceWithModel());
    app::TForm1 &form = window.form;

    // Nothing opened, nothing changed: the caption alone, as ever.
    QCOMPARE(form.windowTitle(), caption);
    QCOMPARE(shownTitle(form), caption);
    QVERIFY(!form.isWindowModified());

    type(form, "x");
    QCOMPARE(shownTitle(form), caption + "*");
    QVERIFY(form.isWindowModified());
    QCOMPARE(accessibleName(form), caption + "*");

    window.save(files_->filePath("чек.txt"));
    QCOMPARE(shownTitle(form), caption + " — чек.txt");
    QVERIFY(!form.isWindowModified());

    // This is the one change since the save. A single Ctrl+Z below has to bring back the saved
    // state, so nothing more may be typed in between.
    type(form, "y");
    QCOMPARE(shownTitle(form), caption + " — чек.txt*");
    QCOMPARE(accessibleName(form), caption + " — чек.txt*");

    // A state query puts the model in place of the caption; the file and
    // the mark stay, and the program's name follows them, for the task bar.
    form.Button4Click();
    // The device is queried on another thread, so the model can be expected in the title once the
    // operation has ended.
    QTRY_VERIFY(!form.operationRunning());
    QCOMPARE(shownTitle(form), QString("ФЕЛИКС-3СК — чек.txt* — Tarvelin"));

    // Undone back to what was saved: unchanged again.
    QTest::keyClick(form.Memo2, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(shownTitle(form), QString("ФЕЛИКС-3СК — чек.txt — Tarvelin"));

    // Another file opened names that one; a name holding Qt's mark
    // placeholder shows it as text.
    const QString odd = files_->filePath("чек[*].txt");
    // Written directly, not through the window, so no confirmation appears. The undo above left
    // the memo unchanged, which open() needs.
    QVERIFY(print::saveSampleFile(odd, "Кофе\n").ok);
    window.open(odd);
    QCOMPARE(shownTitle(form), QString("ФЕЛИКС-3СК — чек[*].txt — Tarvelin"));
    type(form, "z");
    QCOMPARE(shownTitle(form), QString("ФЕЛИКС-3СК — чек[*].txt* — Tarvelin"));
}

void TestSampleDocument::replacingAnotherFileIsAskedAbout_data()
{
    // Steps separated by ", ", each a verb, a space and a file name; empty for a window that has
    // done nothing yet.
    QTest::addColumn<QString>("before");  // what the window did before the save
    QTest::addColumn<QString>("target");  // the file "Сохранить" is given
    QTest::addColumn<QString>("answer");  // to the question; empty: none is asked
    QTest::addColumn<bool>("written");

    QTest::newRow("a new file") << "" << "новый.txt" << "" << true;
    QTest::newRow("another file: replace") << "" << "другой.txt" << "Replace" << true;
    QTest::newRow("another file: do not replace") << "" << "другой.txt" << "KeepFile" << false;
    QTest::newRow("another file: Esc keeps it") << "" << "другой.txt" << "Esc" << false;
    // Enter is the harmless answer here, unlike in the unsaved question, where it saves.
    QTest::newRow("another file: Enter keeps it") << "" << "другой.txt" << "Enter" << false;
    QTest::newRow("the file opened") << "open открытый.txt" << "открытый.txt" << "" << true;
    QTest::newRow("the file last saved") << "save сохранённый.txt" << "сохранённый.txt" << "" << true;
    QTest::newRow("the file opened, through a link to it") << "open ссылка.txt" << "открытый.txt" << "" << true;
    // After the save elsewhere, the file opened first no longer counts as the window's own, so
    // replacing it is asked about again.
    QTest::newRow("a file opened, then saved elsewhere") << "open открытый.txt, save сохранённый.txt"
                                                         << "открытый.txt" << "Replace" << true;
}

// Prepares the files, plays the row's earlier steps, then saves through "Сохранить как…" and
// checks whether the question came and what happened to the file.
void TestSampleDocument::replacingAnotherFileIsAskedAbout()
{
    QFETCH(QString, before);
    QFETCH(QString, target);
    QFETCH(QString, answer);
    QFETCH(bool, written);
    // These two exist beforehand; "новый.txt" and "сохранённый.txt" do not, so saving to them the
    // first time needs no question.
    for (const char *name : {"другой.txt", "открытый.txt"})
        QVERIFY(print::saveSampleFile(files_->filePath(QString::fromUtf8(name)), "Прежний текст\n").ok);
    QVERIFY(QFile::link(files_->filePath("открытый.txt"), files_->filePath("ссылка.txt")));
    Window window;
    app::TForm1 &form = window.form;
    // For "open открытый.txt", section(' ', 1) gives everything after the first space, the file
    // name.
    for (const QString &step : before.split(", ", Qt::SkipEmptyParts)) {
        const QString path = files_->filePath(step.section(' ', 1));
        if (step.startsWith("open"))
            window.open(path);
        else
            window.save(path);
        // Leaves the memo changed after each step. An "open" can therefore only be a row's first
        // step, since a later one would meet the unsaved question.
        type(form, " +");
    }
    type(form, "Tea 80");
    const QString typed = form.Memo2->toPlainText();
    const QString path = files_->filePath(target);
    QFile file(path);
    // A target that does not exist yet reads as empty. The bytes are compared only in the rows
    // that refuse the replacement, and there the file exists.
    const QByteArray old = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    const QString sampleFile = form.sampleFile();

    SeenBox question, saved;
    QList<ModalScript::Handler> script{chooseFile(path)};
    if (answer == "Esc")
        script << pressKey(Qt::Key_Escape, &question);
    else if (answer == "Enter")
        script << pressKey(Qt::Key_Return, &question);
    else if (!answer.isEmpty())
        script << clickButton(answer, &question);
    script << acceptBox(saved);  // "Файл «…» сохранен.", which must come only after a save
    ModalScript answers(script);
    form.SaveAsAction->trigger();
    // The last handler waits for the confirmation. When the replacement is refused that box must
    // not appear, so the script stays unfinished: for "KeepFile" two of its three handlers are
    // used and done() is false.
    QCOMPARE(answers.done(), written);

    if (!answer.isEmpty()) {
        QCOMPARE(question.icon, QMessageBox::Warning);
        QCOMPARE(question.text, "Файл «" + target + "» уже существует. Заменить его?");
    }
    if (written) {
        QCOMPARE(saved.text, "Файл «" + QFileInfo(path).fileName() + "» сохранен.");
        QCOMPARE(sampleIn(path), typed);
        QVERIFY(!form.isWindowModified());
        // Canonical paths resolve links, so the row that opens "ссылка.txt" and saves to
        // "открытый.txt" passes whichever of the two names the form keeps.
        QCOMPARE(QFileInfo(form.sampleFile()).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
    } else {
        // Nothing written, nothing said, and the memo's text still unsaved.
        QFile unchanged(path);
        QVERIFY(unchanged.open(QIODevice::ReadOnly));
        QCOMPARE(unchanged.readAll(), old);
        QVERIFY(form.isWindowModified());
        QCOMPARE(form.sampleFile(), sampleFile);
    }
}

void TestSampleDocument::terminationSignalEndsWithoutAQuestion_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("open");  // what is open when the signal comes
    QTest::newRow("SIGTERM") << int(SIGTERM) << "";
    QTest::newRow("SIGHUP") << int(SIGHUP) << "";
    QTest::newRow("SIGINT") << int(SIGINT) << "";
    QTest::newRow("SIGTERM with the close's question open") << int(SIGTERM) << "close question";
    QTest::newRow("SIGTERM with the open's question open") << int(SIGTERM) << "open question";
    QTest::newRow("SIGTERM with the save dialog open") << int(SIGTERM) << "save dialog";
}

// Raises a real signal in the test process, either with no modal open or from inside the handler
// of one, and checks that the form closes without any further modal and without writing the
// sample.
void TestSampleDocument::terminationSignalEndsWithoutAQuestion()
{
    QFETCH(int, signal);
    QFETCH(QString, open);
    // Runs on every way out, including the early return of a failed check, so that handlers tied
    // to this row's form do not outlive the row.
    const auto defaultHandlers = qScopeGuard([] {
        for (const int s : {SIGTERM, SIGHUP, SIGINT})
            std::signal(s, SIG_DFL);
    });
    Window window;
    app::TForm1 &form = window.form;
    app::closeOnTerminationSignals(form);
    form.Memo2->setPlainText(QString());
    type(form, "Tea 80");
    // The list of files before the signal; an unchanged list afterwards shows that the text was
    // not saved anywhere.
    const QStringList before = QDir(files_->path()).entryList(QDir::Files);

    // The signal comes when the row's question or dialog is up; from then
    // on, any other would be one too many.
    StderrCapture err;
    std::unique_ptr<UnexpectedModals> boxes;
    // Starts watching for modals just before the signal, and so also marks that the signal was
    // sent: the wait below relies on boxes being set.
    const auto signalNow = [&](QWidget *) {
        boxes = std::make_unique<UnexpectedModals>();
        QCOMPARE(::raise(signal), 0);
    };
    // The close and the open bring up the same question, so one handler serves both. The name
    // check makes sure that the signal meets the modal the row is about.
    const auto questionUp = [&](QWidget *w) {
        QCOMPARE(w->objectName(), QString("UnsavedSample"));
        signalNow(w);
    };
    const auto saveDialogUp = [&](QWidget *w) {
        QCOMPARE(w->objectName(), QString("SaveDialog1"));
        signalNow(w);
    };
    // Kept outside the branches so that the script is still alive during the waits further down.
    std::unique_ptr<ModalScript> script;
    if (open.isEmpty()) {
        // No modal is involved in this row, and the handler makes no use of its argument.
        signalNow(nullptr);
    } else if (open == "close question") {
        script = std::make_unique<ModalScript>(QList<ModalScript::Handler>{questionUp});
        form.close();
    } else if (open == "open question") {
        script = std::make_unique<ModalScript>(QList<ModalScript::Handler>{questionUp});
        form.N2->trigger();
    } else if (open == "save dialog") {
        // The sample has no file yet, so choosing to save leads to the save dialog; the signal
        // comes there, with the save begun but no name given.
        script = std::make_unique<ModalScript>(QList<ModalScript::Handler>{clickButton("SaveSample"), saveDialogUp});
        form.close();
    }
    // This must come first, as boxes is dereferenced below. The window then closes from the event
    // loop, which the waiting checks keep running.
    QTRY_VERIFY(boxes);
    QTRY_VERIFY(!form.isVisible());
    // A question or dialog that was open has to go away too, not just the main window.
    QTRY_COMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(boxes->seen, QStringList());

    // Ended as by a click, the settings saved; the text dropped, said so.
    QVERIFY(QFileInfo::exists(frontend::settingsLocation()));
    QCOMPARE(QDir(files_->path()).entryList(QDir::Files), before);
    // The whole captured output is compared, so a repeated message or any other line on stderr
    // fails the test as well.
    QCOMPARE(err.text(), QString("tarvelin: несохранённые изменения образца чека потеряны: программа "
                                 "завершена извне, без вопроса.\n"));
}

// The test class is defined in this .cpp file, so its moc output has to be included here, after
// the class.
QTEST_MAIN(TestSampleDocument)
#include "test_sample_document.moc"
