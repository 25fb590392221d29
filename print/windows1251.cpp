#include "print/windows1251.h"

#include <QStringEncoder>

namespace print {

QByteArray toWindows1251(QStringView text, QString *missing)
{
    // Windows-1251 has one byte per character, and Qt's converter puts 0x1A
    // (SUB) for a character without a form there: walk the characters beside
    // their bytes and make each such byte a "?".
    QStringEncoder encoder("windows-1251");
    Q_ASSERT(encoder.isValid());
    QByteArray out = encoder.encode(text);

    qsizetype at = 0;
    for (qsizetype i = 0; i < text.size() && at < out.size(); ++at) {
        const qsizetype width = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QStringView character = text.mid(i, width);
        if (out[at] == '\x1A' && character != u"\x1A") {
            out[at] = '?';
            if (missing && !missing->contains(character))
                missing->append(character);
        }
        i += width;
    }
    Q_ASSERT(at == out.size());
    return out;
}

}  // namespace print
