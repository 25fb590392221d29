// Any Unicode text, lone surrogates included, through each of the four line
// commands. Every frame is STX, 0x00, the password, the command, the line's
// bytes, ETX and a checksum that holds; the line gives one byte per
// character (a surrogate pair is one), its Windows-1251 byte moved to the
// device's code page or "?", with the 0x09 prefixes and the fiscal sign
// where its form has them; no control byte of the text reaches the frame,
// TAB included: 0x09 there is only ever the device's prefix.

#include "link/control_bytes.h"
#include "link/device_link.h"
#include "print/line_commands.h"
#include "tests/fuzz/fuzz_require.h"
#include "tests/fuzz/icu_windows1251.h"
#include "tests/fuzz/quiet_display.h"
#include "tests/fuzz/timeline_port.h"

#include <array>
#include <cstdint>
#include <cstring>

using namespace devlink;

namespace {

void require(bool holds, const char *what)
{
    fuzzRequire(holds, "line encoding", what);
}

enum class Form { Plain, Double, Bold, FiscalSign };

constexpr std::uint8_t widePrefix = 0x09;
constexpr std::array<std::uint8_t, 11> boldParameters = {0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
                                                         0x01, 0x01, 0x00, 0x00, 0x00};
constexpr std::array<std::uint8_t, 4> fiscalSign = {0x09, 0xFC, 0x09, 0xF2};

// The device's code: the Russian letters of Windows-1251 at their places
// in code page 866, every other byte as it is.
std::uint8_t deviceCode(std::uint8_t b)
{
    if (b >= 0xC0 && b <= 0xDF)
        return std::uint8_t(b - 0x40);  // А..Я
    if (b >= 0xE0 && b <= 0xEF)
        return std::uint8_t(b - 0x40);  // а..п
    if (b >= 0xF0)
        return std::uint8_t(b - 0x10);  // р..я
    return b;
}

// The password box's text for each byte, made once.
const QString &passwordText(std::uint8_t b)
{
    static const std::array<QString, 256> texts = [] {
        std::array<QString, 256> t;
        for (int i = 0; i < 256; ++i)
            t[std::size_t(i)] = QString::number(i, 16);
        return t;
    }();
    return texts[b];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t password = data[0];
    const Form form = Form(data[1] & 0x03);
    QString line(qsizetype((size - 2) / 2), Qt::Uninitialized);
    std::memcpy(line.data(), data + 2, std::size_t(line.size()) * 2);  // UTF-16, this machine's order

    static TimelinePort port;
    port.clear();
    QuietDisplay display;
    DeviceLink link(port, display);
    link.setPassword(passwordText(password));
    switch (form) {
    case Form::Plain: print::Print_srift_prostoj(link, line); break;
    case Form::Double: print::Print_srift_dwojnoj(link, line); break;
    case Form::Bold: print::Print_srift_gyrny(link, line); break;
    case Form::FiscalSign: print::Print_kkm_s_fp(link, line); break;
    }
    require(!port.sentOverflowed(), "frame longer than the test holds");
    require(port.reads() == 0, "a line command read from the device");

    // The characters of the line: a surrogate pair is one, a lone surrogate too.
    static std::array<std::uint8_t, TimelinePort::capacity> expected;
    int n = 0;
    const IcuWindows1251 &cp1251 = IcuWindows1251::get();
    for (qsizetype i = 0; i < line.size(); ++i, ++n) {
        const char16_t u = line[i].unicode();
        int b = -1;
        if (QChar::isHighSurrogate(u) && i + 1 < line.size() && line[i + 1].isLowSurrogate())
            ++i;  // beyond Windows-1251
        else if (!QChar::isSurrogate(u))
            b = cp1251.byteOf(u);
        // A control byte would be read as the protocol's, and 0x09 as the
        // double-width prefix. DEL is a control character too.
        if (b < 0 || b < 0x20 || b == 0x7F)
            b = '?';
        // The no-break space prints as the blank the memo shows: at 0xA0
        // the device's code page has a letter.
        if (b == 0xA0)
            b = ' ';
        expected[std::size_t(n)] = std::uint8_t(b);
    }

    // The frame as it should be, byte for byte.
    const int sent = port.sentCount();
    int at = 0;
    const auto next = [&](std::uint8_t want, const char *what) {
        require(at < sent && port.sent(at).byte == want, what);
        ++at;
    };
    const bool bold = form == Form::Bold;
    next(STX, "no STX first");
    next(0x00, "no 0x00 second");
    next(password, "the password is not the box's");
    next(bold ? 0x87 : 0x4C, "not the form's command");
    if (bold)
        for (const std::uint8_t b : boldParameters)
            next(b, "not the eleven parameter bytes");
    const int textStart = at;
    for (int i = 0; i < n; ++i) {
        const std::uint8_t b = expected[std::size_t(i)];
        if (form == Form::FiscalSign && n > 11 && i >= 7 && i <= 10) {
            next(fiscalSign[std::size_t(i - 7)], "no fiscal sign at characters 8 to 11");
            continue;
        }
        if ((form == Form::Double || bold) && b != ' ')
            next(widePrefix, "no 0x09 before a character that is not a space");
        next(deviceCode(b), "a character's byte is not its Windows-1251 byte in the device's code");
    }
    for (int i = textStart; i < at; ++i) {
        const std::uint8_t b = port.sent(i).byte;
        require((b >= 0x20 && b != 0x7F) || b == widePrefix, "a control byte inside the line's text");
    }
    next(ETX, "no ETX after the text");
    std::uint8_t sum = 0;
    for (int i = 1; i < at; ++i)
        sum ^= port.sent(i).byte;
    next(sum, "the checksum does not hold");
    require(at == sent, "bytes after the checksum");
    const int fixed = bold ? 17 : 6;
    require(sent >= n + fixed && sent <= 2 * n + fixed, "frame length out of bounds");
    return 0;
}
