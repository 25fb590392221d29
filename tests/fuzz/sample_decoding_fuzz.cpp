// Any bytes as a receipt sample file. The text is the whole file in one
// encoding: UTF-16 after its byte-order mark, UTF-8 after its mark or where
// the file has multi-byte sequences, in either case only where all of it is
// sound in that encoding; else Windows-1251, every byte a character. CR LF,
// lone CR and lone LF come out as one "\n" each; no character is lost or
// invented, which for Windows-1251 means the text saves back to the bytes.

#include "print/sample_file.h"
#include "print/windows1251.h"
#include "tests/fuzz/fuzz_require.h"
#include "tests/fuzz/icu_windows1251.h"

#include <QString>

#include <algorithm>
#include <cstdint>

namespace {

void require(bool holds, const char *what)
{
    fuzzRequire(holds, "sample decoding", what);
}

void append(QString &text, char32_t code)
{
    if (code > 0xFFFF) {
        text.append(QChar::highSurrogate(code));
        text.append(QChar::lowSurrogate(code));
    } else {
        text.append(QChar(char16_t(code)));
    }
}

// UTF-8 as RFC 3629 has it: shortest forms only, no surrogates, nothing
// past U+10FFFF, nothing cut short.
bool utf8(const std::uint8_t *p, std::size_t n, QString &text)
{
    for (std::size_t i = 0; i < n;) {
        const std::uint8_t b = p[i];
        int more;
        char32_t code, least;
        if (b < 0x80) {
            text.append(QChar(b));
            ++i;
            continue;
        }
        if ((b & 0xE0) == 0xC0)
            more = 1, code = b & 0x1F, least = 0x80;
        else if ((b & 0xF0) == 0xE0)
            more = 2, code = b & 0x0F, least = 0x800;
        else if ((b & 0xF8) == 0xF0)
            more = 3, code = b & 0x07, least = 0x10000;
        else
            return false;
        if (i + std::size_t(more) >= n)
            return false;  // cut short
        for (int k = 1; k <= more; ++k) {
            const std::uint8_t c = p[i + std::size_t(k)];
            if ((c & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (c & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        append(text, code);
        i += std::size_t(more) + 1;
    }
    return true;
}

// UTF-16 in the given byte order: whole units, every surrogate paired.
bool utf16(const std::uint8_t *p, std::size_t n, bool bigEndian, QString &text)
{
    if (n % 2 != 0)
        return false;
    const auto unit = [&](std::size_t i) -> char16_t {
        return bigEndian ? char16_t(p[i] << 8 | p[i + 1]) : char16_t(p[i + 1] << 8 | p[i]);
    };
    for (std::size_t i = 0; i < n; i += 2) {
        const char16_t u = unit(i);
        if (QChar::isHighSurrogate(u)) {
            if (i + 2 >= n || !QChar::isLowSurrogate(unit(i + 2)))
                return false;
            text.append(QChar(u));
            text.append(QChar(unit(i + 2)));
            i += 2;
        } else if (QChar::isLowSurrogate(u)) {
            return false;
        } else {
            text.append(QChar(u));
        }
    }
    return true;
}

QString lineBreaksAsLf(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\r')) {
            out.append(QLatin1Char('\n'));
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            out.append(text[i]);
        }
    }
    return out;
}

bool startsWith(const std::uint8_t *p, std::size_t n, const char *mark, std::size_t m)
{
    return n >= m && std::equal(p, p + m, reinterpret_cast<const std::uint8_t *>(mark));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = print::decodeSampleBytes(bytes);

    QString whole;
    bool decoded = false;
    if (startsWith(data, size, "\xFF\xFE", 2))
        decoded = utf16(data + 2, size - 2, false, whole);
    else if (startsWith(data, size, "\xFE\xFF", 2))
        decoded = utf16(data + 2, size - 2, true, whole);
    else if (startsWith(data, size, "\xEF\xBB\xBF", 3))
        decoded = utf8(data + 3, size - 3, whole);
    else if (std::any_of(data, data + size, [](std::uint8_t b) { return b >= 0x80; }))
        decoded = utf8(data, size, whole);
    const bool asWindows1251 = !decoded;
    if (asWindows1251) {
        whole.clear();
        const IcuWindows1251 &cp1251 = IcuWindows1251::get();
        for (std::size_t i = 0; i < size; ++i)
            whole.append(QChar(cp1251.character(data[i])));
    }
    const QString expected = lineBreaksAsLf(whole);

    require(!text.contains(QLatin1Char('\r')), "a CR left in the text");
    require(text == expected, asWindows1251 ? "not the file's bytes as Windows-1251"
                                            : "not the file's text in its encoding");
    if (asWindows1251) {
        // Saved again (with "\n" for each line break), every byte comes back.
        QByteArray lf = bytes;
        lf.replace("\r\n", "\n").replace('\r', '\n');
        require(print::toWindows1251(text) == lf, "a character lost or invented on the way back to bytes");
        require(text.size() == lf.size(), "not one character per byte");
    }
    return 0;
}
