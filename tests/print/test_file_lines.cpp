// The lines a print run takes from a sample's text outside the window: the
// text's own lines, none wider than the paper.

#include "print/file_lines.h"

#include <QtTest>

// Checks how print::printLines cuts a text into lines for the paper. The rows of lines_data() give
// a text, a width and the exact lines expected, which lines() compares. nothingIsLostOrAdded()
// takes a long text at the default width and checks instead that the parts join back to it.
class TestFileLines : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void nothingIsLostOrAdded();
};

void TestFileLines::lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty text: no line") << "" << 42 << QStringList();
    QTest::newRow("one line break: one empty line") << "\n" << 42 << QStringList{""};
    QTest::newRow("no final break") << "a\nb" << 42 << QStringList{"a", "b"};
    QTest::newRow("empty lines count") << "a\n\n\nb\n" << 42 << QStringList{"a", "", "", "b"};
    QTest::newRow("line separator ends a line") << QString("a") + QChar::LineSeparator + "b" << 42
                                                << QStringList{"a", "b"};
    QTest::newRow("42 characters fit") << QString(42, '-') + "\n" << 42 << QStringList{QString(42, '-')};
    QTest::newRow("43 without a space: cut at 42")
        << QString(43, 'x') << 42 << QStringList{QString(42, 'x'), "x"};
    // "aaa bbb " is 8 characters and the next word would bring it to 11, over 9; the space stays
    // at the end of the first line.
    QTest::newRow("broken after the last space that fits")
        << "aaa bbb ccc" << 9 << QStringList{"aaa bbb ", "ccc"};
    QTest::newRow("a space right at the edge stays on the line")
        << "aaaa bbbb" << 5 << QStringList{"aaaa ", "bbbb"};
    QTest::newRow("a word longer than the width is cut")
        << "ab cdefghij" << 4 << QStringList{"ab ", "cdef", "ghij"};
    // Breaking at that space would leave a line with nothing but the space, so the word is cut at
    // 4 instead.
    QTest::newRow("a leading space is no place to break")
        << " abcdef" << 4 << QStringList{" abc", "def"};
    QTest::newRow("each part marked by its own first character")
        << "!ИТОГ 1200 ?СПАСИБО" << 11 << QStringList{"!ИТОГ 1200 ", "?СПАСИБО"};
    // The character takes two QChars, 3 + 2 = 5, so a cut at 4 would split it. The line ends at 3.
    QTest::newRow("a character outside the BMP stays whole")
        << QString("abc") + QString::fromUcs4(U"\U0001F600") << 4
        << QStringList{"abc", QString::fromUcs4(U"\U0001F600")};
}

void TestFileLines::lines()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QStringList, lines);
    QCOMPARE(print::printLines(text, width), lines);
}

void TestFileLines::nothingIsLostOrAdded()
{
    // 40 * 6 + 5 = 245 characters: at 42 a line that takes at least six lines, the number checked
    // below.
    const QString words = QString("слово ").repeated(40) + "конец";
    const QStringList lines = print::printLines(words);
    QCOMPARE(lines.join(QString()), words);
    for (const QString &line : lines)
        QVERIFY2(line.size() <= print::paperCellsPerLine, qPrintable(line));
    QVERIFY(lines.size() >= 6);
}

QTEST_APPLESS_MAIN(TestFileLines)
#include "test_file_lines.moc"
