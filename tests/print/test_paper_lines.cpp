// The one rule by which a sample's text becomes the lines sent to the
// device, in the window and in tarvelinctl alike.

#include "print/paper_lines.h"

#include <QtTest>

namespace {

// "B|text" bold, "D|" double, "F|" fiscal sign, "P|" plain; a "+" before
// it marks a further line of a broken text line.
QStringList described(const QVector<print::MarkedLine> &lines)
{
    // The result reads as plain strings, so a failed comparison shows the form, the continuation
    // and the text of a line together.
    QStringList out;
    for (const print::MarkedLine &line : lines) {
        QString form;
        switch (line.form) {
        case print::LineForm::Plain: form = "P"; break;
        case print::LineForm::Bold: form = "B"; break;
        case print::LineForm::Double: form = "D"; break;
        case print::LineForm::FiscalSign: form = "F"; break;
        }
        // The parentheses matter: + binds tighter than ?:, so without them the form and the text
        // would be appended to the "" branch alone.
        out << (line.continued ? "+" : "") + form + "|" + line.text;
    }
    return out;
}

}  // namespace

// Qt Test runs each slot once per row of the slot named like it with _data; lines() and the row
// test work that way, the last test has no table.
class TestPaperLines : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void rowsShowTheMarkOnceAndFitThePaper_data();
    void rowsShowTheMarkOnceAndFitThePaper();
    void nothingButBlanksAtABreakIsLost();
};

void TestPaperLines::lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QStringList>("lines");
    const QString b42(42, 'B');
    const QString zh50(50, QChar(0x0416));  // Ж

    // A line break ends a line rather than separating two: "" has nothing to end and gives no
    // line, "\n" ends one empty line, and "a\nb" still gets its unfinished last line.
    QTest::newRow("empty text: no line") << "" << 42 << QStringList();
    QTest::newRow("one line break: one empty line") << "\n" << 42 << QStringList{"P|"};
    QTest::newRow("no final break") << "a\nb" << 42 << QStringList{"P|a", "P|b"};
    QTest::newRow("empty lines count") << "a\n\n\nb\n" << 42 << QStringList{"P|a", "P|", "P|", "P|b"};
    QTest::newRow("line separator ends a line") << QString("a") + QChar::LineSeparator + "b" << 42
                                                << QStringList{"P|a", "P|b"};
    QTest::newRow("42 characters fit") << QString(42, '-') + "\n" << 42 << QStringList{"P|" + QString(42, '-')};
    QTest::newRow("a line that fits keeps its trailing blanks") << "abc   " << 42 << QStringList{"P|abc   "};

    // The three lines the two fronts once printed differently.
    QTest::newRow("43 without a break: cut at 42") << b42 + "B" << 42 << QStringList{"P|" + b42, "+P|B"};
    // The mark takes a column, and the 50 letters have no blank to break at. The word is moved off
    // the mark's row first, which leaves the mark alone, and only then cut: 50 = 42 + 8.
    QTest::newRow("bold goes on bold") << "!" + zh50 << 42
                                       << QStringList{"B|", "+B|" + zh50.left(42), "+B|" + zh50.left(8)};
    QTest::newRow("blanks past the paper are not sent") << "abc" + QString(100, ' ') << 42
                                                        << QStringList{"P|abc"};

    // "aaa bbb " takes 8 of the 9 columns and "ccc" would end at 11, so the break comes after the
    // blank, which is then dropped from the row's end.
    QTest::newRow("broken after the blanks that fit, blanks not sent")
        << "aaa bbb ccc" << 9 << QStringList{"P|aaa bbb", "+P|ccc"};
    QTest::newRow("the amount is broken at a blank, never inside")
        << "Сумма скидки: 12 / 34.56 руб" << 20 << QStringList{"P|Сумма скидки: 12 /", "+P|34.56 руб"};
    // The word moves to a row of its own before it is cut: "ab " leaves one column free, yet no
    // "c" is put there.
    QTest::newRow("a word longer than the paper is cut")
        << "ab cdefghij" << 4 << QStringList{"P|ab", "+P|cdef", "+P|ghij"};
    // The first 42 blanks fill a row and are trimmed to nothing; the other 8 are dropped too, so
    // "abc" starts at column 0.
    QTest::newRow("blanks wider than the paper make a blank line")
        << QString(50, ' ') + "abc" << 42 << QStringList{"P|", "+P|abc"};
    QTest::newRow("double goes on double") << "?СПАСИБО ЗА ПОКУПКУ" << 9
                                           << QStringList{"D|СПАСИБО", "+D|ЗА", "+D|ПОКУПКУ"};
    // Each piece is exactly 5 columns. "!1200" and "?2 ^3" begin with mark characters, but a mark
    // counts only at the start of the text line, so they stay as text.
    QTest::newRow("a plain line goes on plain, whatever it goes on with")
        << "итог !1200 ?2 ^3" << 5 << QStringList{"P|итог", "+P|!1200", "+P|?2 ^3"};
    // Unlike bold and double, this form is not handed on: the first row takes 19 of 20 columns
    // with its "^", and the rest is Plain.
    QTest::newRow("a fiscal-sign line goes on plain")
        << "^ККМ С [ФП] 1234567 ИНН 1234" << 20 << QStringList{"F|^ККМ С [ФП] 1234567", "+P|ИНН 1234"};
    QTest::newRow("the mark counts in the row") << "!" + QString(42, 'x') + " y" << 42
                                                << QStringList{"B|", "+B|" + QString(42, 'x'), "+B|y"};
    QTest::newRow("a no-break space is no place to break")
        << QString("aa") + QChar(QChar::Nbsp) + "bb cc" << 6
        << QStringList{QString("P|aa") + QChar(QChar::Nbsp) + "bb", "+P|cc"};

    // A TAB goes out as the blanks to the next stop of 8 columns, counted
    // from the row's start, the mark included: never as 0x09, the device's
    // double-width prefix.
    QTest::newRow("a TAB after 4 characters: 4 blanks") << "Кофе\t120 руб" << 42
                                                       << QStringList{"P|Кофе    120 руб"};
    QTest::newRow("a TAB at column 0: 8 blanks") << "\tИТОГ" << 42 << QStringList{"P|        ИТОГ"};
    QTest::newRow("a TAB at a stop: 8 blanks") << "12345678\t9" << 42 << QStringList{"P|12345678        9"};
    QTest::newRow("several TABs") << "a\tbb\tccc\t\td" << 42
                                  << QStringList{"P|a       bb      ccc             d"};
    // The mark and 4 letters end at column 5, so 3 blanks reach the stop at 8, though the text
    // without its mark would need 4.
    QTest::newRow("a TAB in a bold line: the mark counts") << "!ИТОГ\t120" << 42
                                                           << QStringList{"B|ИТОГ   120"};
    QTest::newRow("a TAB right after the mark") << "?\tА" << 42 << QStringList{"D|       А"};
    QTest::newRow("a TAB in a fiscal-sign line") << "^ККМ\t1234567890" << 42
                                                 << QStringList{"F|^ККМ    1234567890"};
    QTest::newRow("a line that fits keeps a trailing TAB as blanks") << "abc\t" << 42
                                                                    << QStringList{"P|abc     "};
    // The TAB goes from 38 to 40 and fits, but "120" would end at 43. Its two blanks now stand at
    // a break and are dropped.
    QTest::newRow("a TAB pushing the line past the paper: broken after it")
        << QString(38, 'x') + "\t120 руб" << 42 << QStringList{"P|" + QString(38, 'x'), "+P|120 руб"};
    // The next stop after 40 is 48, past the paper. The TAB is dropped at the break instead of
    // indenting the next row.
    QTest::newRow("a TAB that does not fit the row: broken before it")
        << QString(40, 'x') + "\tend" << 42 << QStringList{"P|" + QString(40, 'x'), "+P|end"};
    QTest::newRow("a TAB that just fits the row") << QString(34, 'x') + "\t" << 42
                                                  << QStringList{"P|" + QString(34, 'x') + "      "};
    // On its own row the TAB follows 20 characters and needs 4 blanks to reach 24; counted from
    // the start of the text line it would follow 51 and need 5.
    QTest::newRow("a TAB on a further row counts from that row's start")
        << QString(30, 'a') + " " + QString(20, 'b') + "\tX" << 42
        << QStringList{"P|" + QString(30, 'a'), "+P|" + QString(20, 'b') + "    X"};
    QTest::newRow("TABs wider than the paper make a blank line") << "\t\t\t\t\t\tx" << 42
                                                                << QStringList{"P|", "+P|x"};
    // The character is two UTF-16 units but one column, so 7 blanks follow; counting units would
    // give 6.
    QTest::newRow("a TAB after a character outside the BMP")
        << QString::fromUcs4(U"\U0001F600") + "\tb" << 42
        << QStringList{"P|" + QString::fromUcs4(U"\U0001F600") + "       b"};
    QTest::newRow("a character outside the BMP is one and stays whole")
        << QString("abc") + QString::fromUcs4(U"\U0001F600") + "d" << 4
        << QStringList{"P|abc" + QString::fromUcs4(U"\U0001F600"), "+P|d"};
}

void TestPaperLines::lines()
{
    QFETCH(QString, text);
    QFETCH(int, columns);
    QFETCH(QStringList, lines);
    QCOMPARE(described(print::paperLines(text, columns)), lines);
}

// The shortest text is 97 characters with its mark, long enough for several further rows. None
// starts with "^", whose further rows change form.
void TestPaperLines::rowsShowTheMarkOnceAndFitThePaper_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("bold words") << "!" + QString("слово ").repeated(20);
    QTest::newRow("double words") << "?" + QString("СПАСИБО ").repeated(12);
    QTest::newRow("plain digits") << QString("1234567890").repeated(13);
    QTest::newRow("bold words between TABs") << "!" + QString("слово\t").repeated(15);
}

void TestPaperLines::rowsShowTheMarkOnceAndFitThePaper()
{
    QFETCH(QString, text);
    // Both calls take their default width, and rows and lines must match one to one for the index
    // comparisons below.
    const QStringList rows = print::paperRows(text);
    const QVector<print::MarkedLine> lines = print::paperLines(text);
    QCOMPARE(rows.size(), lines.size());
    // With fewer rows the loop would hardly test a further row.
    QVERIFY(rows.size() >= 3);
    // A row keeps the mark that the line's text has lost; for the unmarked digits this is just the
    // first digit.
    QCOMPARE(rows.first().front(), text.front());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // size() counts UTF-16 units, which equals columns here because these texts have no
        // character outside the BMP.
        QVERIFY2(rows[i].size() <= print::paperColumns, qPrintable(rows[i]));
        QVERIFY2(lines[i].text.size() <= print::paperColumns, qPrintable(lines[i].text));
        QCOMPARE(lines[i].form, lines.first().form);
        if (i > 0)
            QCOMPARE(rows[i], lines[i].text);
    }
}

void TestPaperLines::nothingButBlanksAtABreakIsLost()
{
    // The text ends in a word, so no blanks at its end could be lost, and single blanks between
    // words mean that each break drops exactly one.
    const QString words = QString("слово ").repeated(40) + "конец";
    const QStringList rows = print::paperRows(words);
    QVERIFY(rows.size() >= 6);
    // Putting one blank back at each break must restore the text exactly; a lost letter or a blank
    // left at a row's end would show.
    QCOMPARE(rows.join(' '), words);
}

QTEST_APPLESS_MAIN(TestPaperLines)
#include "test_paper_lines.moc"
