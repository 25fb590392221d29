#include "print/windows1251.h"

#include <QSet>

#include <array>

namespace print {

namespace {

// The characters of bytes 0x80 to 0xBF. The lower half is ASCII, and 0xC0 to
// 0xFF are "А" to "я" in order. 0x98 has no character of its own: it stands
// for U+0098, so that the byte survives opening and saving. Our own table
// rather than a converter's: Qt's writes nothing at all for the characters
// Unicode calls default-ignorable (U+200B and others), which would put every
// later byte under the wrong character.
constexpr std::array<char16_t, 64> upperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
};
constexpr char16_t firstLetter = 0x0410;  // "А", at 0xC0
constexpr char16_t lastLetter = 0x044F;   // "я", at 0xFF
constexpr int lettersAt = 0xC0;
constexpr int upperHalfAt = 0x80;

// The Windows-1251 byte of a single UTF-16 unit, or -1 where it has none.
int byteOf(char16_t unit)
{
    if (unit < upperHalfAt)
        return unit;
    if (unit >= firstLetter && unit <= lastLetter)
        return lettersAt + (unit - firstLetter);
    for (std::size_t i = 0; i < upperHalf.size(); ++i)
        if (upperHalf[i] == unit)
            return upperHalfAt + int(i);
    return -1;
}

char16_t characterOf(quint8 byte)
{
    if (byte < upperHalfAt)
        return byte;
    if (byte >= lettersAt)
        return char16_t(firstLetter + (byte - lettersAt));
    return upperHalf[byte - upperHalfAt];
}

}  // namespace

QByteArray toWindows1251(QStringView text, QString *missing)
{
    QByteArray out;
    out.reserve(text.size());
    QSet<char32_t> named;
    for (qsizetype i = 0; i < text.size();) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const qsizetype width = pair ? 2 : 1;
        // No character outside the BMP, and no surrogate, has a byte.
        const int byte = pair ? -1 : byteOf(text[i].unicode());
        if (byte >= 0) {
            out.append(char(byte));
        } else {
            out.append('?');
            // A lone surrogate is named by its own unit, which no pair's
            // code point can be.
            const char32_t key = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
            if (missing && !named.contains(key)) {
                named.insert(key);
                missing->append(text.mid(i, width));
            }
        }
        i += width;
    }
    return out;
}

QString fromWindows1251(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        text[i] = QChar(characterOf(quint8(bytes[i])));
    return text;
}

}  // namespace print
