// One sample file, one paper, from either front: the window's "Печать" and
// tarvelinctl print send the device the same frames, byte for byte, and
// the memo shows as its rows the lines that are printed. The real window,
// offscreen, and the real tarvelinctl program, against the simulated
// device on a pseudo-terminal.

#include "app/displayed_lines.h"
#include "app/tform1.h"
#include "print/default_sample.h"
#include "print/paper_lines.h"
#include "print/sample_file.h"
#include "sim/simulator.h"
#include "tests/support/fixed_device_clock.h"
#include "tests/support/received_frames.h"

#include <QtTest>

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

#include <memory>

namespace {

constexpr int operationBoundMs = 60'000;

// The file that printed differently from the two fronts.
const QString threeLines = QString(43, 'B') + "\n!" + QString(50, QChar(0x0416)) + "\nabc" + QString(100, ' ') + "\n";

// Rows compared for what they show: blanks at a row's end show nothing.
QStringList withoutTrailingBlanks(QStringList rows)
{
    for (QString &row : rows) {
        while (!row.isEmpty() && row.back().isSpace() && row.back() != QChar(QChar::Nbsp))
            row.chop(1);
    }
    return rows;
}

// A row as it shows: each character in the column where Qt's layout puts
// it, blanks where it puts none (as after a TAB).
QString shownRow(const QTextLine &line, const QString &text, qreal cell)
{
    QString row;
    int column = 0;
    for (int at = line.textStart(); at < line.textStart() + line.textLength(); ++at) {
        const QChar c = text[at];
        if (c == QLatin1Char('\t'))
            continue;
        if (!c.isLowSurrogate()) {
            const int shownAt = qRound((line.cursorToX(at) - line.x()) / cell);
            for (; column < shownAt; ++column)
                row += QLatin1Char(' ');
        }
        row += c;
        if (!c.isHighSurrogate())
            ++column;
    }
    return row;
}

// What the memo shows in its rows, read from Qt's own layout of it, each
// row without the blanks that hang past its end.
QStringList memoRows(const QPlainTextEdit &memo)
{
    QStringList rows;
    const QTextDocument *document = memo.document();
    const qreal cell = QFontMetricsF(document->defaultFont()).horizontalAdvance(QLatin1Char('0'));
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        if (!block.next().isValid() && text.isEmpty() && block != document->begin())
            break;  // a text that ends with a line break has no row after it
        document->documentLayout()->blockBoundingRect(block);  // lays the block out
        const QTextLayout *layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i)
            rows << shownRow(layout->lineAt(i), text, cell);
    }
    return withoutTrailingBlanks(rows);
}

// The print frames (commands 0x4C and 0x87) the device took in.
QList<QByteArray> printFrames(const sim::Simulator &device)
{
    QList<QByteArray> frames;
    for (const QByteArray &frame : frameBytes(device)) {
        if (frame.size() > 3 && (quint8(frame[3]) == 0x4C || quint8(frame[3]) == 0x87))
            frames << frame;
    }
    return frames;
}

QStringList tapeOf(const sim::Simulator &device)
{
    QStringList lines;
    for (const std::string &line : device.tape())
        lines << QString::fromStdString(line);
    return lines;
}

}  // namespace

class TestBothFronts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sameFileSameFrames_data();
    void sameFileSameFrames();
    void memoRowsAreTheLinesPrinted_data();
    void memoRowsAreTheLinesPrinted();

private:
    std::unique_ptr<QTemporaryDir> root_;
    std::unique_ptr<sim::Simulator> device_;
};

void TestBothFronts::initTestCase()
{
    QApplication::setApplicationName("Tarvelin");
}

void TestBothFronts::init()
{
    root_ = std::make_unique<QTemporaryDir>();
    QVERIFY(root_->isValid());
    QVERIFY(QDir(root_->path()).mkdir("ports"));
    QVERIFY(QDir(root_->path()).mkdir("config"));
    qputenv("TARVELIN_PORTS", root_->filePath("ports").toLocal8Bit());
    device_ = std::make_unique<sim::Simulator>(115200);
    QVERIFY(fixDeviceClock(*device_));
    std::string error;
    QVERIFY2(device_->start(&error), error.c_str());
    QVERIFY2(device_->linkInto(root_->filePath("ports").toStdString(), "COM1", &error), error.c_str());
}

void TestBothFronts::cleanup()
{
    device_.reset();
    root_.reset();
}

void TestBothFronts::sameFileSameFrames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("tape");  // empty: not spelled out here
    const QString zh(42, QChar(0x0416));
    QTest::newRow("43 characters, a wide bold line, blanks past the paper")
        << threeLines
        << QStringList{"P|" + QString(42, 'B'), "P|B", "B|", "B|" + zh, "B|" + zh.left(8), "P|abc"};
    QTest::newRow("default sample") << print::defaultSample() << QStringList();
    QTest::newRow("TABs go out as blanks")
        << "Кофе\t120 руб\n!ИТОГ\t120\n" << QStringList{"P|Кофе    120 руб", "B|ИТОГ   120"};
}

void TestBothFronts::sameFileSameFrames()
{
    QFETCH(QString, text);
    QFETCH(QStringList, tape);
    const QString file = root_->filePath("sample.txt");
    QVERIFY(print::saveSampleFile(file, text).ok);

    // The window: the file as "Открыть" puts it into the memo, then "Печать".
    {
        app::TForm1 form;
        form.show();
        form.ComboBox1->setEditText("COM1");
        form.ComboBox2->setEditText("115200");
        form.Button4Click();
        QTRY_VERIFY_WITH_TIMEOUT(!form.operationRunning(), operationBoundMs);
        QCOMPARE(form.StatusPanel1->text(), QString("00-Ошибок нет"));
        const print::SampleLoad loaded = print::loadSampleFile(file);
        QVERIFY(loaded.ok);
        form.Memo2->setPlainText(loaded.text);
        device_->clearLog();
        device_->clearTape();
        form.Button48Click();
        QTRY_VERIFY_WITH_TIMEOUT(!form.operationRunning(), operationBoundMs);
        QVERIFY2(form.StatusPanel2->text().startsWith("Напечатано строк"), qPrintable(form.StatusPanel2->text()));
    }
    const QList<QByteArray> window = printFrames(*device_);
    const QStringList windowTape = tapeOf(*device_);
    device_->clearLog();
    device_->clearTape();

    // tarvelinctl print of the same file.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARVELIN_PORTS", root_->filePath("ports"));
    env.insert("XDG_CONFIG_HOME", root_->filePath("config"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TARVELINCTL), {"print", "--port", "COM1", "--speed", "115200", file});
    QVERIFY(program.waitForFinished(operationBoundMs));
    QCOMPARE(program.readAllStandardError(), QByteArray());
    QCOMPARE(program.exitCode(), 0);
    const QList<QByteArray> cli = printFrames(*device_);

    QCOMPARE(cli.size(), window.size());
    for (qsizetype i = 0; i < cli.size(); ++i)
        QCOMPARE(cli[i].toHex(' '), window[i].toHex(' '));
    QCOMPARE(tapeOf(*device_), windowTape);
    if (!tape.isEmpty())
        QCOMPARE(windowTape, tape);
    // No frame carries more characters than the paper has columns.
    for (const print::MarkedLine &line : print::paperLines(text))
        QVERIFY2(line.text.size() <= print::paperColumns, qPrintable(line.text));
    QCOMPARE(window.size(), print::paperLines(text).size());
}

void TestBothFronts::memoRowsAreTheLinesPrinted_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("43 characters, a wide bold line, blanks past the paper") << threeLines;
    QTest::newRow("default sample") << print::defaultSample();
    QTest::newRow("42 characters fit a row") << QString(42, '-');
    QTest::newRow("words") << QString("слово ").repeated(30);
    QTest::newRow("an amount") << "Сумма скидки по дисконтной карте: 12 / 34.56 руб.";
    QTest::newRow("hyphens and dates") << "ИТОГО-СКИДКА-НАЦЕНКА ПО-ВСЕМ-ПОЗИЦИЯМ 12-08-14 15:11 12-08-14";
    QTest::newRow("marked lines") << "!ИТОГ                  _1200.00 ИТОГ _1200.00\n?СПАСИБО ЗА ПОКУПКУ, ЖДЁМ ВАС СНОВА И СНОВА";
    QTest::newRow("a fiscal-sign line") << "^ККМ С [ФП]  1234567     ИНН 123456789012^ 00000001 #012345";
    QTest::newRow("blanks at the start") << QString(50, ' ') + "abc\n" + QString(30, ' ') + "abc defghijk lmn";
    QTest::newRow("punctuation") << "Оплата (карта), чек №12; \"скидка\" 5% — итог: 1200.00! Спасибо? Да. Нет, это всё.";
    QTest::newRow("a mark where a plain line goes on") << QString(40, 'x') + " !ИТОГ ?2 ^3 " + QString(40, 'y');
    QTest::newRow("the mark counts in the row") << "!" + QString(42, 'x') + " y";
    QTest::newRow("a word longer than the paper") << QString(130, 'x') + " " + QString("слово ").repeated(12);
    QTest::newRow("blanks between two words") << "a" + QString(100, ' ') + "b";
    QTest::newRow("line separator") << QString("abc") + QChar::LineSeparator + QString(45, 'x');
    // A TAB shows as the gap to the next stop of 8 columns, and goes out as
    // that many blanks.
    QTest::newRow("TABs") << "Кофе\t120 руб\n\tИТОГ\n12345678\t9\na\tbb\tccc\t\td";
    QTest::newRow("TABs in marked lines") << "!ИТОГ\t120\n?\tА\n^ККМ\t1234567890";
    QTest::newRow("a TAB pushing the line past the paper") << QString(38, 'x') + "\t120 руб";
    QTest::newRow("a TAB that does not fit the row") << QString(40, 'x') + "\tend";
    QTest::newRow("a TAB that just fits the row") << QString(34, 'x') + "\tend";
    QTest::newRow("a TAB on a further row") << QString(30, 'a') + " " + QString(20, 'b') + "\tX";
    QTest::newRow("TABs wider than the paper") << "\t\t\t\t\t\tx";
    QTest::newRow("words between TABs") << "!" + QString("слово\t").repeated(15);
}

void TestBothFronts::memoRowsAreTheLinesPrinted()
{
    QFETCH(QString, text);
    app::TForm1 form;
    form.show();
    form.PageControl1->setCurrentWidget(form.TabSheet11);
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.Memo2->setPlainText(text);

    const QStringList printed = app::displayedLines(*form.Memo2);
    QCOMPARE(printed, print::paperRows(text));
    QCOMPARE(memoRows(*form.Memo2), withoutTrailingBlanks(printed));
}

QTEST_MAIN(TestBothFronts)
#include "test_both_fronts.moc"
