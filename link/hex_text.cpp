/*
 * Writes bytes as two capital hex digits and reads hex text back, in either case, down to a
 * password byte.
 */
#include "link/hex_text.h"

namespace devlink {

QString hexByte(quint8 byte)
{
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

qint64 HexToInt(const QString &text)
{
    QString upper = text;
    for (QChar &c : upper)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    // One closing H is dropped: "1Eh" is read as "1E", 1 * 16 + 14 = 30.
    if (upper.endsWith(QLatin1Char('H')))
        upper.chop(1);

    quint64 value = 0;  // wraps past 16 digits, harmlessly: only 8 bits are used
    for (const QChar c : upper) {
        int digit;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = c.unicode() - '0';
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            digit = c.unicode() - 'A' + 10;
        else
            return 0;
        value = value * 16 + quint64(digit);
    }
    return qint64(value);
}

quint8 passwordByte(const QString &text)
{
    // "123" is 0x123 and leaves 0x23; empty text or a non-hex character gives 0.
    return quint8(HexToInt(text) & 0xFF);
}

}  // namespace devlink
