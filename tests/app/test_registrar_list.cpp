// The window's list of registrars: several simulated devices on
// pseudo-terminals behind a ports directory of the test's own, each
// registrar with its own connection, state and status.

#include "app/tform1.h"
#include "frontend/saved_settings.h"
#include "port/serial_port.h"
#include "sim/simulator.h"
#include "tests/support/fixed_device_clock.h"

#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <memory>

namespace {

// The column order the tests rely on is name, port, speed, state, model, serial number, numbered
// from 0. The helpers below also use a literal 1 for the port and one test a literal 5 for the
// serial number, so a moved column means changing those too.
constexpr int stateColumn = 3;

// Finds the row by its port text, the first match winning. A missing row gives a text naming the
// port, so that a failed QCOMPARE shows which port was absent instead of an empty string.
QString stateOf(const app::TForm1 &form, const QString &port)
{
    for (int i = 0; i < form.RegistrarList->topLevelItemCount(); ++i)
        if (form.RegistrarList->topLevelItem(i)->text(1) == port)
            return form.RegistrarList->topLevelItem(i)->text(stateColumn);
    return QStringLiteral("(no row for %1)").arg(port);
}

// Takes the item's own column count, so comparing the result with a literal list checks the number
// of columns as well as their texts. No row gives an empty list, on which value(n) yields an empty
// string.
QStringList rowOf(const app::TForm1 &form, const QString &port)
{
    for (int i = 0; i < form.RegistrarList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = form.RegistrarList->topLevelItem(i);
        if (item->text(1) == port) {
            QStringList texts;
            for (int c = 0; c < item->columnCount(); ++c)
                texts << item->text(c);
            return texts;
        }
    }
    return {};
}

// Searches the form's sessions, not the row texts. The pointer is the form's and must not be
// deleted here; it is null when no session has that port, so callers pass a port already known to
// be listed.
app::RegistrarSession *sessionOn(const app::TForm1 &form, const QString &port)
{
    for (app::RegistrarSession *session : form.sessions())
        if (session->port == port)
            return session;
    return nullptr;
}

// Looks at each session and not only the chosen one, so waiting on it also waits for work on
// registrars that are not shown. An empty list counts as idle.
bool idle(const app::TForm1 &form)
{
    for (const app::RegistrarSession *session : form.sessions())
        if (session->device().busy())
            return false;
    return true;
}

// "Подключить ФР" on the chosen registrar, through the boxes, to its end.
void connectChosen(app::TForm1 &form, const QString &port, const QString &speed)
{
    form.ComboBox1->setEditText(port);
    form.ComboBox2->setEditText(speed);
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    // Idle means that the attempt ended, not that it succeeded, so callers still check the state.
    // On a timeout the macro returns from this helper alone, which is why the helper is void.
    QTRY_VERIFY_WITH_TIMEOUT(idle(form), 10000);
}

}  // namespace

class TestRegistrarList : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void findAllListsEachRegistrarAndAHeldPort();
    void twoPrintsOnTwoRegistrarsAtOnce();
    void eachRegistrarKeepsItsOwnStatus();
    void pulledAdapterShowsAtOnce();
    void namedRegistrarsComeFromTheSettingsAndGoBack();

private:
    // Starts a simulated device and links it into the ports directory under the given name, so a
    // name never passed here, such as COM7, has nothing behind it. Needs root_ to be set, which
    // init() does.
    sim::Simulator &startDevice(const QString &name, int speed, const std::string &serial)
    {
        // Held by pointer so that a device stays where it is when the vector grows: a test may
        // keep the reference to its first device while it starts a second.
        devices_.push_back(std::make_unique<sim::Simulator>(speed));
        sim::Simulator &device = *devices_.back();
        // The QVERIFY macros leave by a plain return, which a function returning a reference
        // cannot have, so they sit in a void lambda. After a failure the test is marked failed,
        // yet the caller still gets the device.
        [&] {
            QVERIFY(fixDeviceClock(device));
            QVERIFY(device.setSerialNumber(serial));
            std::string error;
            QVERIFY2(device.start(&error), error.c_str());
            QVERIFY2(device.linkInto(ports().toStdString(), name.toStdString(), &error), error.c_str());
        }();
        return device;
    }
    QString ports() const { return root_->filePath("ports"); }

    std::unique_ptr<QTemporaryDir> root_;
    std::vector<std::unique_ptr<sim::Simulator>> devices_;
};

void TestRegistrarList::init()
{
    QApplication::setApplicationName("Tarvelin");
    // A list stored by an earlier test would otherwise be there for the next form to read; only
    // the settings test writes one on purpose.
    QFile::remove(frontend::settingsLocation());
    root_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(root_->path()).mkdir("ports"));
    // The directory is new for each test, so the variable has to be set again each time, before
    // any device, port or form of the test is made.
    qputenv("TARVELIN_PORTS", ports().toLocal8Bit());
}

void TestRegistrarList::cleanup()
{
    // Devices go before the directory that holds their links.
    devices_.clear();
    root_.reset();
    QFile::remove(frontend::settingsLocation());
}

void TestRegistrarList::findAllListsEachRegistrarAndAHeldPort()
{
    startDevice("COM2", 9600, "22222222");
    startDevice("COM4", 115200, "44444444");
    startDevice("COM3", 9600, "33333333");
    port::SerialPort holder;  // another program on COM3
    holder.setName("COM3");
    holder.setSpeed(9600);
    // The port is held from before the search until the end of the test. The holder is declared
    // before the form and so outlives it, which keeps COM3 busy for the later connect as well.
    QVERIFY(holder.open());

    app::TForm1 form;
    form.show();
    QTest::mouseClick(form.FindAllButton, Qt::LeftButton);
    // Checked straight after the click, before events are processed: the search must count as
    // running at once, with connecting disabled for as long.
    QVERIFY(form.operationRunning());
    QVERIFY(!form.Button4->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(idle(form), 30000);
    // Three ports exist but two are counted: the held COM3 gets a row with its state, yet is not a
    // found registrar.
    QCOMPARE(form.StatusPanel2->text(), QString("Найдено ФР: 2"));
    // The first text is empty because a found registrar has no name, and the state shows that the
    // search leaves it unconnected.
    QCOMPARE(rowOf(form, "COM2"), (QStringList{"", "COM2", "9600", "не подключен", "ФЕЛИКС-3СК", "22222222"}));
    QCOMPARE(rowOf(form, "COM4"), (QStringList{"", "COM4", "115200", "не подключен", "ФЕЛИКС-3СК", "44444444"}));
    QCOMPARE(stateOf(form, "COM3"), QString("порт занят другой программой"));

    // Chosen, a found registrar is what the pages act on: its port and speed.
    form.chooseSession(sessionOn(form, "COM2"));
    // Nothing was typed into the boxes; choosing the session filled them, and the click below
    // connects with those values.
    QCOMPARE(form.ComboBox1->currentText(), QString("COM2"));
    QCOMPARE(form.ComboBox2->currentText(), QString("9600"));
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(idle(form), 10000);
    QCOMPARE(stateOf(form, "COM2"), QString("подключен, готов"));
    QCOMPARE(form.StatusPanel1->text(), QString("00-Ошибок нет"));
    // The held one, tried: still held, and said so by the connect itself.
    form.chooseSession(sessionOn(form, "COM3"));
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(idle(form), 10000);
    QCOMPARE(stateOf(form, "COM3"), QString("порт занят другой программой"));
}

void TestRegistrarList::twoPrintsOnTwoRegistrarsAtOnce()
{
    sim::Simulator &first = startDevice("COM2", 115200, "22222222");
    sim::Simulator &second = startDevice("COM4", 115200, "44444444");
    // Slow enough that the first print still runs when the second starts.
    first.setAnswerGap(std::chrono::milliseconds(5));
    second.setAnswerGap(std::chrono::milliseconds(5));

    app::TForm1 form;
    form.show();
    connectChosen(form, "COM2", "115200");
    // Forty repeats end in a line break, which would leave an empty 41st line; chopping one
    // character makes it exactly the 40 lines expected on the tape.
    form.Memo2->setPlainText(QString("строка чека\n").repeated(40).chopped(1));
    QTest::mouseClick(form.Button48, Qt::LeftButton);
    app::RegistrarSession *a = form.chosenSession();
    QVERIFY(a->device().busy());
    QVERIFY(form.Memo2->isReadOnly());

    // A second registrar while the first prints: its controls are free.
    form.ComboBox1->setEditText("COM4");
    app::RegistrarSession *b = form.addSession("Касса 2", "COM4", "115200", {});
    form.chooseSession(b);
    // The controls follow the chosen registrar, so they are free here although the first is still
    // printing.
    QVERIFY(form.Button48->isEnabled());
    QVERIFY(!form.StopButton->isVisible());
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    // Waits for the second registrar alone. Waiting for idle(form) would also wait out the first
    // print, and the check for both being busy would then fail.
    QTRY_VERIFY_WITH_TIMEOUT(!b->device().busy(), 10000);
    QTest::mouseClick(form.Button48, Qt::LeftButton);
    QVERIFY(b->device().busy());
    QVERIFY(a->device().busy());  // both at once
    // COM4 was typed into the port box while the first registrar was chosen and busy; its row must
    // still be found under COM2.
    QCOMPARE(rowOf(form, "COM2").value(stateColumn), QString("выполняется операция"));

    QTRY_VERIFY_WITH_TIMEOUT(idle(form), 30000);
    QVERIFY(!form.Memo2->isReadOnly());
    // The memo is shared, so both devices print the same 40 lines and each tape must hold all of
    // them, with none lost to the other device.
    const std::vector<std::string> tape(40, "P|строка чека");
    QCOMPARE(first.tape(), tape);
    QCOMPARE(second.tape(), tape);
    QCOMPARE(form.StatusPanel2->text(), QString("Напечатано строк 40 из 40"));
    form.chooseSession(a);
    QCOMPARE(form.ComboBox1->currentText(), QString("COM2"));
    QCOMPARE(form.StatusPanel2->text(), QString("Напечатано строк 40 из 40"));
    QCOMPARE(stateOf(form, "COM2"), QString("подключен, готов"));
    QCOMPARE(stateOf(form, "COM4"), QString("подключен, готов"));
    // One port, one registrar: a second one of the list may not open it.
    form.chooseSession(b);
    form.ComboBox1->setEditText("COM2");
    QString refusal;
    // The refusal is a modal box with its own event loop inside the click, so the answer must be
    // queued beforehand. If no box comes up, refusal stays empty and the comparison fails.
    QTimer::singleShot(0, [&refusal] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            refusal = box->text();
            box->accept();
        }
    });
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    // The first registrar has no name, so the message calls it by its port and COM2 appears twice.
    QCOMPARE(refusal, QString("Порт COM2 уже открыт для ФР «COM2» из списка: отключите его там."));
    QVERIFY(!b->device().busy());
    QCOMPARE(stateOf(form, "COM2"), QString("подключен, готов"));
}

void TestRegistrarList::eachRegistrarKeepsItsOwnStatus()
{
    startDevice("COM2", 9600, "22222222");
    app::TForm1 form;
    form.show();
    connectChosen(form, "COM2", "9600");
    QVERIFY(form.Memo1->toPlainText().contains("22222222"));
    QVERIFY(form.windowTitle().startsWith("ФЕЛИКС-3СК"));
    app::RegistrarSession *first = form.chosenSession();
    // The trace shown is the chosen session's: this size must turn to 0 for the new registrar and
    // come back unchanged.
    const int firstLogSize = form.trace().since(0).size();
    QVERIFY(firstLogSize > 0);

    // Another registrar, on a port with nothing behind it.
    app::RegistrarSession *other = form.addSession("Склад", "COM7", "9600", {});
    form.chooseSession(other);
    QCOMPARE(form.ComboBox1->currentText(), QString("COM7"));
    QCOMPARE(form.StatusPanel1->text(), QString());
    // Three line breaks are four empty lines: the memo keeps its shape when there is nothing to
    // show.
    QCOMPARE(form.Memo1->toPlainText(), QString("\n\n\n"));
    QVERIFY(!form.windowTitle().startsWith("ФЕЛИКС-3СК"));
    QCOMPARE(form.trace().since(0).size(), 0);
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(idle(form), 10000);
    QCOMPARE(stateOf(form, "COM7"), QString("порт не найден"));
    QVERIFY(form.StatusPanel2->text().startsWith("COM7: порт не найден"));

    // Back: its panels, memo, caption and log as it left them.
    form.chooseSession(first);
    QCOMPARE(form.StatusPanel1->text(), QString("00-Ошибок нет"));
    // The failed connect on COM7 wrote to this panel while the other registrar was chosen; none of
    // that may show here.
    QCOMPARE(form.StatusPanel2->text(), QString());
    QVERIFY(form.Memo1->toPlainText().contains("22222222"));
    QVERIFY(form.windowTitle().startsWith("ФЕЛИКС-3СК"));
    QCOMPARE(form.trace().since(0).size(), firstLogSize);
    QCOMPARE(rowOf(form, "COM2").value(5), QString("22222222"));
}

void TestRegistrarList::pulledAdapterShowsAtOnce()
{
    startDevice("COM2", 9600, "22222222");
    app::TForm1 form;
    form.show();
    connectChosen(form, "COM2", "9600");
    QCOMPARE(stateOf(form, "COM2"), QString("подключен, готов"));

    // The port's node goes, as a pulled USB adapter's does: no operation runs.
    const QString link = QDir(ports()).filePath("COM2");
    // Read before the link is removed, since the link is the only place the test has the device's
    // path from. The device itself keeps running behind it.
    const QString target = QFile::symLinkTarget(link);
    QVERIFY(QFile::remove(link));
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(form, "COM2"), QString("устройство отключено"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(idle(form), 5000);
    QVERIFY(!form.chosenSession()->device().condition().open);  // let go at once

    // Plugged back: no longer said to be gone, and it connects again.
    QVERIFY(QFile::link(target, link));
    // Only the state changes back; the port is not opened again until the click below.
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(form, "COM2"), QString("не подключен"), 5000);
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(idle(form), 10000);
    QCOMPARE(stateOf(form, "COM2"), QString("подключен, готов"));
}

void TestRegistrarList::namedRegistrarsComeFromTheSettingsAndGoBack()
{
    // Written before the form exists, since the form reads it at start. The connection last used
    // is COM4 at 9600, which the second entry matches.
    QVERIFY(frontend::writeConnection("COM4", "9600",
                                      QList<frontend::NamedRegistrar>{{"Касса 1", "COM2", "9600", {}},
                                                                      {"Касса 2", "COM4", "9600", "2A"}})
                .ok);
    {
        // The block destroys the form before the settings are read back.
        app::TForm1 form;
        form.show();
        QTRY_COMPARE(form.RegistrarList->topLevelItemCount(), 2);
        // The one worked with at the close is chosen, under its name.
        QCOMPARE(form.chosenSession()->name, QString("Касса 2"));
        QCOMPARE(form.Edit33->text(), QString("2A"));
        QCOMPARE(rowOf(form, "COM2"), (QStringList{"Касса 1", "COM2", "9600", "не подключен", "", ""}));
        form.chooseSession(sessionOn(form, "COM2"));
        // This entry was stored without a password, so the box shows the default; the list read
        // back below must still have it empty.
        QCOMPARE(form.Edit33->text(), frontend::defaultPassword());
        form.addSession("Склад", "rfc2217://10.0.0.5:3001", "115200", {});
        form.close();
    }
    const frontend::StoredConnection stored = frontend::peekConnection("-", "-");
    // The session added last was not chosen by being added, so COM2 remains the one worked with at
    // the close.
    QCOMPARE(stored.port, QString("COM2"));
    // The order counts: stored as Касса 1, Касса 2, the list comes back with Касса 2 first, the
    // one chosen at start, and the added one last.
    QCOMPARE(stored.registrars, (QList<frontend::NamedRegistrar>{{"Касса 2", "COM4", "9600", "2A"},
                                                                 {"Касса 1", "COM2", "9600", {}},
                                                                 {"Склад", "rfc2217://10.0.0.5:3001", "115200", {}}}));
}

QTEST_MAIN(TestRegistrarList)
#include "test_registrar_list.moc"
