/*
 * Carries names between the system's bytes and QString so that a name that is not UTF-8 can still
 * be handed back byte for byte. nameFromSystem stores such bytes under the text it read, and
 * nameForSystem looks there before encoding; both hold namesLock around the shared table.
 * shownName stands apart and serves display only.
 */
#include "port/system_names.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>

#include <mutex>

namespace port {

namespace {

// The bytes of each name that came as no UTF-8.
std::mutex namesLock;
QHash<QString, QByteArray> &rawNames()
{
    static QHash<QString, QByteArray> names;
    return names;
}

}  // namespace

QString nameFromSystem(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = utf8.decode(bytes);
    if (!utf8.hasError())
        return name;
    QStringDecoder windows1251("windows-1251");
    const QString read = windows1251.isValid() ? QString(windows1251.decode(bytes)) : QString::fromLatin1(bytes);
    const std::lock_guard lock(namesLock);
    // A later name that reads as the same text replaces the bytes stored before.
    rawNames().insert(read, bytes);
    return read;
}

QByteArray nameForSystem(const QString &name)
{
    {
        const std::lock_guard lock(namesLock);
        const auto raw = rawNames().constFind(name);
        if (raw != rawNames().cend())
            return *raw;
    }
    return QFile::encodeName(name);
}

QString shownName(const QString &name, int longest)
{
    QString shown;
    for (const QChar c : name) {
        // Checked before each character, so with longest 3 "abcd" gives "abc…" while "abc" stays
        // whole. An escape is added in one piece and may run past the limit.
        if (shown.size() >= longest) {
            shown += QChar(0x2026);  // …
            break;
        }
        switch (c.unicode()) {
        case '\n': shown += QLatin1String("\\n"); break;
        case '\r': shown += QLatin1String("\\r"); break;
        case '\t': shown += QLatin1String("\\t"); break;
        default:
            if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
                c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                shown += c.unicode() > 0xFF ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))
                                            : QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                shown += c;
        }
    }
    return shown;
}

}  // namespace port
