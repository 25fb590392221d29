// The exchange log window's frame view sifted, offscreen: by text, by
// command and by direction, together and with "Только неудачные шаги", for
// the steps there and those that come while it is open; and "Копировать
// всё", which copies what the sifting leaves.

#include "app/trace_window.h"
#include "link/control_bytes.h"
#include "status/queries.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_port.h"
#include "tests/support/recording_display.h"
#include "trace_reading/trace_text.h"

#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <numeric>

namespace {

// The exchanges the program makes, recorded through the link on the
// in-memory port.
struct Rig {
    FakePort port;
    RecordingDisplay display;
    devlink::DeviceLink link{port, display};
    trace::Trace trace;

    explicit Rig(int capacity = trace::Trace::defaultCapacity) : trace(capacity)
    {
        port.attach(FakePort::answering(bytes({0x55, 0x00})));
        link.setTrace(&trace);
    }
    void line(int number, quint8 command, const QByteArray &text)
    {
        link.traceGroup(QStringLiteral("Печать: строка %1").arg(number));
        link.command(link.requestFrame(command, text));
    }
    void busyStateCode()
    {
        port.addPort("COM1", FakePort::replying(devlink::NAK));
        status::stateCodeQuery(link);
        port.addPort("COM1", FakePort::answering(bytes({0x55, 0x00})));
    }
};

// Four steps: a state query, a plain line (4C), a state code query the busy
// device never took a frame of, a bold line (87).
void fourSteps(Rig &rig)
{
    status::Zapros_sostoyanie(rig.link);
    rig.line(1, 0x4C, "KOFE");
    rig.busyStateCode();
    rig.line(2, 0x87, "ITOG");
}

// What the frame view shows: each step shown by its title, then "*" where
// all its rows show, else the meaning of each row shown.
QStringList shown(const QTreeWidget *tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *step = tree->topLevelItem(i);
        if (step->isHidden())
            continue;
        out << step->text(0).section(QStringLiteral("  "), 1);
        QStringList rows;
        for (int r = 0; r < step->childCount(); ++r)
            if (!step->child(r)->isHidden())
                rows << "  " + step->child(r)->text(4);
        if (rows.size() == step->childCount() && !rows.isEmpty())
            out << "  *";
        else
            out += rows;
    }
    return out;
}

QStringList comboTexts(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

struct Window {
    app::TraceWindow window;
    explicit Window(trace::Trace &trace) : window(trace)
    {
        window.show();
        window.frameSwitch()->click();
    }
    QTreeWidget *tree() const { return window.frameView(); }
};

}  // namespace

class TestTraceWindowFilters : public QObject {
    Q_OBJECT
private slots:
    void byText_data();
    void byText();
    void byCommand();
    void byDirection_data();
    void byDirection();
    void newStepsAreSiftedAsTheyCome();
    void commandsLeaveTheListWithTheirSteps();
    void copyAllTakesWhatIsShown();
    void filtersAreOffInTheByteView();
};

void TestTraceWindowFilters::byText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("nothing typed") << ""
                                   << QStringList{"Состояние ФР (3F)", "  *", "Печать: строка 1", "  *",
                                                  "Запрос кода состояния (45)  — неудача", "  *",
                                                  "Печать: строка 2", "  *"};
    // The heading holds it: the step with all its rows.
    QTest::newRow("in headings, any case") << "СТРОКА"
                                           << QStringList{"Печать: строка 1", "  *", "Печать: строка 2", "  *"};
    // Only rows hold it: those rows, under their step's heading.
    QTest::newRow("in rows") << "nak"
                             << QStringList{"Запрос кода состояния (45)  — неудача", "  NAK: ФР занят",
                                            "  => ФР занят (NAK)"};
    QTest::newRow("bytes in hex") << "02 00 30 4c"
                                  << QStringList{"Печать: строка 1",
                                                 "  запрос: пароль 30, команда 4C, данные: 4 байта, КС 78 верна"};
    QTest::newRow("nowhere") << "нет такого" << QStringList{};
}

void TestTraceWindowFilters::byText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, steps);
    Rig rig;
    fourSteps(rig);
    Window log(rig.trace);
    log.window.searchBox()->setText(text);
    QCOMPARE(shown(log.tree()), steps);
    // The clear button gives everything back.
    log.window.searchBox()->clear();
    QCOMPARE(shown(log.tree()).count("  *"), 4);
}

void TestTraceWindowFilters::byCommand()
{
    Rig rig;
    fourSteps(rig);
    Window log(rig.trace);
    QComboBox *commands = log.window.commandFilter();
    QCOMPARE(comboTexts(commands), QStringList({"Все команды", "3F", "45", "4C", "87"}));
    QCOMPARE(commands->currentText(), QString("Все команды"));

    // By the frame the step sent.
    commands->setCurrentText("4C");
    QCOMPARE(shown(log.tree()), QStringList({"Печать: строка 1", "  *"}));
    // By the step's name, though no frame of it went out.
    commands->setCurrentText("45");
    QCOMPARE(shown(log.tree()), QStringList({"Запрос кода состояния (45)  — неудача", "  *"}));

    // Together with the others.
    log.window.failedOnly()->click();
    QCOMPARE(shown(log.tree()), QStringList({"Запрос кода состояния (45)  — неудача", "  *"}));
    commands->setCurrentText("3F");
    QCOMPARE(shown(log.tree()), QStringList());
    log.window.failedOnly()->click();
    log.window.searchBox()->setText("EOT");
    QCOMPARE(shown(log.tree()),
             QStringList({"Состояние ФР (3F)", "  EOT: передача окончена", "  EOT: обмен окончен"}));
    log.window.directionFilter()->setCurrentIndex(2);  // ← ФР
    QCOMPARE(shown(log.tree()), QStringList({"Состояние ФР (3F)", "  EOT: обмен окончен"}));

    commands->setCurrentIndex(0);
    log.window.searchBox()->clear();
    log.window.directionFilter()->setCurrentIndex(0);
    QCOMPARE(shown(log.tree()).count("  *"), 4);
}

void TestTraceWindowFilters::byDirection_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("direction");
    QTest::newRow("sent by the program") << 1 << "→ ФР";
    QTest::newRow("received from the device") << 2 << "← ФР";
}

void TestTraceWindowFilters::byDirection()
{
    QFETCH(int, index);
    QFETCH(QString, direction);
    Rig rig;
    fourSteps(rig);
    // A step with no row either way: the port's opening and its outcome.
    rig.link.traceGroup("Подключение: COM9, 115200");
    rig.trace.openFailed("COM9", "порт не найден");
    rig.link.traceOutcome("Нет связи");
    Window log(rig.trace);
    QComboBox *directions = log.window.directionFilter();
    QCOMPARE(comboTexts(directions), QStringList({"Оба направления", "→ ФР", "← ФР"}));
    directions->setCurrentIndex(index);

    QTreeWidget *tree = log.tree();
    int rows = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *step = tree->topLevelItem(i);
        QCOMPARE(step->isHidden(), step->text(0).contains("COM9"));
        for (int r = 0; r < step->childCount(); ++r) {
            const QTreeWidgetItem *row = step->child(r);
            QCOMPARE(row->isHidden(), row->text(2) != direction);
            rows += row->isHidden() ? 0 : 1;
        }
    }
    QVERIFY(rows > 8);
}

void TestTraceWindowFilters::newStepsAreSiftedAsTheyCome()
{
    Rig rig;
    fourSteps(rig);
    Window log(rig.trace);
    log.window.commandFilter()->setCurrentText("4C");
    log.window.searchBox()->setText("строка 3");
    QCOMPARE(shown(log.tree()), QStringList());

    // The window follows the trace on its own: a step of another command,
    // then one that passes, then a new command for the list.
    rig.line(3, 0x87, "SDACHA");
    rig.line(3, 0x4C, "SDACHA");
    rig.line(4, 0x75, "");
    QTRY_COMPARE(log.tree()->topLevelItemCount(), 7);
    QCOMPARE(shown(log.tree()), QStringList({"Печать: строка 3", "  *"}));
    QTRY_COMPARE(comboTexts(log.window.commandFilter()), QStringList({"Все команды", "3F", "45", "4C", "75", "87"}));
    QCOMPARE(log.window.commandFilter()->currentText(), QString("4C"));
    QCOMPARE(shown(log.tree()), QStringList({"Печать: строка 3", "  *"}));

    // A step that fails later is caught by "Только неудачные шаги" as its
    // rows come.
    log.window.commandFilter()->setCurrentIndex(0);
    log.window.searchBox()->clear();
    log.window.failedOnly()->click();
    rig.busyStateCode();
    QTRY_COMPARE(log.tree()->topLevelItemCount(), 8);
    QCOMPARE(shown(log.tree()), QStringList({"Запрос кода состояния (45)  — неудача", "  *",
                                             "Запрос кода состояния (45)  — неудача", "  *"}));
}

void TestTraceWindowFilters::commandsLeaveTheListWithTheirSteps()
{
    // A log that keeps few events: the oldest steps go, and with them the
    // commands no step left carries.
    Rig rig(60);
    status::Zapros_sostoyanie(rig.link);
    rig.line(1, 0x4C, "A");
    Window log(rig.trace);
    QCOMPARE(comboTexts(log.window.commandFilter()), QStringList({"Все команды", "3F", "4C"}));
    log.window.commandFilter()->setCurrentText("4C");
    for (int i = 2; i < 10; ++i) {
        rig.line(i, 0x87, "B");
        log.window.refresh();  // each step whole, as the timer would take it
    }
    // The chosen one stays while it is chosen.
    QVERIFY(!log.tree()->topLevelItem(0)->text(0).contains("Состояние ФР"));
    QCOMPARE(comboTexts(log.window.commandFilter()), QStringList({"Все команды", "4C", "87"}));
    QCOMPARE(log.window.commandFilter()->currentText(), QString("4C"));
    log.window.commandFilter()->setCurrentIndex(0);
    QCOMPARE(comboTexts(log.window.commandFilter()), QStringList({"Все команды", "87"}));

    // "Очистить" leaves only the chosen one.
    log.window.commandFilter()->setCurrentText("87");
    log.window.findChild<QPushButton *>("TraceClear")->click();
    QCOMPARE(comboTexts(log.window.commandFilter()), QStringList({"Все команды", "87"}));
    QCOMPARE(log.window.commandFilter()->currentText(), QString("87"));
    log.window.commandFilter()->setCurrentIndex(0);
    QCOMPARE(comboTexts(log.window.commandFilter()), QStringList({"Все команды"}));
}

void TestTraceWindowFilters::copyAllTakesWhatIsShown()
{
    Rig rig;
    fourSteps(rig);
    Window log(rig.trace);
    QPushButton *copyAll = log.window.findChild<QPushButton *>("TraceCopyAll");
    QVERIFY(copyAll);
    QCOMPARE(copyAll->text(), QString("Копировать &всё"));

    log.window.searchBox()->setText("nak");
    QApplication::clipboard()->clear();
    copyAll->click();
    const QStringList lines = QApplication::clipboard()->text().split('\n');
    QCOMPARE(lines.size(), 4);  // the heading, two rows, the last line break
    QVERIFY2(lines[0].startsWith("==== ") && lines[0].endsWith("  Запрос кода состояния (45)  [неудача]"),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].endsWith("  ← ФР  15  NAK: ФР занят  [!]"), qPrintable(lines[1]));
    QVERIFY2(lines[2].endsWith("  => ФР занят (NAK)"), qPrintable(lines[2]));
    QCOMPARE(lines[3], QString());

    // The frame view's own menu has it too; a whole step selected brings
    // only its rows that show.
    log.window.searchBox()->clear();
    log.window.directionFilter()->setCurrentIndex(1);  // → ФР
    QAction *menuCopyAll = nullptr;
    for (QAction *action : log.tree()->actions())
        if (action->text() == "Копировать всё")
            menuCopyAll = action;
    QVERIFY(menuCopyAll);
    menuCopyAll->trigger();
    const QString all = QApplication::clipboard()->text();
    // The rows sent, each step's and all of them.
    QList<int> sent;
    for (int i = 0; i < log.tree()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *step = log.tree()->topLevelItem(i);
        sent << 0;
        for (int r = 0; r < step->childCount(); ++r)
            sent.last() += step->child(r)->text(2) == "→ ФР" ? 1 : 0;
    }
    QCOMPARE(all.count("==== "), 4);
    QCOMPARE(all.count("← ФР"), 0);
    QCOMPARE(all.count("→ ФР"), std::accumulate(sent.begin(), sent.end(), 0));
    QCOMPARE(all.count('\n'), 4 + all.count("→ ФР"));
    log.tree()->topLevelItem(0)->setSelected(true);
    const QString selected = log.window.selectedFramesText();
    QCOMPARE(selected.count('\n'), 1 + sent[0]);
    QVERIFY(all.startsWith(selected));

    // The byte view has no filters: all of it.
    log.window.byteSwitch()->click();
    copyAll->click();
    QCOMPARE(QApplication::clipboard()->text(),
             trace_reading::TraceText::of(rig.trace.since(0)).join('\n') + '\n');
}

void TestTraceWindowFilters::filtersAreOffInTheByteView()
{
    Rig rig;
    fourSteps(rig);
    app::TraceWindow window(rig.trace);
    window.show();
    QWidget *const filters[] = {window.searchBox(), window.commandFilter(), window.directionFilter(),
                                window.failedOnly()};
    QVERIFY(window.byteSwitch()->isChecked());
    for (QWidget *filter : filters)
        QVERIFY2(!filter->isEnabled(), qPrintable(filter->objectName()));
    window.frameSwitch()->click();
    for (QWidget *filter : filters)
        QVERIFY2(filter->isEnabled(), qPrintable(filter->objectName()));
    // Ctrl+F finds the search box.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.frameView()->setFocus();
    QTest::keySequence(&window, QKeySequence::Find);
    QVERIFY(window.searchBox()->hasFocus());
    QVERIFY(window.searchBox()->isClearButtonEnabled());
    window.byteSwitch()->click();
    for (QWidget *filter : filters)
        QVERIFY2(!filter->isEnabled(), qPrintable(filter->objectName()));
}

QTEST_MAIN(TestTraceWindowFilters)
#include "test_trace_window_filters.moc"
