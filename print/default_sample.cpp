/*
 * Assembles the sample receipt from a list of lines, with the rule between its sections drawn to
 * the paper's width.
 */
#include "print/default_sample.h"

#include "print/paper_lines.h"

#include <QStringList>

namespace print {

QString defaultSample()
{
    const QString rule(paperColumns, QLatin1Char('-'));
    const QStringList lines = {
        QStringLiteral("     Платежная система \"ОБРАЗЕЦ ЧЕКА\""),
        rule,
        QStringLiteral("Терминал 1252"),
        rule,
        QStringLiteral("  1                               _1200.00"),
        QStringLiteral("!ИТОГ                  _1200.00"),
        // The K of K30 is Latin.
        QStringLiteral("#1234 ДОК. 00123456     K30 12-08-14 15:11"),
        QStringLiteral("^ККМ С [ФП]  1234567     ИНН 123456789012^"),
        QStringLiteral("  00000001 #012345        ЭКЛЗ 0123456789"),
        rule,
        QStringLiteral("?         СПАСИБО!"),
    };
    // join puts breaks only between lines, so the first of these eleven ends the last line and the
    // other ten make the empty ones.
    return lines.join(QLatin1Char('\n')) + QString(11, QLatin1Char('\n'));
}

}  // namespace print
