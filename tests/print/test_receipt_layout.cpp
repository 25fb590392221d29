// The paper a receipt sample makes: forms, widths, the fiscal sign, lines
// going on over the paper's edge, and the characters the device shows.

#include "print/default_sample.h"
#include "print/receipt_layout.h"

#include <QtTest>

using print::LineForm;
using print::PaperLine;

// Test columns keep their values by metatype, so LineForm has to be declared one before addColumn
// and QFETCH use it. The macro has to stand outside any namespace, with the type's full name.
Q_DECLARE_METATYPE(print::LineForm)

namespace {

// One letter an item: "-" one cell, "W" double width, "S" the sign.
QString widths(const PaperLine &line)
{
    // The sign is asked first, so it gives "S" whatever its wide flag says. The mask counts items,
    // not paper cells: a full fiscal line of 7 characters, sign and 31 characters is 39 letters
    // for 42 cells.
    QString mask;
    for (const print::PaperCell &cell : line.cells)
        mask += cell.sign ? QLatin1Char('S') : cell.wide ? QLatin1Char('W') : QLatin1Char('-');
    return mask;
}

// Sums what print::cellsOf gives for each item, so the result can be held against the paper's
// width, which the length of a mask can't.
int cellsUsed(const PaperLine &line)
{
    int used = 0;
    for (const print::PaperCell &cell : line.cells)
        used += print::cellsOf(cell);
    return used;
}

}  // namespace

class TestReceiptLayout : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with paper() by the "_data" suffix: it runs first, then paper() runs once
    // for each row.
    void paper_data();
    void paper();
    void defaultSampleFitsThePaper();
};

// Each row streams its values in the order of the columns, with exactly their types. The lists for
// text, widths and sources hold one entry for each paper line, so in a row they have the same
// length.
void TestReceiptLayout::paper_data()
{
    QTest::addColumn<QStringList>("displayed");
    QTest::addColumn<int>("paperCells");
    QTest::addColumn<LineForm>("form");  // of every paper line
    QTest::addColumn<QStringList>("text");
    QTest::addColumn<QStringList>("widths");
    // Index in "displayed" of the line each paper line came from; a line that goes on repeats it.
    QTest::addColumn<QList<int>>("sources");

    QTest::newRow("plain line") << QStringList{"Терминал 1252"} << 42 << LineForm::Plain
                                << QStringList{"Терминал 1252"}
                                << QStringList{QString(13, '-')} << QList<int>{0};
    QTest::newRow("bold: mark removed, wide but for spaces")
        << QStringList{"!ИТОГ 12"} << 42 << LineForm::Bold << QStringList{"ИТОГ 12"}
        << QStringList{"WWWW-WW"} << QList<int>{0};
    QTest::newRow("double: mark removed, all wide")
        << QStringList{"?СПАСИБО!"} << 42 << LineForm::Double << QStringList{"СПАСИБО!"}
        << QStringList{"WWWWWWWW"} << QList<int>{0};
    QTest::newRow("spaces in double stay narrow")
        << QStringList{"?  А Б "} << 42 << LineForm::Double << QStringList{"  А Б "}
        << QStringList{"--W-W-"} << QList<int>{0};
    // Only the first "?" is the mark; the second is left as text and printed wide.
    QTest::newRow("question mark as text of a double line")
        << QStringList{"??"} << 42 << LineForm::Double << QStringList{"?"} << QStringList{"W"}
        << QList<int>{0};
    // The text is one empty string, not an empty list: a mark with nothing after it still makes a
    // paper line.
    QTest::newRow("mark only: an empty bold line")
        << QStringList{"!"} << 42 << LineForm::Bold << QStringList{""} << QStringList{""}
        << QList<int>{0};

    QTest::newRow("fiscal line of 11 keeps its characters")
        << QStringList{"^ККМ С abcd"} << 42 << LineForm::FiscalSign << QStringList{"^ККМ С abcd"}
        << QStringList{QString(11, '-')} << QList<int>{0};
    QTest::newRow("fiscal line of 12: characters 8 to 11 become the sign")
        << QStringList{"^ККМ С abcd1"} << 42 << LineForm::FiscalSign
        << QStringList{"^ККМ С [ФП]1"} << QStringList{"-------S-"} << QList<int>{0};
    // The characters typed here already read "[ФП]", so the text can't show the change; only the
    // single "S" in the mask does.
    QTest::newRow("default sample's fiscal line")
        << QStringList{"^ККМ С [ФП]  1234567     ИНН 123456789012^"} << 42 << LineForm::FiscalSign
        << QStringList{"^ККМ С [ФП]  1234567     ИНН 123456789012^"}
        << QStringList{QString(7, '-') + "S" + QString(31, '-')} << QList<int>{0};
    // 7 + 4 + 40 cells: the sign's four cells push the break.
    QTest::newRow("fiscal line wider than the paper")
        << QStringList{"^ККМ С abcd" + QString(40, 'x')} << 42 << LineForm::FiscalSign
        << QStringList{"^ККМ С [ФП]" + QString(31, 'x'), QString(9, 'x')}
        << QStringList{QString(7, '-') + "S" + QString(31, '-'), QString(9, '-')}
        << QList<int>{0, 0};

    // The two literals join to 45 characters: 42 fill the first line and 3 go on.
    QTest::newRow("plain line wider than the paper goes on")
        << QStringList{"0123456789012345678901234567890123456789" "01234"} << 42 << LineForm::Plain
        << QStringList{"012345678901234567890123456789012345678901", "234"}
        << QStringList{QString(42, '-'), QString(3, '-')} << QList<int>{0, 0};
    // The mark takes no paper, so 30 wide characters need 60 cells: 21 fill 42, and 9 go on.
    QTest::newRow("double line of 30 takes two paper lines")
        << QStringList{"?" + QString(30, QChar(0x416))} << 42 << LineForm::Double
        << QStringList{QString(21, QChar(0x416)), QString(9, QChar(0x416))}
        << QStringList{QString(21, 'W'), QString(9, 'W')} << QList<int>{0, 0};
    // A space and 20 wide characters leave one cell: the 21st goes whole.
    QTest::newRow("wide character never split over two lines")
        << QStringList{"? " + QString(21, QChar(0x416))} << 42 << LineForm::Double
        << QStringList{" " + QString(20, QChar(0x416)), QString(QChar(0x416))}
        << QStringList{"-" + QString(20, 'W'), "W"} << QList<int>{0, 0};
    QTest::newRow("narrower paper") << QStringList{"abcdef"} << 4 << LineForm::Plain
                                    << QStringList{"abcd", "ef"} << QStringList{"----", "--"}
                                    << QList<int>{0, 0};
    // The sign's four cells fit neither after the space nor on an empty line of 3, so it stands
    // alone over the edge, and the "1" starts a new line.
    QTest::newRow("sign wider than the paper takes a line of its own")
        << QStringList{"^ККМ С abcd1"} << 3 << LineForm::FiscalSign
        << QStringList{"^КК", "М С", " ", "[ФП]", "1"}
        << QStringList{"---", "---", "-", "S", "-"} << QList<int>{0, 0, 0, 0, 0};

    QTest::newRow("empty line feeds an empty paper line")
        << QStringList{"a", "", "b"} << 42 << LineForm::Plain << QStringList{"a", "", "b"}
        << QStringList{"-", "", "-"} << QList<int>{0, 1, 2};
    // The form given here is never compared, as there is no paper line to check.
    QTest::newRow("no lines, no paper") << QStringList{} << 42 << LineForm::Plain << QStringList{}
                                        << QStringList{} << QList<int>{};

    // One "?" a character, a pair of surrogates included, as the device gets one byte.
    QTest::newRow("no Windows-1251 form prints ?")
        << QStringList{"a★b\U0001F600c"} << 42 << LineForm::Plain << QStringList{"a?b?c"}
        << QStringList{"-----"} << QList<int>{0};
    // The "?" put in for the first star isn't taken for a second mark: it stays as text, and wide.
    QTest::newRow("no Windows-1251 form in a double line")
        << QStringList{"?★ ★"} << 42 << LineForm::Double << QStringList{"? ?"}
        << QStringList{"W-W"} << QList<int>{0};
    // A control character would be a protocol byte on the wire: it goes as "?".
    QTest::newRow("control characters print as ?")
        << QStringList{QString("a\x03" "b") + QChar(0) + "\x1b"} << 42 << LineForm::Plain
        << QStringList{"a?b??"} << QStringList{"-----"} << QList<int>{0};
    // These go out as their Windows-1251 bytes, which the device's code
    // page 866 shows as other characters.
    QTest::newRow("Ё ё № « » print as code page 866 has their bytes")
        << QStringList{"Ёё№«»"} << 42 << LineForm::Plain << QStringList{"и╕╣л╗"}
        << QStringList{"-----"} << QList<int>{0};
    // Code page 866 keeps "п" and "р" in separate blocks, so the letters are taken from both sides
    // of that gap.
    QTest::newRow("Russian letters print as typed")
        << QStringList{"АаПпРрЯя"} << 42 << LineForm::Plain << QStringList{"АаПпРрЯя"}
        << QStringList{"--------"} << QList<int>{0};
}

void TestReceiptLayout::paper()
{
    QFETCH(QStringList, displayed);
    QFETCH(int, paperCells);
    QFETCH(LineForm, form);
    QFETCH(QStringList, text);
    QFETCH(QStringList, widths);
    QFETCH(QList<int>, sources);

    const QVector<PaperLine> paper = print::receiptLayout(displayed, paperCells);
    QStringList gotText;
    QStringList gotWidths;
    QList<int> gotSources;
    for (const PaperLine &line : paper) {
        gotText << print::paperLineText(line);
        // The fetched column "widths" hides the helper of the same name, hence the "::".
        gotWidths << ::widths(line);
        gotSources << line.sourceLine;
        QCOMPARE(line.form, form);
        // Bold belongs to the bold form alone: double lines are wide, but their cells must not be
        // bold.
        for (const print::PaperCell &cell : line.cells)
            QCOMPARE(cell.bold, form == LineForm::Bold);
        // A lone item may be wider than the paper, as the four-cell sign is on paper of 3; two or
        // more must fit.
        if (line.cells.size() > 1)
            QVERIFY(cellsUsed(line) <= paperCells);
    }
    // Whole lists are compared after the loop, so a missing or extra paper line fails too.
    QCOMPARE(gotText, text);
    QCOMPARE(gotWidths, widths);
    QCOMPARE(gotSources, sources);
}

void TestReceiptLayout::defaultSampleFitsThePaper()
{
    // The sample the print page starts with was made for this paper: each
    // of its lines, marks and all, is one paper line, none going on.
    QStringList lines = print::defaultSample().split('\n');
    lines.removeLast();  // after the last break the memo shows no line
    // No width is passed, so the default of receiptLayout applies, and the 42 below has to agree
    // with it.
    const QVector<PaperLine> paper = print::receiptLayout(lines);
    QCOMPARE(paper.size(), lines.size());

    QList<LineForm> forms;
    for (int i = 0; i < paper.size(); ++i) {
        // With the equal sizes checked above, this rules out one line going on while another is
        // lost.
        QCOMPARE(paper[i].sourceLine, i);
        QVERIFY2(cellsUsed(paper[i]) <= 42, qPrintable(print::paperLineText(paper[i])));
        forms << paper[i].form;
    }
    QCOMPARE(forms.mid(0, 11),
             (QList<LineForm>{LineForm::Plain, LineForm::Plain, LineForm::Plain, LineForm::Plain,
                              LineForm::Plain, LineForm::Bold, LineForm::Plain,
                              LineForm::FiscalSign, LineForm::Plain, LineForm::Plain,
                              LineForm::Double}));
    // The total fills the paper to its edge.
    QCOMPARE(print::paperLineText(paper[5]), "ИТОГ                  _1200.00");
    // "ИТОГ" takes 8 cells, the 18 spaces stay narrow, and the 8 characters of "_1200.00" take 16:
    // 42 in all.
    QCOMPARE(cellsUsed(paper[5]), 42);
    // What follows the double line is blank paper, one empty line for each empty line of the
    // sample.
    for (int i = 11; i < paper.size(); ++i)
        QVERIFY(paper[i].cells.isEmpty());
}

// The main() made here uses QCoreApplication, so the test needs no display. The .moc include below
// is needed because a Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestReceiptLayout)
#include "test_receipt_layout.moc"
