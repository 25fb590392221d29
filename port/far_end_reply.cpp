/*
 * Makes a far end's bytes fit to show and words a mismatch in its reported line settings.
 */
#include "port/far_end_reply.h"

#include <gensio/sergensio.h>

namespace port {

QString farEndWords(const QByteArray &bytes)
{
    QString words;
    for (const char c : bytes) {
        // Line breaks and tabs become spaces so that neighbouring words stay apart; other
        // unprintable bytes vanish.
        if (c == '\r' || c == '\n' || c == '\t')
            words += QLatin1Char(' ');
        else if (c >= 0x20 && c <= 0x7E && c != '<' && c != '>' && c != '&')
            words += QLatin1Char(c);
    }
    words = words.simplified();
    // Measured after the spaces are collapsed; the ellipsis comes on top, 161 characters at most.
    if (words.size() > farEndWordsLength)
        words = words.left(farEndWordsLength) + QStringLiteral("…");
    return words;
}

QString lineSettingsProblem(unsigned askedSpeed, const LineSettings &reported)
{
    // Checked first, so a wrong speed hides any other mismatch.
    if (reported.speed != askedSpeed)
        return QStringLiteral("удалённая сторона не приняла скорость %1 (ответила %2)").arg(askedSpeed).arg(reported.speed);
    if (reported.dataBits != 8 || reported.parity != SERGENSIO_PARITY_NONE || reported.stopBits != 1 ||
        reported.flowControl != SERGENSIO_FLOWCONTROL_NONE)
        return QStringLiteral("удалённая сторона не приняла 8 бит без чётности, 1 стоповый, без управления потоком");
    return {};
}

}  // namespace port
