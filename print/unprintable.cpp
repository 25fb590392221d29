#include "print/unprintable.h"

#include "print/line_commands.h"
#include "print/print_run.h"
#include "print/receipt_layout.h"

#include "link/device_model.h"

#include <QSet>

namespace print {

namespace {

constexpr char32_t noBreakSpace = 0x00A0;
constexpr char32_t firstLetter = 0x0410;  // А
constexpr char32_t lastLetter = 0x044F;   // я

// A fiscal-sign line longer than this has characters 8 to 11 (counted with
// its "^" as 1) replaced by the device's sign.
constexpr int signAfter = devlink::standardModel.marks.signAfter;
constexpr int signFrom = devlink::standardModel.marks.signFrom;  // 0-based
// Inclusive, hence the -1: characters 8 to 11 are positions 7 to 10.
constexpr int signTo = signFrom + devlink::standardModel.marks.signLength - 1;

QString named(char32_t code)
{
    const bool shows = !QChar::isSurrogate(code) && QChar::isPrint(code) && !QChar::isSpace(code) &&
                       !QChar::isMark(code);
    if (shows)
        return QString::fromUcs4(&code, 1);
    // Padded to four digits: a TAB gives U+0009. toUpper is needed because arg writes hex digits
    // in lower case.
    return QStringLiteral("U+%1").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

bool printsAsShown(char32_t c)
{
    return (c >= 0x20 && c <= 0x7E) || (c >= firstLetter && c <= lastLetter) || c == noBreakSpace;
}

QList<UnprintableLine> unprintableLines(const QVector<MarkedLine> &lines)
{
    QList<UnprintableLine> found;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString &line = lines[n].text;
        // toUcs4 counts a surrogate pair once, the same measure as `at` below; size() would count
        // it twice and could take a short line for one with a sign.
        const bool withSign = lines[n].form == LineForm::FiscalSign && line.toUcs4().size() > signAfter;
        UnprintableLine result{int(n + 1), {}};
        QSet<char32_t> seen;
        // Counted in characters, as the frame has a byte each: a surrogate
        // pair is one.
        qsizetype at = -1;
        for (qsizetype i = 0; i < line.size(); ++i) {
            ++at;
            char32_t code = line[i].unicode();
            if (line[i].isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate()) {
                code = QChar::surrogateToUcs4(line[i], line[i + 1]);
                ++i;
            }
            // Skipped before `seen` is touched, so the same character elsewhere in the line is
            // still reported.
            if (withSign && at >= signFrom && at <= signTo)
                continue;
            if (printsAsShown(code) || seen.contains(code))
                continue;
            seen.insert(code);
            result.characters += QString::fromUcs4(&code, 1);
        }
        // Lines with nothing to report are left out, so a result's place in the list is not its
        // line number.
        if (!result.characters.isEmpty())
            found << result;
    }
    return found;
}

QList<UnprintableLine> unprintableLines(const QStringList &lines)
{
    QVector<MarkedLine> marked;
    marked.reserve(lines.size());
    for (const QString &line : lines)
        marked << markedLine(line);
    return unprintableLines(marked);
}

QString namedCharacters(const QString &characters)
{
    QStringList names;
    const QList<uint> codes = characters.toUcs4();
    for (const uint code : codes)
        names << named(code);
    return names.join(QLatin1Char(' '));
}

QChar printedInstead(char32_t character)
{
    // The bytes the line command sends for it, as the paper shows them.
    const QByteArray bytes = printableBytes(QString::fromUcs4(&character, 1));
    return bytes.isEmpty() ? QChar(u'?') : printedCharacter(quint8(bytes[0]));
}

QString charactersAndPrinted(const QString &characters)
{
    QStringList pairs;
    const QList<uint> codes = characters.toUcs4();
    for (const uint code : codes)
        pairs << named(code) + QStringLiteral(" → ") + printedInstead(code);
    return pairs.join(QStringLiteral(", "));
}

QString describeUnprintable(const UnprintableLine &line)
{
    return QStringLiteral("строка %1: %2").arg(line.line).arg(charactersAndPrinted(line.characters));
}

}  // namespace print
