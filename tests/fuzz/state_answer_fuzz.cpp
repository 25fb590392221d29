// Any answer to the two state queries, as a device sends it: the fuzzer's
// bytes are the answer between STX and ETX, escaped and checksummed as the
// first input byte chooses. The device state query shows the five lines of
// exactly the bytes it names, or "Нет данных от ФР" when the answer is too
// short to hold them all (or too long to be one); the caption changes only
// for a known model; the state code query shows the words of the mode
// byte, or an empty line. Neither reads past the answer.

#include "link/answer_codes.h"
#include "link/control_bytes.h"
#include "link/device_link.h"
#include "status/mode_table.h"
#include "status/queries.h"
#include "tests/fuzz/fuzz_require.h"
#include "tests/fuzz/hex_digits.h"
#include "tests/fuzz/quiet_display.h"
#include "tests/fuzz/timeline_port.h"

#include <array>
#include <cstdint>

using namespace devlink;

namespace {

void require(bool holds, const char *what)
{
    fuzzRequire(holds, "state answer", what);
}

// The first input byte: which query, and how the device writes its answer.
constexpr std::uint8_t askStateCode = 0x01;
constexpr std::uint8_t checksumUnescaped = 0x02;  // the checksum leaves the escapes out
constexpr std::uint8_t escapeEverything = 0x04;   // a DLE before every answer byte

constexpr int maxAnswerReads = 100;
// Longer answers teach nothing more; this one still lets the drain after an
// answer without end reach the line's silence (512 reads).
constexpr std::size_t maxBody = 300;
constexpr std::uint8_t password = 0x30;

// The answer bytes as the program counts them: answer byte k (from 1) is
// body[k - 1], and the ETX stands after the last.
struct SentAnswer {
    const std::uint8_t *body;
    int size;
    int bytes() const { return size + 1; }
    std::uint8_t at(int k) const { return k <= size ? body[k - 1] : ETX; }
};

// Two hex digits of answer byte k, as a Latin-1 view into a fixed buffer.
struct Digits {
    std::array<char, 3> text{};
    QLatin1StringView of(const SentAnswer &a, int k)
    {
        static constexpr char digits[] = "0123456789ABCDEF";
        const std::uint8_t b = a.at(k);
        text = {digits[b >> 4], digits[b & 0x0F], '\0'};
        return QLatin1StringView(text.data(), 2);
    }
};

// The line is `label` followed by the digits of the answer bytes, in order.
bool lineIs(const QString &line, QStringView label, const SentAnswer &a, std::initializer_list<int> bytes,
            QChar between = QChar())
{
    if (!line.startsWith(label))
        return false;
    qsizetype at = label.size();
    Digits d;
    bool first = true;
    for (const int k : bytes) {
        if (!first && !between.isNull()) {
            if (at >= line.size() || line[at] != between)
                return false;
            ++at;
        }
        first = false;
        if (QStringView(line).mid(at, 2) != d.of(a, k))
            return false;
        at += 2;
    }
    return at == line.size();
}

QStringView modelName(std::uint8_t model)
{
    switch (model) {
    case 0x0E: return u"ФЕЛИКС-РФ";
    case 0x0F: return u"ФЕЛИКС-02К";
    case 0x18: return u"ФЕЛИКС-РК Печать чеков";
    case 0x1B: return u"ФЕЛИКС-3СК";
    default: return {};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t how = data[0];
    const SentAnswer answer{data + 1, int(qMin(size - 1, maxBody))};

    // The device: ACK to the enquiry, then the whole exchange.
    static TimelinePort port;
    port.clear();
    port.pushByte(ACK);
    port.pushByte(ACK);
    port.pushByte(ENQ);
    port.pushByte(STX);
    std::uint8_t sumWire = 0, sumData = 0;
    int wireBytes = 0;
    const auto put = [&](std::uint8_t b) {
        port.pushByte(b);
        sumWire ^= b;
        ++wireBytes;
    };
    for (int i = 0; i < answer.size; ++i) {
        const std::uint8_t b = answer.body[i];
        if ((how & escapeEverything) || b == DLE || b == ETX)
            put(DLE);
        put(b);
        sumData ^= b;
    }
    put(ETX);
    sumData ^= ETX;
    port.pushByte((how & checksumUnescaped) ? sumData : sumWire);
    port.pushByte(EOT);
    const int timeline = 4 + wireBytes + 2;

    QuietDisplay display;
    DeviceLink link(port, display);
    const bool stateCode = how & askStateCode;
    const devlink::Exchange x = stateCode ? devlink::Exchange(status::stateCodeQuery(link))
                                          : devlink::Exchange(status::Zapros_sostoyanie(link));

    // An answer the reception takes whole comes within its 100 reads.
    const bool fits = wireBytes <= maxAnswerReads;
    require(port.reads() == (fits ? timeline : timeline + 1), "read past the answer");

    // The host sent the enquiry, the request, EOT after the device's ACK,
    // ACK to its ENQ and, for a whole answer, ACK to the answer.
    const std::uint8_t command = stateCode ? status::stateCodeCommand : status::deviceStateCommand;
    const std::array<std::uint8_t, 7> request = {ENQ, STX, 0x00, password, command, ETX,
                                                 std::uint8_t(password ^ command ^ ETX)};
    require(port.sentCount() == int(request.size()) + (fits ? 3 : 2), "sent more or less than the exchange");
    for (std::size_t i = 0; i < request.size(); ++i)
        require(port.sent(int(i)).byte == request[i], "the request is not the query's frame");
    require(port.sent(7).byte == EOT && port.sent(8).byte == ACK, "no EOT and ACK where due");
    if (fits)
        require(port.sent(9).byte == ACK, "the answer not acknowledged");

    require(x.answer.hex().isEmpty() == !fits, "an answer that came whole is not kept, or one kept that did not");
    Digits d;
    if (fits) {
        HexDigits hex;
        hex.add(STX);
        for (int k = 1; k <= answer.bytes(); ++k)
            hex.add(answer.at(k));
        require(x.answer.hex() == hex.view(), "the answer is not the bytes sent");
        // A copy: the next d.of() writes where the view points.
        const QString code = answer.bytes() >= 2 ? QString(d.of(answer, 2)) : QString();
        // The state code answer holds the mode there (byte 3 after a "10"):
        // a mode in the table is shown as the mode, with its words.
        QString mode = code;
        if (mode == QLatin1String("10"))
            mode = answer.bytes() >= 3 ? QString(d.of(answer, 3)) : QString();
        const QString words = stateCode ? status::modeText(mode) : QString();
        if (!words.isEmpty())
            require(display.panel1 == mode + QLatin1Char('-') + words, "panel 1 does not show the mode");

        else
            require(display.panel1.startsWith(code) && display.panel1.size() > code.size() &&
                        display.panel1[code.size()] == QLatin1Char('-'),
                    "panel 1 does not show answer byte 2");
    } else {
        require(display.panel1 == u"Нет ответа от ФР", "no answer, and panel 1 does not say so");
    }

    if (stateCode) {
        // The mode: answer byte 2, or byte 3 after a "10"; nothing beyond the end.
        QString mode;
        if (fits && answer.bytes() >= 2) {
            mode = d.of(answer, 2);
            if (mode == QLatin1String("10"))
                mode = answer.bytes() >= 3 ? QString(d.of(answer, 3)) : QString();
        }
        require(display.memo1 == QStringList{status::modeText(mode)}, "the mode in words is not the mode byte's");
        require(display.caption.isEmpty(), "the state code query changed the caption");
        return 0;
    }

    // The device state: complete only with answer bytes up to 22 (the ETX
    // may be the 22nd).
    if (!fits || answer.bytes() < 22) {
        require(display.memo1 == QStringList{QStringLiteral("Нет данных от ФР")},
                "a short answer does not say \"Нет данных от ФР\"");
        require(display.caption.isEmpty(), "a short answer changed the caption");
        return 0;
    }
    const QStringList &m = display.memo1;
    require(m.size() == 5, "not five lines");
    require(lineIs(m[0], u"Режим ФР -", answer, {18}), "the mode line is not answer byte 18");
    require(lineIs(m[1], u"Дата  ", answer, {6, 5, 4}, QLatin1Char('.')), "the date is not answer bytes 6, 5, 4");
    require(lineIs(m[2], u"Время  ", answer, {7, 8}, QLatin1Char('-')), "the time is not answer bytes 7, 8");
    require(lineIs(m[3], u"Зав.номер  ", answer, {11, 12, 13, 14}), "the serial number is not answer bytes 11 to 14");
    require(lineIs(m[4], u"Количество смен -  ", answer, {21, 22}), "the shift count is not answer bytes 21, 22");
    require(display.caption == modelName(answer.at(15)), "the caption is not answer byte 15's model");
    return 0;
}
