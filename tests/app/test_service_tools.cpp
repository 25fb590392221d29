// The technician's tools in the "Сервис" menu, offscreen: commands typed by
// hand, the log by frames, the log appended to a file.

#include "app/command_window.h"
#include "app/tform1.h"
#include "app/trace_window.h"
#include "link/control_bytes.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_port.h"
#include "tests/support/message_box_catcher.h"
#include "tests/support/modal_script.h"
#include "tests/support/saved_state.h"
#include "trace_reading/trace_text.h"

#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

namespace {

// The window's port, made on the device thread: one fake with the given
// devices; `log` sees everything the port did.
struct Ports {
    // Read when the factory runs, so a test fills the table before it makes its window. Left
    // empty, the port has no device behind it, which is enough for the tests that send nothing.
    QHash<QString, FakePort::Device> devices;
    FakePort *port = nullptr;  // lives on the device thread; read only while idle

    // The lambda keeps `this`, so a Ports object has to outlive the window it serves. The tests
    // declare it before the form, and locals are destroyed in reverse order.
    app::DeviceThread::PortFactory factory()
    {
        return [this] {
            auto made = std::make_unique<FakePort>();
            for (auto it = devices.cbegin(); it != devices.cend(); ++it)
                made->addPort(it.key(), it.value());
            // Taken before ownership moves to the caller. The pointer owns nothing, so it is good
            // only as long as the window keeps its port.
            port = made.get();
            return made;
        };
    }
};

// One text per direct child, in row order, so an index into the result is a row number. The frame
// view's columns, as the tests below read them: 0 time of day, 1 offset with a leading "+", 2
// direction, 3 bytes in hex, 4 meaning.
QStringList childTexts(const QTreeWidgetItem *step, int column)
{
    QStringList texts;
    for (int i = 0; i < step->childCount(); ++i)
        texts << step->child(i)->text(column);
    return texts;
}

// Object names, looked up with findChild, of the controls that have to be disabled while an
// operation runs. Renaming a control in the form means renaming it here too.
const QStringList deviceControls{"ComboBox1", "ComboBox2", "Button4", "Button12",
                                 "Button15",  "Button2",   "Button48", "Button1"};

}  // namespace

class TestServiceTools : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setApplicationName("Tarvelin"); }
    void init() { forgetSavedState(); }

    void menuOffersTheTools();
    void commandGoesThroughTheExchange();
    void badInputSendsNothing_data();
    void badInputSendsNothing();
    void closedPortStaysClosed();
    void frameFollowsThePasswordBox();
    void historyRecallsAndRepeats();

    void frameViewShowsStepsAndRows();
    void failedStepsFilterAndFolding();
    void copyingSelectedRows();
    void enterDoesNotClearTheLog_data();
    void enterDoesNotClearTheLog();

    void logFileChosenFromTheMenu();
    void logFileIsNotRememberedAcrossRuns();
    void logFileWriteErrorTurnsItOffOnce();
    void logFileIsNamedWhileWritten_data();
    void logFileIsNamedWhileWritten();
    void logFileOffersWhatTheLogHolds_data();
    void logFileOffersWhatTheLogHolds();
};

// Compares the whole list, so an added, missing or reordered menu entry fails as well as a changed
// text. No device is needed: nothing is sent.
void TestServiceTools::menuOffersTheTools()
{
    Ports ports;
    app::TForm1 form(ports.factory());
    QStringList items;
    for (QAction *action : form.ServiceMenu->actions())
        items << action->text();
    // Each with its mnemonic, the visible texts as they were.
    QCOMPARE(items, QStringList({"&Журнал обмена", "&Команда ФР…", "Журнал в &файл…"}));
    QVERIFY(form.TraceFileAction->isCheckable());
    QVERIFY(!form.TraceFileAction->isChecked());
}

void TestServiceTools::commandGoesThroughTheExchange()
{
    Ports ports;
    // Byte 3 of a frame is the command, after 02, 00 and the password. Any command but 4C gets
    // code 66, so the "00" checked further down can come only from the command typed by hand, not
    // from the state query that connecting makes.
    ports.devices.insert("COM1", FakePort::answering([](const QByteArray &frame) {
        return quint8(frame[3]) == 0x4C ? bytes({0x55, 0x00}) : bytes({0x55, 0x66});
    }));
    app::TForm1 form(ports.factory());
    form.show();
    form.Button4Click();
    QTRY_VERIFY(!form.operationRunning());
    // Kept to show at the end that sending a command by hand does not open the port again.
    const QStringList opensBefore = ports.port->opens();

    form.CommandAction->trigger();
    app::CommandWindow *window = form.findChild<app::CommandWindow *>();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->windowTitle(), QString("Команда ФР"));
    QVERIFY(window->PasswordLabel->text().startsWith("30 "));

    QTest::keyClicks(window->CommandEdit, "4c");
    QTest::keyClicks(window->DataEdit, "41 10 03");
    // The last byte is the XOR of what follows the leading 02, the closing 03 included:
    // 00^30^4C^41^10^03^03 = 2D. The 03 among the data is shown as it is, not escaped. The command
    // typed in lower case comes out in upper case.
    QCOMPARE(window->FrameView->text(), QString("02 00 30 4C 41 10 03 03 2D"));
    QCOMPARE(window->InputProblem->text(), QString());

    // Drops the bytes of connecting, so that position 0 of `sent` is the enquiry of this exchange.
    ports.port->sent.clear();
    QTest::keyClick(window->DataEdit, Qt::Key_Return);  // Enter sends
    // Checked without waiting: the operation counts as running before the key press returns, so a
    // second command cannot be started in between.
    QVERIFY(form.operationRunning());
    QVERIFY(!window->SendButton->isEnabled());
    for (const QString &name : deviceControls)
        QVERIFY2(!form.findChild<QWidget *>(name)->isEnabled(), qPrintable(name));

    QTRY_VERIFY(!form.operationRunning());
    QVERIFY(window->SendButton->isEnabled());
    QVERIFY(form.Button4->isEnabled());
    // The frame shown is the frame that went out, after the enquiry.
    QCOMPARE(ports.port->sent.mid(1, 9).toHex(' ').toUpper(), QByteArray("02 00 30 4C 41 10 03 03 2D"));
    // Waited for on its own, since the result text may arrive after the operation has ended.
    QTRY_VERIFY(window->ResultView->toPlainText().contains("Код: 00-Ошибок нет"));
    const QString result = window->ResultView->toPlainText();
    QVERIFY2(result.contains("команда 4C, данные 41 10 03"), qPrintable(result));
    QVERIFY(result.contains("Запрос: 02 00 30 4C 41 10 03 03 2D\n"));
    // The device gave only 55 00; the 02 and 03 around it belong to the frame. Its checksum is
    // 55^00^03 = 56, the value shown as correct in the next check.
    QVERIFY(result.contains("Ответ: 02 55 00 03\n"));
    QVERIFY(result.contains("Контрольная сумма: верна (56)\n"));
    QVERIFY(result.contains("Время обмена: "));
    // Reported like every command; the port left as it was.
    QCOMPARE(form.StatusPanel1->text(), QString("00-Ошибок нет"));
    QCOMPARE(ports.port->opens(), opensBefore);
    QVERIFY(ports.port->isOpen());
    QVERIFY(!ports.port->log.contains("close"));
}

// Qt Test runs badInputSendsNothing once for each row. The messages are compared whole, so a
// change of wording in the window has to be made here too.
void TestServiceTools::badInputSendsNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("problem");
    QTest::newRow("no command") << "" << "" << "Команда: не задан байт команды.";
    QTest::newRow("digit missing") << "4" << ""
                                   << "Команда: в «4» не хватает цифры: байт пишется двумя шестнадцатеричными цифрами.";
    // The command field takes exactly one byte: "4545" is valid hex, but it is two bytes.
    QTest::newRow("two command bytes") << "4545" << ""
                                       << "Команда: один байт (две шестнадцатеричные цифры), а задано 2 байта.";
    QTest::newRow("not hex") << "45" << "0G" << "Данные: «G» не шестнадцатеричная цифра (0–9, A–F).";
    // One byte over the limit: "20" repeated 58 times is 58 bytes, and a frame takes 57.
    QTest::newRow("too long") << "4C" << QString("20").repeated(58)
                              << "Данные: задано 58 байт, а в кадр помещается не больше 57 байт.";
}

// The port is opened first, so that an open port with a willing device is there and the bad input
// alone is what keeps the command from going out.
void TestServiceTools::badInputSendsNothing()
{
    QFETCH(QString, command);
    QFETCH(QString, data);
    QFETCH(QString, problem);
    Ports ports;
    ports.devices.insert("COM1", FakePort::answering(bytes({0x55, 0x00})));
    app::TForm1 form(ports.factory());
    form.show();
    form.Button4Click();
    QTRY_VERIFY(!form.operationRunning());
    ports.port->sent.clear();

    app::CommandWindow *window = form.showCommandWindow();
    window->CommandEdit->setText(command);
    window->DataEdit->setText(data);
    QTest::mouseClick(window->SendButton, Qt::LeftButton);

    QVERIFY(!form.operationRunning());
    QCOMPARE(window->InputProblem->text(), problem);
    QVERIFY(window->InputProblem->isVisibleTo(window));
    // No frame is shown for input that cannot be sent, not even a partial one.
    QCOMPARE(window->FrameView->text(), QString());
    // That nothing happens cannot be polled for, so the device thread gets a moment in which a
    // wrongly sent frame would show up in `sent`.
    QTest::qWait(50);
    QCOMPARE(ports.port->sent, QByteArray());
    // A refused command leaves no trace in the history, so Up and Repeat cannot bring it back.
    QVERIFY(window->history().isEmpty());
    QVERIFY(window->ResultView->toPlainText().isEmpty());
}

void TestServiceTools::closedPortStaysClosed()
{
    Ports ports;
    // This device would answer, so the empty `sent` below is due to the closed port and not to a
    // missing device.
    ports.devices.insert("COM1", FakePort::answering(bytes({0x55, 0x00})));
    app::TForm1 form(ports.factory());
    form.show();
    app::CommandWindow *window = form.showCommandWindow();
    window->CommandEdit->setText("45");
    // Nothing has pressed the connect button. The command still runs as an operation and ends with
    // a message, but it must not open the port by itself, hence the empty opens() below.
    window->send();
    QTRY_VERIFY(!form.operationRunning());
    QTRY_VERIFY(!window->ResultView->toPlainText().isEmpty());
    QVERIFY(window->ResultView->toPlainText().contains(
        "Порт закрыт: команда не отправлена. Откройте его кнопкой «Подключить ФР»."));
    QVERIFY(!ports.port->isOpen());
    QCOMPARE(ports.port->opens(), QStringList());
    QCOMPARE(ports.port->sent, QByteArray());
}

// The frame shown is rebuilt when the password box of the main window changes, with no key pressed
// in the command window. The password is byte 2 and enters the checksum: 30^45^03 = 76, 1F^45^03 =
// 59, 00^45^03 = 46.
void TestServiceTools::frameFollowsThePasswordBox()
{
    Ports ports;
    app::TForm1 form(ports.factory());
    app::CommandWindow *window = form.showCommandWindow();
    window->CommandEdit->setText("45");
    QCOMPARE(window->FrameView->text(), QString("02 00 30 45 03 76"));
    // The trailing "h" is no part of the number: the byte is 1F.
    form.Edit33->setText("1Fh");
    QCOMPARE(window->FrameView->text(), QString("02 00 1F 45 03 59"));
    QVERIFY(window->PasswordLabel->text().startsWith("1F "));
    form.Edit33->setText("abc!");  // no hex: the password byte is 0, as for every command
    QCOMPARE(window->FrameView->text(), QString("02 00 00 45 03 46"));
}

void TestServiceTools::historyRecallsAndRepeats()
{
    Ports ports;
    // Shared with the device's lambda, which appends on the device thread. The test touches the
    // list only between operations.
    auto frames = std::make_shared<QList<QByteArray>>();
    ports.devices.insert("COM1", FakePort::answering([frames](const QByteArray &frame) {
        frames->append(frame);
        return bytes({0x55, 0x00});
    }));
    app::TForm1 form(ports.factory());
    form.show();
    form.Button4Click();
    QTRY_VERIFY(!form.operationRunning());
    app::CommandWindow *window = form.showCommandWindow();
    QVERIFY(!window->RepeatButton->isEnabled());  // nothing to repeat yet

    const auto sendTyped = [&](const QString &command, const QString &data) {
        window->CommandEdit->setText(command);
        window->DataEdit->setText(data);
        QTest::mouseClick(window->SendButton, Qt::LeftButton);
        QTRY_VERIFY(!form.operationRunning());
    };
    // Connecting has already sent a state query. With that gone, index 0 is 45, 1 is 75 and 2 is
    // 3F.
    frames->clear();
    sendTyped("45", "");
    sendTyped("75", "01");
    sendTyped("3F", "");

    // Up goes back through the commands sent, Down forward and back to
    // what was being typed.
    window->CommandEdit->setText("87");
    window->CommandEdit->setFocus();
    QTest::keyClick(window->CommandEdit, Qt::Key_Up);
    QCOMPARE(window->CommandEdit->text(), QString("3F"));
    QTest::keyClick(window->CommandEdit, Qt::Key_Up);
    QCOMPARE(window->CommandEdit->text(), QString("75"));
    QCOMPARE(window->DataEdit->text(), QString("01"));
    // Up works from the data field as well and moves through the same history, recalling command
    // and data together.
    QTest::keyClick(window->DataEdit, Qt::Key_Up);
    QCOMPARE(window->CommandEdit->text(), QString("45"));
    QTest::keyClick(window->CommandEdit, Qt::Key_Up);  // no older one
    QCOMPARE(window->CommandEdit->text(), QString("45"));
    // Two steps down from 45: first 75, then 3F, the newest.
    QTest::keyClick(window->CommandEdit, Qt::Key_Down);
    QTest::keyClick(window->CommandEdit, Qt::Key_Down);
    QCOMPARE(window->CommandEdit->text(), QString("3F"));
    // One step past the newest entry restores the unsent draft: 87 with empty data.
    QTest::keyClick(window->CommandEdit, Qt::Key_Down);
    QCOMPARE(window->CommandEdit->text(), QString("87"));
    QCOMPARE(window->DataEdit->text(), QString());

    // Repeat sends the last command again, whatever the fields hold.
    QVERIFY(window->RepeatButton->isEnabled());
    QTest::mouseClick(window->RepeatButton, Qt::LeftButton);
    QTRY_VERIFY(!form.operationRunning());
    QCOMPARE(frames->size(), 4);
    // The fourth frame equals the third, 3F, although the fields hold 87.
    QCOMPARE(frames->at(3), frames->at(2));
    QCOMPARE(frames->at(1).toHex(' ').toUpper(), QByteArray("02 00 30 75 01 03 47"));
}

void TestServiceTools::frameViewShowsStepsAndRows()
{
    // A state answer of 22 bytes: 55, then code 00 and zeros. The fake gives it to whatever frame
    // comes in.
    QByteArray state(22, '\0');
    state[0] = 0x55;
    Ports ports;
    ports.devices.insert("COM1", FakePort::answering(state));
    app::TForm1 form(ports.factory());
    form.show();
    app::TraceWindow *log = form.showTrace();
    QCOMPARE(log->byteSwitch()->text(), QString("&Байты"));
    QVERIFY(log->byteSwitch()->isChecked());
    // The filter works on steps, which the byte view does not have, so it is enabled together with
    // the frame view.
    QVERIFY(!log->failedOnly()->isEnabled());
    log->frameSwitch()->click();
    QVERIFY(log->frameView()->isVisible());
    QVERIFY(!log->view()->isVisible());
    QVERIFY(log->failedOnly()->isEnabled());

    form.Button4Click();
    QTRY_VERIFY(!form.operationRunning());
    // Connecting to a ready device makes two steps: the connection itself and the state query.
    QTRY_COMPARE(log->frameView()->topLevelItemCount(), 2);
    QTreeWidget *tree = log->frameView();
    QVERIFY(tree->topLevelItem(0)->text(0).endsWith("  Подключение: COM1, 115200"));
    QTreeWidgetItem *query = tree->topLevelItem(1);
    QVERIFY(query->text(0).endsWith("  Состояние ФР (3F)"));
    QVERIFY(query->isExpanded());
    // The row indexes below depend on this order: row 3 is the request going out, row 8 the
    // device's answer, and the last row, without a direction, the outcome.
    QCOMPARE(childTexts(query, 2), QStringList({"→ ФР", "← ФР", "", "→ ФР", "← ФР", "→ ФР", "← ФР", "→ ФР",
                                                "← ФР", "→ ФР", "← ФР", ""}));
    QCOMPARE(childTexts(query, 3)[3], QString("02 00 30 3F 03 0C"));
    QCOMPARE(childTexts(query, 4)[3], QString("запрос: пароль 30, команда 3F, без данных, КС 0C верна"));
    QVERIFY(childTexts(query, 4)[8].startsWith("ответ: код 00-Ошибок нет, КС "));
    QCOMPARE(childTexts(query, 4).last(), QString("=> 00-Ошибок нет"));
    // Time and offset differ from run to run, so only their form is checked.
    QVERIFY(childTexts(query, 0)[0].contains(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$")));
    QVERIFY(childTexts(query, 1)[0].startsWith("+"));

    // The byte view stays as it was.
    log->byteSwitch()->click();
    QVERIFY(log->view()->isVisible());
    QVERIFY(log->view()->toPlainText().contains("-> 05 ENQ"));
}

void TestServiceTools::failedStepsFilterAndFolding()
{
    Ports ports;
    ports.devices.insert("COM1", FakePort::answering(bytes({0x55, 0x00})));
    // Answers with NAK, which the window reports as a busy device. The connection fails there and
    // no state query follows.
    ports.devices.insert("COM2", FakePort::replying(devlink::NAK));
    app::TForm1 form(ports.factory());
    form.show();
    app::TraceWindow *log = form.showTrace();
    log->frameSwitch()->click();

    form.Button4Click();  // COM1: ready, its state query sound
    QTRY_VERIFY(!form.operationRunning());
    form.ComboBox1->setEditText("COM2");
    form.Button4Click();  // COM2: busy
    QTRY_VERIFY(!form.operationRunning());
    // Two steps from COM1 and one from COM2, so the failed one has index 2.
    QTRY_COMPARE(log->frameView()->topLevelItemCount(), 3);
    QTreeWidget *tree = log->frameView();
    QVERIFY(tree->topLevelItem(2)->text(0).endsWith("Подключение: COM2, 115200  — неудача"));

    log->failedOnly()->click();
    QVERIFY(tree->topLevelItem(0)->isHidden());
    QVERIFY(tree->topLevelItem(1)->isHidden());
    QVERIFY(!tree->topLevelItem(2)->isHidden());
    // New steps follow the filter as they come.
    form.ComboBox1->setEditText("COM1");
    form.Button4Click();
    QTRY_VERIFY(!form.operationRunning());
    // The second connection to COM1 adds steps 3 and 4, both successful, so the filter has to hide
    // them on arrival.
    QTRY_COMPARE(tree->topLevelItemCount(), 5);
    QVERIFY(tree->topLevelItem(3)->isHidden() && tree->topLevelItem(4)->isHidden());
    log->failedOnly()->click();
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        QVERIFY(!tree->topLevelItem(i)->isHidden());

    // A step folds and unfolds from the keyboard.
    QTreeWidgetItem *busy = tree->topLevelItem(2);
    // The tree's Left and Right keys act on the current item, so it is set before the keys are
    // sent.
    tree->setCurrentItem(busy);
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Left);
    QVERIFY(!busy->isExpanded());
    QTest::keyClick(tree, Qt::Key_Right);
    QVERIFY(busy->isExpanded());
}

void TestServiceTools::copyingSelectedRows()
{
    Ports ports;
    ports.devices.insert("COM1", FakePort::replying(devlink::NAK));
    app::TForm1 form(ports.factory());
    form.show();
    app::TraceWindow *log = form.showTrace();
    log->frameSwitch()->click();
    form.Button4Click();
    QTRY_VERIFY(!form.operationRunning());
    QTRY_COMPARE(log->frameView()->topLevelItemCount(), 1);
    QTreeWidget *tree = log->frameView();
    QTreeWidgetItem *step = tree->topLevelItem(0);
    // The failed connection has four rows, the outcome last; the counts below rest on that.
    QCOMPARE(childTexts(step, 4), QStringList({"порт открыт: COM1, 115200", "ENQ: ФР готов?", "NAK: ФР занят",
                                               "=> ФР занят (NAK)"}));

    // Rows 1 and 2 only; their step is not selected, yet its heading is copied too, so that the
    // rows can be placed.
    step->child(1)->setSelected(true);
    step->child(2)->setSelected(true);
    tree->setFocus();
    // Emptied first, so that text left over from before cannot pass for the copy.
    QApplication::clipboard()->clear();
    QTest::keySequence(tree, QKeySequence::Copy);
    const QStringList lines = QApplication::clipboard()->text().split('\n');
    QCOMPARE(lines.size(), 4);  // the step's heading, two rows, the final line break
    QVERIFY2(lines[0].startsWith("==== ") && lines[0].endsWith("  Подключение: COM1, 115200  [неудача]"),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].endsWith(" мс  → ФР  05  ENQ: ФР готов?"), qPrintable(lines[1]));
    QVERIFY2(lines[2].endsWith(" мс  ← ФР  15  NAK: ФР занят  [!]"), qPrintable(lines[2]));
    QCOMPARE(lines[3], QString());

    // A selected step brings all its rows.
    tree->clearSelection();
    step->setSelected(true);
    // Five line ends: the heading and the step's four rows.
    QCOMPARE(log->selectedFramesText().count('\n'), 5);
}

void TestServiceTools::enterDoesNotClearTheLog_data()
{
    QTest::addColumn<QString>("focus");
    QTest::newRow("byte view") << "TraceView";
    QTest::newRow("frame view") << "FrameView";
    QTest::newRow("clear button") << "TraceClear";
    QTest::newRow("save button") << "TraceSave";
    QTest::newRow("copy-all button") << "TraceCopyAll";
    QTest::newRow("search box") << "TraceSearch";
}

void TestServiceTools::enterDoesNotClearTheLog()
{
    QFETCH(QString, focus);
    Ports ports;
    ports.devices.insert("COM1", FakePort::answering(bytes({0x55, 0x00})));
    app::TForm1 form(ports.factory());
    form.show();
    form.Button4Click();
    QTRY_VERIFY(!form.operationRunning());
    app::TraceWindow *log = form.showTrace();
    QVERIFY(QTest::qWaitForWindowExposed(log));
    if (focus == "FrameView" || focus == "TraceSearch")
        log->frameSwitch()->click();
    QTRY_VERIFY(log->view()->toPlainText().contains("Состояние ФР (3F)"));
    const QString before = log->view()->toPlainText();
    const qsizetype events = form.trace().since(0).size();
    const int steps = log->frameView()->topLevelItemCount();

    QWidget *target = log->findChild<QWidget *>(focus);
    QVERIFY(target);
    target->setFocus();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(target, key);
        QTest::keyClick(log, key);
    }

    QCOMPARE(log->view()->toPlainText(), before);
    QCOMPARE(form.trace().since(0).size(), events);
    QCOMPARE(log->frameView()->topLevelItemCount(), steps);
    QVERIFY(log->isVisible());
}

void TestServiceTools::logFileChosenFromTheMenu()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("журнал.txt");
    Ports ports;
    ports.devices.insert("COM1", FakePort::answering(bytes({0x55, 0x00})));
    app::TForm1 form(ports.factory());
    form.show();

    // The file dialog is modal: answer it once it is up.
    QTimer::singleShot(0, [&] {
        // Runs inside the dialog's own event loop, because trigger() below does not return until
        // the dialog is closed.
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QString("Журнал в файл"));
        // As the sample dialogs: "Любой файл (*.*)" lists names without a dot too.
        QCOMPARE(dialog->nameFilters(), QStringList({"Текстовый (*.txt) (*.txt)", "Любой файл (*.*) (*)"}));
        // With this option Qt hides the last bracket of a filter, so the user reads "Любой файл
        // (*.*)" while the pattern in use is "*".
        QVERIFY(dialog->testOption(QFileDialog::HideNameFilterDetails));
        dialog->selectFile(path);
        // QFileDialog makes accept() protected, but it is public in QDialog. The call is virtual,
        // so the file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept();
    });
    form.TraceFileAction->trigger();
    QVERIFY(form.TraceFileAction->isChecked());
    QCOMPARE(form.traceFilePath(), path);

    form.Button4Click();
    QTRY_VERIFY(!form.operationRunning());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    QVERIFY(written.contains("  Подключение: COM1, 115200\n"));
    QVERIFY(written.contains("-> 05 ENQ\n"));
    QVERIFY(written.endsWith("=> 00-Ошибок нет\n"));  // the operation's last step too
    // The same QFile is opened again below, and open() fails on a file that is already open.
    file.close();

    // Turned off from the menu: nothing more is appended.
    form.TraceFileAction->trigger();
    QVERIFY(!form.TraceFileAction->isChecked());
    QCOMPARE(form.traceFilePath(), QString());
    // Another device operation, which would add to the file if logging were still on; the contents
    // must equal what was read before.
    form.Button2Click();
    QTRY_VERIFY(!form.operationRunning());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), written);
}

void TestServiceTools::logFileIsNotRememberedAcrossRuns()
{
    QTemporaryDir dir;
    Ports ports;
    {
        app::TForm1 form(ports.factory());
        form.show();
        QVERIFY(form.startTraceFile(dir.filePath("log.txt")));
        // Closing the window saves its settings, so this is where the log file's path could get
        // into them.
        QVERIFY(form.close());
    }
    // The second window starts from the settings just saved, with a port table of its own. The log
    // file must be off in it.
    Ports again;
    app::TForm1 form(again.factory());
    form.show();
    QVERIFY(!form.TraceFileAction->isChecked());
    QCOMPARE(form.traceFilePath(), QString());
}

void TestServiceTools::logFileWriteErrorTurnsItOffOnce()
{
    if (!QFile::exists("/dev/full"))
        QSKIP("no /dev/full here");
    Ports ports;
    ports.devices.insert("COM1", FakePort::answering(bytes({0x55, 0x00})));
    app::TForm1 form(ports.factory());
    form.show();
    // Opening succeeds, so the failure first shows when a step is written, in the middle of an
    // operation.
    QVERIFY(form.startTraceFile("/dev/full"));  // opens; every write fails with ENOSPC

    MessageBoxCatcher boxes;
    form.Button4Click();
    QTRY_VERIFY(!form.operationRunning());
    // One operation writes several lines, but the user gets a single message, and it names the
    // file.
    QTRY_COMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts[0].contains("/dev/full"), qPrintable(boxes.texts[0]));
    QTRY_VERIFY(!form.TraceFileAction->isChecked());
    QCOMPARE(form.traceFilePath(), QString());

    form.Button2Click();
    QTRY_VERIFY(!form.operationRunning());
    // Gives a second message box time to appear before the count is checked again.
    QTest::qWait(100);
    QCOMPARE(boxes.texts.size(), 1);
    // The log window's own record goes on.
    QVERIFY(!form.trace().since(0).isEmpty());
}

void TestServiceTools::logFileIsNamedWhileWritten_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("inMenu");
    QTest::newRow("plain") << "обмен.txt" << "Журнал в &файл: обмен.txt";
    // An ampersand in a menu item underlines the letter after it.
    QTest::newRow("ampersand") << "чек&сдача.txt" << "Журнал в &файл: чек&&сдача.txt";
    // A line break would split the item.
    QTest::newRow("line break") << "два\nряда.txt" << "Журнал в &файл: два\\nряда.txt";
}

void TestServiceTools::logFileIsNamedWhileWritten()
{
    QFETCH(QString, name);
    QFETCH(QString, inMenu);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    Ports ports;
    app::TForm1 form(ports.factory());
    form.addSession({}, "COM2", "115200", {});
    form.show();
    app::TraceWindow *log = form.showTrace();
    QVERIFY(!log->logFileLabel()->isVisible());

    QVERIFY(form.startTraceFile(path));
    QCOMPARE(form.TraceFileAction->text(), inMenu);
    QVERIFY(form.TraceFileAction->isChecked());
    const QString shown = QString(path).replace('\n', "\\n");
    QCOMPARE(form.TraceFileAction->toolTip(), "Журнал пишется в " + shown);
    QVERIFY(log->logFileLabel()->isVisible());
    QCOMPARE(log->logFileLabel()->text(), "Журнал пишется в файл: " + shown);

    // Another registrar's log is not the one written; back to the first,
    // the window (made anew) says so again.
    app::RegistrarSession *first = form.chosenSession();
    form.chooseSession(form.sessions().last());
    log = form.showTrace();
    QVERIFY(!log->logFileLabel()->isVisible());
    QCOMPARE(form.TraceFileAction->text(), inMenu);
    form.chooseSession(first);
    log = form.showTrace();
    QVERIFY(log->logFileLabel()->isVisible());
    QCOMPARE(log->logFileLabel()->text(), "Журнал пишется в файл: " + shown);

    form.TraceFileAction->trigger();  // off
    QCOMPARE(form.TraceFileAction->text(), QString("Журнал в &файл…"));
    QVERIFY(!form.TraceFileAction->toolTip().contains(dir.path()));
    QVERIFY(!log->logFileLabel()->isVisible());
}

void TestServiceTools::logFileOffersWhatTheLogHolds_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("written");
    QTest::newRow("Записать") << "WriteHeldLog" << true;
    QTest::newRow("Только новые") << "OnlyNewEvents" << false;
    QTest::newRow("Enter") << "Enter" << true;
    QTest::newRow("Esc") << "Esc" << false;
    // Nothing held, nothing asked: the file gets all there is.
    QTest::newRow("log cleared") << "" << true;
}

void TestServiceTools::logFileOffersWhatTheLogHolds()
{
    QFETCH(QString, answer);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString path = dir.filePath("обмен.txt");
    Ports ports;
    ports.devices.insert("COM1", FakePort::answering(bytes({0x55, 0x00})));
    app::TForm1 form(ports.factory());
    form.show();
    form.Button4Click();
    QTRY_VERIFY(!form.operationRunning());
    if (answer.isEmpty())
        form.showTrace()->findChild<QPushButton *>("TraceClear")->click();

    SeenBox asked;
    {
        ModalScript script({chooseFile(path), answer.isEmpty()   ? acceptBox(asked)
                                              : answer == "Enter" ? pressKey(Qt::Key_Return, &asked)
                                              : answer == "Esc"   ? pressKey(Qt::Key_Escape, &asked)
                                                                  : clickButton(answer, &asked)});
        form.TraceFileAction->trigger();
        // The file dialog's answer ends the trigger: a question after it
        // comes up within.
        QCOMPARE(script.done(), !answer.isEmpty());
    }
    if (answer.isEmpty()) {
        QCOMPARE(asked.text, QString());
    } else {
        QCOMPARE(asked.title, QString("Tarvelin"));
        QVERIFY2(asked.text.startsWith("В журнале обмена уже есть записи, с ") &&
                     asked.text.endsWith(". Записать их в файл «обмен.txt» перед новыми?"),
                 qPrintable(asked.text));
    }
    QVERIFY(form.TraceFileAction->isChecked());
    QCOMPARE(form.traceFilePath(), path);

    form.Button2Click();
    QTRY_VERIFY(!form.operationRunning());
    form.stopTraceFile();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString inFile = QString::fromUtf8(file.readAll());
    const QString all = trace_reading::TraceText::of(form.trace().since(0)).join('\n') + '\n';
    if (written) {
        // Every event once, in order, as "Сохранить…" writes the log.
        QCOMPARE(inFile, all);
    } else {
        QVERIFY2(!inFile.contains("Подключение: COM1, 115200"), qPrintable(inFile));
        QVERIFY2(inFile.startsWith("==== ") && inFile.contains("  Запрос кода состояния (45)\n"), qPrintable(inFile));
        QVERIFY(all.endsWith(inFile));
    }
}

// Provides main() with a QApplication. The moc file is included after the class because a Q_OBJECT
// class declared in a .cpp needs its generated code in the same unit.
QTEST_MAIN(TestServiceTools)
#include "test_service_tools.moc"
