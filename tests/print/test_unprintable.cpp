// Characters the device prints as something else, named line by line.

#include "print/unprintable.h"

#include <QtTest>

class TestUnprintable : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
};

void TestUnprintable::lines_data()
{
    QTest::addColumn<QStringList>("sample");
    QTest::addColumn<QStringList>("told");

    QTest::newRow("everyday receipt text") << QStringList{"Чек №15 — «Ёлка» ёж 5€ 1°C"}
                                           << QStringList{"строка 1: № → ╣, — → Ч, « → л, Ё → и, » → ╗, ё → ╕, € → И, ° → ░"};
    QTest::newRow("ASCII, Russian letters and no-break space print as shown")
        << QStringList{"!ИТОГ _1200.00", "  Привет, мир! ~{}|", QString("a") + QChar(0x00A0) + "b", ""}
        << QStringList{};
    // The paper's rule makes a sample's TAB blanks; one that comes here
    // still is a control character.
    QTest::newRow("a TAB that was not made blanks") << QStringList{"!ИТОГ\t_1200.00"}
                                                    << QStringList{"строка 1: U+0009 → ?"};
    QTest::newRow("each character once, in its order") << QStringList{"ok", "ёЁёЁ «»«»"}
                                                       << QStringList{"строка 2: ё → ╕, Ё → и, « → л, » → ╗"};
    QTest::newRow("control characters and DEL by their code")
        << QStringList{QString("a") + QChar(0x7F) + QChar(0x01) + QChar(0x200B)}
        << QStringList{"строка 1: U+007F → ?, U+0001 → ?, U+200B → ?"};
    QTest::newRow("no Windows-1251 form at all") << QStringList{"好 😀"} << QStringList{"строка 1: 好 → ?, 😀 → ?"};
    // Characters 8 to 11 of a long fiscal-sign line are the sign: they do not print.
    QTest::newRow("under the fiscal sign") << QStringList{"^ККМ С [ёё]  1234567", "^ККМ С [ФП]  12345 №"}
                                           << QStringList{"строка 2: № → ╣"};
    QTest::newRow("a short fiscal-sign line prints all") << QStringList{"^ККМ ёёё"} << QStringList{"строка 1: ё → ╕"};
    // Both ends of what the sign hides, "^" counted as the 1st character.
    QTest::newRow("the 7th character prints") << QStringList{"^23456ё890123"} << QStringList{"строка 1: ё → ╕"};
    QTest::newRow("the 8th is under the sign") << QStringList{"^234567ё90123"} << QStringList{};
    QTest::newRow("the 11th is under the sign") << QStringList{"^234567890ё23"} << QStringList{};
    QTest::newRow("the 12th prints") << QStringList{"^2345678901ё3"} << QStringList{"строка 1: ё → ╕"};
}

void TestUnprintable::lines()
{
    QFETCH(QStringList, sample);
    QFETCH(QStringList, told);
    QStringList described;
    for (const print::UnprintableLine &line : print::unprintableLines(sample))
        described << print::describeUnprintable(line);
    QCOMPARE(described, told);
}

QTEST_MAIN(TestUnprintable)
#include "test_unprintable.moc"
