#include "print/windows1251.h"

#include <QStringEncoder>

namespace print {

QByteArray toWindows1251(QStringView text)
{
    // Qt's converter puts 0x1A (SUB) where a character has no form: encode
    // one character at a time so each such character becomes "?" instead.
    QStringEncoder encoder("windows-1251");
    Q_ASSERT(encoder.isValid());
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype width = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray one = encoder.encode(text.mid(i, width));
        if (encoder.hasError() || one.size() != 1) {
            out.append('?');
            encoder.resetState();
        } else {
            out.append(one);
        }
        i += width;
    }
    return out;
}

}  // namespace print
