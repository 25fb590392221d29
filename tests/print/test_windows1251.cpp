// The conversion to Windows-1251: one byte for every character, whatever the
// text holds, and the refusal names exactly the characters without a form.
// Checked against the system's own Windows-1251 converter as the reference.

#include "print/windows1251.h"

#include <QtTest>

#include <QRandomGenerator>
#include <QStringDecoder>

namespace {

// Each character of Windows-1251 with its byte, as the system's converter
// reads the bytes.
const QHash<QString, char> &reference()
{
    static const QHash<QString, char> table = [] {
        QHash<QString, char> t;
        QStringDecoder decoder("windows-1251");
        for (int b = 0; b < 256; ++b) {
            const QString character = decoder.decode(QByteArray(1, char(b)));
            if (character.size() == 1 && character != QChar(QChar::ReplacementCharacter))
                t.insert(character, char(b));
        }
        return t;
    }();
    return table;
}

// Built by hand: Qt's converters take a leading U+FEFF for a byte-order mark
// and drop it.
QString utf16(char32_t codePoint)
{
    if (QChar::requiresSurrogates(codePoint))
        return QString(QChar(QChar::highSurrogate(codePoint))) + QChar(QChar::lowSurrogate(codePoint));
    return QString(QChar(char16_t(codePoint)));
}

// Unicode's default-ignorable characters and the like: the ones a converter
// may silently write nothing for.
QList<char32_t> ignorables()
{
    QList<char32_t> list{0x00AD, 0x034F, 0x061C, 0x115F, 0x1160, 0x17B4, 0x17B5, 0x3164, 0xFEFF, 0xFFA0,
                         0xFFFE, 0xFFFF, 0xFDD0, 0x1BCA0, 0x1D173, 0xE0001, 0xE0020, 0xE0FFF};
    for (char32_t c = 0x180B; c <= 0x180F; ++c)
        list << c;
    for (char32_t c = 0x200B; c <= 0x200F; ++c)
        list << c;
    for (char32_t c = 0x202A; c <= 0x202E; ++c)
        list << c;
    for (char32_t c = 0x2060; c <= 0x206F; ++c)
        list << c;
    for (char32_t c = 0xFE00; c <= 0xFE0F; ++c)
        list << c;
    return list;
}

// One character of text: a single UTF-16 unit, a surrogate pair, or a
// surrogate standing alone.
QString randomCharacter(QRandomGenerator &random)
{
    static const QList<char32_t> ignorable = ignorables();
    static const QStringList windows1251 = reference().keys();
    switch (random.bounded(9)) {
    case 0: return QString(QChar(char16_t(random.bounded(0x80))));         // ASCII, controls too
    case 1: return QString(QChar(char16_t(0x0400 + random.bounded(0x60))));  // Cyrillic
    case 2: return windows1251[random.bounded(int(windows1251.size()))];
    case 3: return utf16(ignorable[random.bounded(int(ignorable.size()))]);
    case 4: return QString(QChar(char16_t(0xD800 + random.bounded(0x400))));  // lone high
    case 5: return QString(QChar(char16_t(0xDC00 + random.bounded(0x400))));  // lone low
    case 6: return utf16(char32_t(0x10000 + random.bounded(0x100000)));      // outside the BMP
    case 7: return utf16(char32_t(0x80 + random.bounded(0x600)));            // Latin, Greek, ...
    default: {
        char16_t unit;
        do
            unit = char16_t(random.bounded(0x10000));
        while (QChar::isSurrogate(unit));
        return QString(QChar(unit));
    }
    }
}

// Characters that stay what they are when joined: a lone high surrogate
// followed by a lone low one would make a pair.
QStringList randomCharacters(QRandomGenerator &random, int count)
{
    QStringList characters;
    while (characters.size() < count) {
        const QString next = randomCharacter(random);
        if (!characters.isEmpty() && characters.last().size() == 1 && characters.last()[0].isHighSurrogate() &&
            next[0].isLowSurrogate())
            continue;
        characters << next;
    }
    return characters;
}

struct Expected {
    QByteArray bytes;
    QString missing;
};

Expected expectedFor(const QStringList &characters)
{
    Expected e;
    QStringList named;
    for (const QString &character : characters) {
        const auto it = reference().constFind(character);
        if (it != reference().cend()) {
            e.bytes.append(it.value());
        } else {
            e.bytes.append('?');
            if (!named.contains(character)) {
                named << character;
                e.missing += character;
            }
        }
    }
    return e;
}

QString codePoints(const QString &text)
{
    QStringList units;
    for (QChar c : text)
        units << QString::number(c.unicode(), 16).toUpper();
    return units.join(QLatin1Char(' '));
}

}  // namespace

class TestWindows1251 : public QObject {
    Q_OBJECT
private slots:
    void referenceIsComplete();
    void cases_data();
    void cases();
    void everyCharacterGivesOneByte();
    void everyByteComesBack();
};

void TestWindows1251::referenceIsComplete()
{
    // The system converter knows the code page: 256 characters, one a byte.
    QCOMPARE(reference().size(), 256);
}

void TestWindows1251::cases_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("missing");

    QTest::newRow("zero-width space before a storable character")
        << QString::fromUtf16(u"ИТОГ\u200B1☃") << QByteArray("\xC8\xD2\xCE\xC3?1?") << QString::fromUtf16(u"\u200B☃");
    QTest::newRow("byte-order mark and joiners") << utf16(0xFEFF) + QString::fromUtf16(u"a\u200Db\u2060")
                                                 << QByteArray("?a?b?") << utf16(0xFEFF) + QString::fromUtf16(u"\u200D\u2060");
    QTest::newRow("variation selector after a letter") << QString::fromUtf16(u"Я\uFE0F!") << QByteArray("\xDF?!")
                                                       << QString::fromUtf16(u"\uFE0F");
    QTest::newRow("lone high surrogate") << QString(u'A') + QChar(0xD800) + u'B' << QByteArray("A?B")
                                         << QString(QChar(0xD800));
    QTest::newRow("low before high: two lone ones") << QString(QChar(0xDC00)) + QChar(0xD800) << QByteArray("??")
                                                    << QString(QChar(0xDC00)) + QChar(0xD800);
    QTest::newRow("lone high at the end") << QString(u'x') + QChar(0xDBFF) << QByteArray("x?")
                                          << QString(QChar(0xDBFF));
    QTest::newRow("pair named once") << utf16(0x1F600) + QString::fromUtf16(u"ж") + utf16(0x1F600) << QByteArray("?\xE6?")
                                     << utf16(0x1F600);
    QTest::newRow("SUB is a character of its own") << QString(QChar(0x1A)) + QString::fromUtf16(u"☃") << QByteArray("\x1A?")
                                                   << QString::fromUtf16(u"☃");
    QTest::newRow("soft hyphen and no-break space have bytes") << QString::fromUtf16(u"\u00AD\u00A0")
                                                               << QByteArray("\xAD\xA0") << QString();
    QTest::newRow("0x98 stands for U+0098") << QString(QChar(0x98)) << QByteArray("\x98") << QString();
    QTest::newRow("empty") << QString() << QByteArray() << QString();
}

void TestWindows1251::cases()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, missing);
    QString named;
    QCOMPARE(print::toWindows1251(text, &named).toHex(' '), bytes.toHex(' '));
    QCOMPARE(codePoints(named), codePoints(missing));
    QCOMPARE(print::toWindows1251(text), bytes);  // the same without asking for the names
}

void TestWindows1251::everyCharacterGivesOneByte()
{
    // A fixed seed: a failure here comes back on the next run.
    QRandomGenerator random(20251);
    for (int round = 0; round < 3000; ++round) {
        const QStringList characters = randomCharacters(random, int(random.bounded(65)));
        const QString text = characters.join(QString());
        const Expected expected = expectedFor(characters);

        QString missing;
        const QByteArray bytes = print::toWindows1251(text, &missing);
        const QByteArray context = "round " + QByteArray::number(round) + ": " + codePoints(text).toLatin1();
        QVERIFY2(bytes.size() == characters.size(), context.constData());
        QVERIFY2(bytes == expected.bytes, context.constData());
        QVERIFY2(missing == expected.missing, context.constData());
    }
}

void TestWindows1251::everyByteComesBack()
{
    QByteArray all(256, '\0');
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    const QString text = print::fromWindows1251(all);
    QCOMPARE(text, QStringDecoder("windows-1251").decode(all));
    QString missing;
    QCOMPARE(print::toWindows1251(text, &missing), all);
    QVERIFY(missing.isEmpty());
}

QTEST_GUILESS_MAIN(TestWindows1251)
#include "test_windows1251.moc"
