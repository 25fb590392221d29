// What a network port's far end sends us, as far as the reading is ours:
// the words it says before it drops a connection, and the line settings
// it reports back to an RFC 2217 request. The words shown are printable
// ASCII on one line, without mark-up, single-spaced, no longer than the
// limit and "…", and are the far end's own words in order; a line report
// is taken exactly when it is the speed asked for with 8N1 and no flow
// control.

#include "port/far_end_reply.h"
#include "tests/fuzz/fuzz_require.h"

#include <gensio/sergensio.h>

#include <cstdint>
#include <cstring>

namespace {

void require(bool holds, const char *what)
{
    fuzzRequire(holds, "far end", what);
}

unsigned word(const std::uint8_t *p)
{
    return unsigned(p[0]) | unsigned(p[1]) << 8 | unsigned(p[2]) << 16 | unsigned(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString words = port::farEndWords(bytes);

    const bool cut = words.endsWith(QStringLiteral("…"));
    const QString kept = cut ? words.chopped(1) : words;
    require(kept.size() <= port::farEndWordsLength, "longer than the limit");
    require(!cut || kept.size() == port::farEndWordsLength, "cut short before the limit");
    for (const QChar c : kept) {
        require(c.unicode() >= 0x20 && c.unicode() <= 0x7E, "a character that is not printable ASCII");
        require(c != QLatin1Char('<') && c != QLatin1Char('>') && c != QLatin1Char('&'), "mark-up let through");
    }
    require(!kept.startsWith(QLatin1Char(' ')) && !kept.contains(QStringLiteral("  ")) &&
                (cut || !kept.endsWith(QLatin1Char(' '))),
            "spaces not as one between words");
    // The far end's words, in order: its printable bytes with every run of
    // blanks as one space.
    QString own;
    bool blank = false;
    for (const char c : bytes) {
        const bool isBlank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        const bool shown = c > 0x20 && c <= 0x7E && c != '<' && c != '>' && c != '&';
        if (isBlank) {
            blank = true;
        } else if (shown) {
            if (blank && !own.isEmpty())
                own += QLatin1Char(' ');
            own += QLatin1Char(c);
            blank = false;
        }
    }
    require(cut ? own.startsWith(kept) : own == kept, "not the far end's own words");

    // A line report: the speed asked for, then what the far end says it set.
    if (size >= 24) {
        const unsigned asked = word(data);
        const port::LineSettings reported{word(data + 4), word(data + 8), word(data + 12), word(data + 16),
                                             word(data + 20)};
        const bool right = reported.speed == asked && reported.dataBits == 8 &&
                           reported.parity == SERGENSIO_PARITY_NONE && reported.stopBits == 1 &&
                           reported.flowControl == SERGENSIO_FLOWCONTROL_NONE;
        const QString problem = port::lineSettingsProblem(asked, reported);
        require(problem.isEmpty() == right, "a wrong line taken, or a right one refused");
        if (reported.speed != asked)
            require(problem.contains(QString::number(asked)) && problem.contains(QString::number(reported.speed)),
                    "a wrong speed told without both speeds");
    }
    return 0;
}
