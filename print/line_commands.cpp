#include "print/line_commands.h"

#include "link/control_bytes.h"
#include "print/windows1251.h"

namespace print {

namespace {

constexpr quint8 widePrefix = 0x09;
constexpr std::array<quint8, 11> boldParameters = {0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
                                                   0x01, 0x01, 0x00, 0x00, 0x00};
constexpr std::array<quint8, 4> fiscalSign = {0x09, 0xFC, 0x09, 0xF2};

// Builds a frame as its bytes become known, keeping the checksum as it
// goes, and sends it whole.
class RunningFrame {
public:
    RunningFrame(devlink::DeviceLink &link, quint8 command) : link_(link)
    {
        const quint8 password = link.PasswordByte();
        frame_.append(char(devlink::STX)).append('\0');
        add(password);
        add(command);
    }
    void add(quint8 byte)
    {
        sum_ ^= byte;
        frame_.append(char(byte));
    }
    // 0x09 before each converted character that is not a space.
    void addWide(const QByteArray &text)
    {
        for (const char c : text) {
            if (c != ' ')
                add(widePrefix);
            add(kodirowka3(quint8(c)));
        }
    }
    void send()
    {
        add(devlink::ETX);
        frame_.append(char(sum_));
        link_.sendFrame(frame_);
    }

private:
    devlink::DeviceLink &link_;
    QByteArray frame_;
    quint8 sum_ = 0;
};

}  // namespace

QByteArray printableBytes(QStringView line)
{
    // One byte a character, so each byte stands for its own character: 0xA0
    // comes only from the no-break space, bytes below 0x20 only from the
    // control characters.
    QByteArray bytes = toWindows1251(line);
    for (char &b : bytes) {
        if (quint8(b) == 0xA0)
            b = ' ';
        else if (quint8(b) < 0x20 || quint8(b) == 0x7F)
            b = '?';
    }
    return bytes;
}

quint8 kodirowka3(quint8 byte)
{
    if (byte >= 0xC0 && byte <= 0xEF)
        return byte - 0x40;
    if (byte >= 0xF0)
        return byte - 0x10;
    return byte;
}

void Print_srift_prostoj(devlink::DeviceLink &link, const QString &line)
{
    RunningFrame frame(link, printLineCommand);
    for (const char c : printableBytes(line))
        frame.add(kodirowka3(quint8(c)));
    frame.send();
}

void Print_srift_dwojnoj(devlink::DeviceLink &link, const QString &line)
{
    RunningFrame frame(link, printLineCommand);
    frame.addWide(printableBytes(line));
    frame.send();
}

void Print_srift_gyrny(devlink::DeviceLink &link, const QString &line)
{
    RunningFrame frame(link, printFieldCommand);
    for (const quint8 b : boldParameters)
        frame.add(b);
    frame.addWide(printableBytes(line));
    frame.send();
}

void Print_kkm_s_fp(devlink::DeviceLink &link, const QString &line)
{
    QByteArray text = printableBytes(line);
    for (char &c : text)
        c = char(kodirowka3(quint8(c)));
    if (text.size() > 11)
        for (int i = 0; i < 4; ++i)
            text[7 + i] = char(fiscalSign[std::size_t(i)]);

    QByteArray frame;
    frame.append(char(devlink::STX)).append('\0').append(char(link.PasswordByte()));
    frame.append(char(printLineCommand)).append(text).append(char(devlink::ETX));

    // The line area holds the frame and checksums it from the password byte
    // up to its 60th byte: enough while the ETX stands there or before. A
    // longer line gets its checksum over the whole frame instead.
    quint8 checksum = 0;
    if (frame.size() <= 60) {
        checksum = link.lineAreaChecksum(frame);
    } else {
        for (qsizetype i = 1; i < frame.size(); ++i)
            checksum ^= quint8(frame[i]);
    }
    frame.append(char(checksum));
    link.sendFrame(frame);
}

}  // namespace print
