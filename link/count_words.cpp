/*
 * Puts a count before its Russian noun, choosing the ending from the number's last two digits.
 */
#include "link/count_words.h"

namespace devlink {

namespace {

enum class Form { One, Few, Many };

Form formFor(qsizetype n)
{
    const qsizetype lastTwo = n % 100, last = n % 10;
    // Must precede the last-digit tests: 12 ends in 2 yet takes Many, while 22 passes on to Few.
    if (lastTwo >= 11 && lastTwo <= 14)
        return Form::Many;
    if (last == 1)
        return Form::One;
    if (last >= 2 && last <= 4)
        return Form::Few;
    return Form::Many;
}

}  // namespace

QString byteCount(qsizetype n)
{
    // One and Many look alike for this noun: 1 and 12 give байт, 3 gives байта.
    return QStringLiteral("%1 %2").arg(n).arg(formFor(n) == Form::Few ? QStringLiteral("байта")
                                                                      : QStringLiteral("байт"));
}

QString readCount(qsizetype n)
{
    const Form form = formFor(n);
    return QStringLiteral("%1 %2").arg(n).arg(form == Form::One   ? QStringLiteral("чтение")
                                              : form == Form::Few ? QStringLiteral("чтения")
                                                                  : QStringLiteral("чтений"));
}

}  // namespace devlink
