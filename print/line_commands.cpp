#include "print/line_commands.h"

#include "link/request_frame.h"
#include "print/windows1251.h"

namespace print {

namespace {

// The line's characters in the device's code.
QByteArray deviceBytes(const devlink::DeviceModel &model, const QString &line)
{
    QByteArray bytes = printableBytes(line);
    for (char &c : bytes)
        c = char(model.deviceCode(quint8(c)));
    return bytes;
}

// The wide prefix before each converted character that is not a space.
QByteArray wideBytes(const devlink::DeviceModel &model, const QString &line)
{
    QByteArray wide;
    for (const char c : printableBytes(line)) {
        if (c != ' ')
            wide.append(char(model.marks.widePrefix));
        wide.append(char(model.deviceCode(quint8(c))));
    }
    return wide;
}

QByteArray frame(devlink::DeviceLink &link, quint8 command, const QByteArray &data)
{
    return devlink::RequestFrame(link.PasswordByte(), command).add(data).closed();
}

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

QByteArray plainLineFrame(devlink::DeviceLink &link, const QString &line)
{
    return frame(link, link.model().commands.printLine, deviceBytes(link.model(), line));
}

QByteArray doubleLineFrame(devlink::DeviceLink &link, const QString &line)
{
    return frame(link, link.model().commands.printLine, wideBytes(link.model(), line));
}

QByteArray boldLineFrame(devlink::DeviceLink &link, const QString &line)
{
    const devlink::DeviceModel &model = link.model();
    QByteArray data;
    for (const quint8 b : model.marks.boldParameters)
        data.append(char(b));
    return frame(link, model.commands.printField, data + wideBytes(model, line));
}

QByteArray fiscalSignLineFrame(devlink::DeviceLink &link, const QString &line)
{
    const devlink::DeviceModel &model = link.model();
    const QByteArray text = deviceBytes(model, line);
    devlink::RequestFrame request(link.PasswordByte(), model.commands.printLine);
    request.add(text);
    if (text.size() > model.marks.signAfter) {
        const auto &sign = model.marks.fiscalSign;
        request.overwrite(model.marks.signFrom,
                          QByteArray(reinterpret_cast<const char *>(sign.data()), qsizetype(sign.size())));
    }

    // The line area holds the frame and checksums it from the password byte
    // up to its 60th byte: enough while the ETX stands there or before. A
    // longer line gets its checksum over the whole frame instead.
    const QByteArray unsummed = request.withoutChecksum();
    return unsummed.size() <= 60 ? request.closedWith(link.lineAreaChecksum(unsummed)) : request.closed();
}

void Print_srift_prostoj(devlink::DeviceLink &link, const QString &line)
{
    link.sendFrame(plainLineFrame(link, line));
}

void Print_srift_dwojnoj(devlink::DeviceLink &link, const QString &line)
{
    link.sendFrame(doubleLineFrame(link, line));
}

void Print_srift_gyrny(devlink::DeviceLink &link, const QString &line)
{
    link.sendFrame(boldLineFrame(link, line));
}

void Print_kkm_s_fp(devlink::DeviceLink &link, const QString &line)
{
    link.sendFrame(fiscalSignLineFrame(link, line));
}

}  // namespace print
