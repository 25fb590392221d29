// What the receipt memo shows is what is printed, previewed and saved: a
// line separator (Shift+Enter), a no-break space, a control character, a
// TAB and a word longer than a row, each through the window's own print,
// preview and save, offscreen.

#include "app/displayed_lines.h"
#include "app/paper_memo.h"
#include "app/receipt_preview.h"
#include "frontend/saved_settings.h"
#include "app/tform1.h"
#include "print/line_commands.h"
#include "print/receipt_layout.h"
#include "tests/support/fake_port.h"
#include "tests/support/modal_script.h"

#include <QtTest>

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTabWidget>
#include <QTextBlock>

#include <mutex>

namespace {

// A device on COM1 that answers every frame with code 00 and keeps the
// characters of each (what lies between the command byte and ETX).
struct Printer {
    std::mutex mutex;
    QList<QByteArray> lines;
    // Called on the device thread with the number of the frame just in.
    std::function<void(int)> onFrame;

    app::DeviceThread::PortFactory ports()
    {
        return [this] {
            auto port = std::make_unique<FakePort>();
            port->addPort("COM1", FakePort::answering([this](const QByteArray &frame) {
                int count;
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    lines << frame.mid(4, frame.size() - 6);
                    count = int(lines.size());
                }
                if (onFrame)
                    onFrame(count);
                return QByteArray("\x55\x00", 2);
            }));
            return port;
        };
    }
    QList<QByteArray> printed()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    void forget()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        lines.clear();
    }
};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The text of a print frame's line, each double-width prefix taken off. A
// 0x09 that stands before no character of its own (a blank, another 0x09,
// the end) is no prefix: it is kept, so that it shows.
QByteArray withoutPrefixes(QByteArray line, bool bold)
{
    if (bold)
        line.remove(0, 11);  // the form's parameters
    QByteArray text;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const bool prefix = line[i] == '\x09' && i + 1 < line.size() && line[i + 1] != ' ' &&
                            line[i + 1] != '\x09';
        if (!prefix)
            text += line[i];
    }
    return text;
}

// A line's characters as the device gets them.
QByteArray deviceBytes(const QString &line)
{
    QByteArray bytes = print::printableBytes(line);
    for (char &b : bytes)
        b = char(print::kodirowka3(quint8(b)));
    return bytes;
}

QString hex(const QString &text)
{
    QStringList units;
    for (QChar c : text)
        units << QString::number(c.unicode(), 16);
    return units.join(QLatin1Char(' '));
}

class Window {
public:
    explicit Window(Printer &printer) : printer_(printer), form(printer.ports())
    {
        form.show();
        form.PageControl1->setCurrentWidget(form.TabSheet11);  // where the print button is
        [this] { QVERIFY(QTest::qWaitForWindowExposed(&form)); }();
        form.Button4Click();
        [this] { QTRY_VERIFY(!form.operationRunning()); }();
    }

    // The lines the device got from "Печать", as the frames carry them.
    // A warning of characters that print otherwise is answered "print".
    QList<QByteArray> print()
    {
        printer_.forget();
        ModalScript printAnyway({[](QWidget *box) {
            if (auto *button = box->findChild<QPushButton *>(QStringLiteral("PrintAnyway")))
                button->click();
        }});
        QTest::mouseClick(form.Button48, Qt::LeftButton);
        [this] { QTRY_VERIFY_WITH_TIMEOUT(!form.operationRunning(), 60000); }();
        return printer_.printed();
    }
    // The file "Сохранить" writes, through the dialogs; one an earlier
    // case wrote is replaced.
    QByteArray save(const QString &path)
    {
        SeenBox confirmation;
        QList<ModalScript::Handler> answers{chooseFile(path)};
        if (QFileInfo::exists(path))
            answers << clickButton("Replace");
        answers << acceptBox(confirmation);
        ModalScript script(answers);
        form.N3->trigger();
        [&] { QTRY_VERIFY(script.done()); }();
        return readFile(path);
    }
    // The memo's text after "Открыть" of that file.
    void open(const QString &path)
    {
        ModalScript script({chooseFile(path)});
        form.N2->trigger();
        [&] { QTRY_VERIFY(script.done()); }();
    }
    QString preview()
    {
        form.showPreview();
        auto *paper = form.findChild<app::ReceiptPreview *>();
        if (!paper)
            return QStringLiteral("<no preview>");
        paper->refresh();
        return paper->paperText();
    }
    // The memo's row: the width its lines have to fit in.
    int rowWidth() const
    {
        return form.Memo2->viewport()->width() - 2 * int(form.Memo2->document()->documentMargin());
    }

private:
    Printer &printer_;

public:
    app::TForm1 form;
};

}  // namespace

class TestSampleText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { QFile::remove(frontend::settingsLocation()); }

    void lineSeparatorIsALineBreak_data();
    void lineSeparatorIsALineBreak();
    void noBreakSpaceIsOneCharacterEverywhere();
    void controlCharacterPrintsAsQuestionMarkAndIsSavedAsItIs();
    void tabGoesOutAsBlanksToTheNextStop_data();
    void tabGoesOutAsBlanksToTheNextStop();
    void wordLongerThanARowWrapsWhereTheRowEnds_data();
    void wordLongerThanARowWrapsWhereTheRowEnds();
    void longWordsWrapAnywhereAndOthersAtWords();
    void stopEndsALongRunWithinOneLine();

private:
    QTemporaryDir files_;
};

void TestSampleText::initTestCase()
{
    QApplication::setApplicationName("Tarvelin");
    QVERIFY(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"));
    QVERIFY(files_.isValid());
}

void TestSampleText::lineSeparatorIsALineBreak_data()
{
    QTest::addColumn<QStringList>("typed");  // "\n" stands for Shift+Enter
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("between two lines") << QStringList{"ab", "\n", "cd"} << QStringList{"ab", "cd"}
                                       << QByteArray("ab\r\ncd");
    QTest::newRow("at the end") << QStringList{"ab", "\n"} << QStringList{"ab"} << QByteArray("ab\r\n");
    QTest::newRow("an empty line between") << QStringList{"ab", "\n", "\n", "cd"}
                                           << QStringList{"ab", "", "cd"} << QByteArray("ab\r\n\r\ncd");
}

void TestSampleText::lineSeparatorIsALineBreak()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, file);
    Printer printer;
    Window window(printer);
    QPlainTextEdit *memo = window.form.Memo2;
    memo->clear();
    memo->setFocus();
    for (const QString &keys : typed) {
        if (keys == "\n")
            QTest::keyClick(memo, Qt::Key_Return, Qt::ShiftModifier);
        else
            QTest::keyClicks(memo, keys);
    }
    // Shift+Enter puts U+2028 into the memo, which shows it as a line break.
    QVERIFY2(memo->document()->firstBlock().text().contains(QChar::LineSeparator),
             qPrintable(hex(memo->document()->firstBlock().text())));

    QCOMPARE(app::displayedLines(*memo), lines);
    QList<QByteArray> printed;
    for (const QString &line : lines)
        printed << line.toLatin1();
    QCOMPARE(window.print(), printed);
    QCOMPARE(window.preview(), lines.join('\n'));

    const QString path = files_.filePath("separator.txt");
    QCOMPARE(window.save(path), file);
    // Opened again, the sample shows the same lines.
    memo->clear();
    window.open(path);
    QCOMPARE(app::displayedLines(*memo), lines);
}

void TestSampleText::noBreakSpaceIsOneCharacterEverywhere()
{
    Printer printer;
    Window window(printer);
    const QString text = QString::fromUtf16(u"ИТОГ\u00A01200");
    window.form.Memo2->setPlainText(text);

    // The memo shows a blank, so the paper does: at 0xA0 the device's code
    // page has a letter. The file keeps the Windows-1251 no-break space 0xA0.
    QCOMPARE(app::displayedLines(*window.form.Memo2), QStringList{text});
    QCOMPARE(window.print(), QList<QByteArray>{QByteArray("\x88\x92\x8E\x83\x20" "1200")});
    QCOMPARE(window.preview(), QString("ИТОГ 1200"));
    QCOMPARE(window.save(files_.filePath("nbsp.txt")).toHex(' '),
             QByteArray("\xC8\xD2\xCE\xC3\xA0" "1200").toHex(' '));
}

void TestSampleText::controlCharacterPrintsAsQuestionMarkAndIsSavedAsItIs()
{
    Printer printer;
    Window window(printer);
    QPlainTextEdit *memo = window.form.Memo2;
    memo->clear();
    memo->insertPlainText(QString("a\x03" "b\x10") + QChar(0) + "c");  // as a paste puts it in

    // On the wire each is "?": raw, 0x03 would end the frame and 0x10 escape
    // the next byte. The file keeps them: Windows-1251 holds them.
    QCOMPARE(window.print(), QList<QByteArray>{"a?b??c"});
    QCOMPARE(window.preview(), QString("a?b??c"));
    QCOMPARE(window.save(files_.filePath("control.txt")).toHex(' '),
             QByteArray("a\x03" "b\x10\x00" "c", 6).toHex(' '));
}

void TestSampleText::tabGoesOutAsBlanksToTheNextStop_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");   // as the memo shows them, marks included
    QTest::addColumn<QStringList>("paper");  // as they are printed
    QTest::newRow("Кофе, TAB, 120 руб") << "Кофе\t120 руб" << QStringList{"Кофе    120 руб"}
                                        << QStringList{"Кофе    120 руб"};
    QTest::newRow("a TAB at column 0") << "\tИТОГ" << QStringList{"        ИТОГ"}
                                       << QStringList{"        ИТОГ"};
    QTest::newRow("a TAB at a stop") << "12345678\t9" << QStringList{"12345678        9"}
                                     << QStringList{"12345678        9"};
    QTest::newRow("several TABs") << "a\tbb\tccc\td" << QStringList{"a       bb      ccc     d"}
                                  << QStringList{"a       bb      ccc     d"};
    QTest::newRow("a TAB in a bold line") << "!ИТОГ\t120" << QStringList{"!ИТОГ   120"}
                                          << QStringList{"ИТОГ   120"};
    QTest::newRow("a TAB pushing the line past the paper") << QString(38, 'x') + "\t120 руб"
                                                           << QStringList{QString(38, 'x'), "120 руб"}
                                                           << QStringList{QString(38, 'x'), "120 руб"};
}

void TestSampleText::tabGoesOutAsBlanksToTheNextStop()
{
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, paper);
    Printer printer;
    Window window(printer);
    window.form.Memo2->setPlainText(text);

    QCOMPARE(app::displayedLines(*window.form.Memo2), rows);
    const QList<QByteArray> printed = window.print();
    QCOMPARE(printed.size(), paper.size());
    const bool bold = text.startsWith('!');
    for (qsizetype i = 0; i < printed.size(); ++i) {
        // The blanks, never the byte 0x09 of the TAB: the device would widen
        // the next character with it and print no gap.
        QCOMPARE(withoutPrefixes(printed[i], bold).toHex(' '), deviceBytes(paper[i]).toHex(' '));
    }
    QCOMPARE(window.preview(), paper.join('\n'));
    // The file keeps the TAB, as typed.
    QCOMPARE(window.save(files_.filePath("tab.txt")).count('\t'), text.count('\t'));
}

void TestSampleText::wordLongerThanARowWrapsWhereTheRowEnds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");  // all the memo shows of it, the breaks left out
    const QString word(100'000, 'x');
    QTest::newRow("a word of 100,000 characters") << word << word;
    // Spaces hang past the row's end, unseen, thousands to a line: what no
    // row shows is not printed.
    QTest::newRow("100,000 spaces between two words") << "a" + QString(100'000, ' ') + "b" << QString();
}

void TestSampleText::wordLongerThanARowWrapsWhereTheRowEnds()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    Printer printer;
    Window window(printer);
    window.form.Memo2->setPlainText(text);

    const QStringList lines = app::displayedLines(*window.form.Memo2);
    const int row = window.rowWidth();
    const QFontMetrics metrics(window.form.Memo2->font());
    QVERIFY(lines.first().startsWith(text.front()));
    QVERIFY(lines.last().endsWith(text.back()));
    if (!shown.isEmpty()) {
        QVERIFY2(lines.size() >= text.size() / 80, qPrintable(QString::number(lines.size())));
        QCOMPARE(lines.join(QString()), shown);
    }
    for (const QString &line : lines)
        QVERIFY2(metrics.horizontalAdvance(line) <= row, qPrintable(QString::number(line.size())));
}

void TestSampleText::longWordsWrapAnywhereAndOthersAtWords()
{
    Printer printer;
    Window window(printer);
    QPlainTextEdit *memo = window.form.Memo2;
    const QFontMetrics metrics(memo->font());

    // A word longer than a row breaks where the row ends; the words after it
    // still wrap whole.
    const QString words = QString("слово ").repeated(20).trimmed();
    memo->setPlainText(QString(130, 'x') + " " + words);
    QCOMPARE(memo->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    QStringList lines = app::displayedLines(*memo);
    QVERIFY(lines.size() >= 4);
    QCOMPARE(lines.join(QString()).remove(' '), QString(QString(130, 'x') + words).remove(' '));
    for (const QString &line : lines) {
        QVERIFY(metrics.horizontalAdvance(line) <= window.rowWidth());
        if (!line.startsWith('x'))
            for (const QString &word : line.split(' ', Qt::SkipEmptyParts))
                QCOMPARE(word, QString("слово"));
    }

    // A word past longWord makes the memo wrap anywhere, which lays it out
    // in linear time; with it gone, the memo wraps at words again. A
    // no-break space does not end a word.
    QString nonBreaking(app::longWord / 2, 'y');
    memo->setPlainText(nonBreaking + QChar(QChar::Nbsp) + nonBreaking + " " + words);
    QCOMPARE(memo->wordWrapMode(), QTextOption::WrapAnywhere);
    lines = app::displayedLines(*memo);
    for (const QString &line : lines)
        QVERIFY(metrics.horizontalAdvance(line) <= window.rowWidth());
    QTextCursor cursor(memo->document());
    cursor.setPosition(app::longWord / 2);
    cursor.insertText(" ");  // typed: the long word is two now
    QCOMPARE(memo->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void TestSampleText::stopEndsALongRunWithinOneLine()
{
    // The device holds the fifth frame until the user has pressed "Стоп".
    QSemaphore reached, go;
    Printer printer;
    Window window(printer);
    // Never leave the device thread waiting, also when a check fails.
    const auto releaseDevice = qScopeGuard([&] { go.release(); });
    printer.onFrame = [&](int frame) {
        if (frame == 5) {
            reached.release();
            go.acquire();
        }
    };
    window.form.Memo2->setPlainText(QString(100'000, 'x'));
    const int total = int(app::displayedLines(*window.form.Memo2).size());
    QVERIFY(total > 1000);

    printer.forget();
    QTest::mouseClick(window.form.Button48, Qt::LeftButton);
    QVERIFY(window.form.StopButton->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(reached.available() == 1, 30000);
    QTest::mouseClick(window.form.StopButton, Qt::LeftButton);
    go.release();
    QTRY_VERIFY_WITH_TIMEOUT(!window.form.operationRunning(), 30000);

    // The line in progress is finished, and no other goes out.
    QCOMPARE(printer.printed().size(), 5);
    for (const QByteArray &line : printer.printed())
        QVERIFY(line.size() < 100);
    QCOMPARE(window.form.StatusPanel1->text(),
             QString("Печать остановлена: отправлено строк 5 из %1").arg(total));
}

QTEST_MAIN(TestSampleText)
#include "test_sample_text.moc"
