// The receipt sample as the window's document, offscreen: its file and its
// changed mark in the title.

#include "app/tform1.h"
#include "print/sample_file.h"
#include "tests/support/fake_port.h"
#include "tests/support/modal_script.h"

#include <QtTest>

#include <QAccessible>
#include <QAction>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QWindow>

namespace {

const QString caption = "Tarvelin  ПЕЧАТЬ v1";

// A device on COM1 whose state answer names model 1B, "ФЕЛИКС-3СК".
DeviceThread::PortFactory deviceWithModel()
{
    QByteArray state(22, '\0');
    state[0] = 0x55;
    state[14] = 0x1B;
    return [state] {
        auto port = std::make_unique<FakePort>();
        port->addPort("COM1", FakePort::answering(state));
        return port;
    };
}

// The title as the window system and a screen reader get it: Qt's "[*]"
// made the mark, or nothing.
QString shownTitle(const QWidget &window)
{
    return window.windowHandle() ? window.windowHandle()->title() : QStringLiteral("<not shown>");
}

QString accessibleName(QWidget &window)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&window);
    return face ? face->text(QAccessible::Name) : QStringLiteral("<none>");
}

// Types at the end of the receipt memo, as the user does.
void type(TForm1 &form, const QString &keys)
{
    form.Memo2->setFocus();
    form.Memo2->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.Memo2, keys);
}

struct Window {
    explicit Window(DeviceThread::PortFactory ports) : form(std::move(ports))
    {
        form.show();
        form.PageControl1->setCurrentWidget(form.TabSheet11);
        [this] { QVERIFY(QTest::qWaitForWindowExposed(&form)); }();
    }
    // "Открыть" of that file, answering nothing but the dialog.
    void open(const QString &path)
    {
        ModalScript script({chooseFile(path)});
        form.N2->trigger();
        [&] { QTRY_VERIFY(script.done()); }();
    }
    // "Сохранить" to that file, as a new one.
    void save(const QString &path)
    {
        SeenBox saved;
        ModalScript script({chooseFile(path), acceptBox(saved)});
        form.N3->trigger();
        [&] {
            QTRY_VERIFY(script.done());
            QCOMPARE(saved.text, QString("Файл  сохранен."));
        }();
    }
    TForm1 form;
};

}  // namespace

class TestSampleDocument : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void titleNamesTheFileAndMarksAChange();

private:
    std::unique_ptr<QTemporaryDir> files_;
};

void TestSampleDocument::initTestCase()
{
    QApplication::setApplicationName("Tarvelin");
    QVERIFY(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"));
}

void TestSampleDocument::init()
{
    files_ = std::make_unique<QTemporaryDir>();
    QVERIFY(files_->isValid());
}

void TestSampleDocument::titleNamesTheFileAndMarksAChange()
{
    Window window(deviceWithModel());
    TForm1 &form = window.form;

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

    type(form, "y");
    QCOMPARE(shownTitle(form), caption + " — чек.txt*");
    QCOMPARE(accessibleName(form), caption + " — чек.txt*");

    // A state query puts the model in place of the caption; the file and
    // the mark stay.
    form.Button4Click();
    QTRY_VERIFY(!form.operationRunning());
    QCOMPARE(shownTitle(form), QString("ФЕЛИКС-3СК — чек.txt*"));

    // Undone back to what was saved: unchanged again.
    QTest::keyClick(form.Memo2, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(shownTitle(form), QString("ФЕЛИКС-3СК — чек.txt"));

    // Another file opened names that one; a name holding Qt's mark
    // placeholder shows it as text.
    const QString odd = files_->filePath("чек[*].txt");
    QVERIFY(print::saveSampleFile(odd, "Кофе\n").ok);
    window.open(odd);
    QCOMPARE(shownTitle(form), QString("ФЕЛИКС-3СК — чек[*].txt"));
    type(form, "z");
    QCOMPARE(shownTitle(form), QString("ФЕЛИКС-3СК — чек[*].txt*"));
}

QTEST_MAIN(TestSampleDocument)
#include "test_sample_document.moc"
