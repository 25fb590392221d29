// Whatever the technician types into "Команда ФР…": the command and data
// fields as hex, the password box, and then what the device answers. The
// parser takes exactly the bytes an independent reading finds (pairs of
// hex digits, spaces and tabs between them) and refuses everything else
// with a reason; a command is one byte and the data fit the frame; the
// frame shown is STX, 0x00, password, command, data, ETX and the checksum
// over them; the exchange's description starts with that frame and gives
// the answer's code only from an answer that came.

#include "link/control_bytes.h"
#include "link/device_link.h"
#include "link/hex_text.h"
#include "link/manual_command.h"
#include "link/request_frame.h"
#include "tests/fuzz/fuzz_require.h"
#include "tests/fuzz/quiet_display.h"
#include "tests/fuzz/timeline_port.h"

#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <optional>

namespace {

void require(bool holds, const char *what)
{
    fuzzRequire(holds, "manual command", what);
}

int digit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Hex as the technician may write it, read without the parser's code: the
// text without its spaces and tabs falls into runs, each of an even number
// of hex digits.
std::optional<QByteArray> reference(const QString &text)
{
    QByteArray bytes;
    int pending = -1;  // the first digit of a byte, while its second is due
    for (const QChar c : text) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (pending >= 0)
                return std::nullopt;  // a byte split by a gap
            continue;
        }
        const int d = digit(c);
        if (d < 0)
            return std::nullopt;
        if (pending < 0) {
            pending = d;
        } else {
            bytes.append(char(pending * 16 + d));
            pending = -1;
        }
    }
    if (pending >= 0)
        return std::nullopt;
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Three lines of UTF-8 (command, data, password), then the device's
    // bytes in the timeline format of TimelinePort.
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    qsizetype at = 0;
    QString fields[3];
    for (QString &field : fields) {
        const qsizetype end = input.indexOf('\n', at);
        field = QString::fromUtf8(input.mid(at, end < 0 ? -1 : end - at));
        at = end < 0 ? input.size() : end + 1;
    }
    const QString &commandText = fields[0], &dataText = fields[1], &password = fields[2];

    for (const QString *text : {&commandText, &dataText}) {
        const devlink::HexBytes parsed = devlink::parseHexBytes(*text);
        const std::optional<QByteArray> want = reference(*text);
        require(parsed.bytes.has_value() == want.has_value(), "takes what is no hex, or refuses hex");
        require(parsed.bytes.has_value() == parsed.error.isEmpty(), "bytes with a reason, or neither");
        if (want) {
            require(*parsed.bytes == *want, "not the bytes written");
            // What the window shows of them reads back the same.
            require(devlink::parseHexBytes(devlink::spacedHex(*want)).bytes == want, "spaced hex does not read back");
        }
    }

    const devlink::ManualInput input2 = devlink::parseManualCommand(commandText, dataText);
    const std::optional<QByteArray> command = reference(commandText);
    const std::optional<QByteArray> payload = reference(dataText);
    const bool fits = command && command->size() == 1 && payload && payload->size() <= devlink::maxRequestData;
    require(input2.command.has_value() == fits, "takes a command it should refuse, or refuses a good one");
    require(input2.command.has_value() == input2.error.isEmpty(), "a command with a reason, or neither");
    if (!input2.command)
        return 0;
    require(input2.command->command == quint8(command->at(0)) && input2.command->data == *payload,
            "the command is not the bytes written");

    const QByteArray frame = devlink::manualFrame(password, *input2.command);
    const quint8 passwordByte = quint8(devlink::HexToInt(password) & 0xFF);
    QByteArray want = QByteArray(1, char(devlink::STX)) + '\0' + char(passwordByte) + char(input2.command->command) +
                      *payload + char(devlink::ETX);
    quint8 sum = 0;
    for (qsizetype i = 1; i < want.size(); ++i)
        sum ^= quint8(want[i]);
    want.append(char(sum));
    require(frame == want, "the frame is not STX 00 password command data ETX checksum");

    // Sent to a device that answers whatever the rest of the input says.
    static TimelinePort port;
    port.load(data + at, size - std::size_t(at));
    QuietDisplay display;
    devlink::DeviceLink link(port, display);
    link.setPassword(password);
    const devlink::ManualExchange x = devlink::sendManualCommand(link, *input2.command);
    require(x.frame == frame, "what went out is not the frame shown");
    const QStringList lines = devlink::describeManualExchange(x);
    require(!lines.isEmpty() && lines[0] == QStringLiteral("Запрос: ") + devlink::spacedHex(frame),
            "the description does not begin with the frame");
    require(x.exchange.sent == x.exchange.enq.ready(), "sent without an ACK, or not sent after one");
    const QString code = x.exchange.answer.received().mid(4, 2);
    const bool codeLine = !lines.filter(QRegularExpression(QStringLiteral("^Код: [0-9A-F]{2}-"))).isEmpty();
    require(codeLine == (x.exchange.sent && !code.isEmpty()), "a code told without an answer that holds one");
    return 0;
}
