#include "link/device_link.h"

#include "link/control_bytes.h"
#include "link/hex_text.h"

#include <QDeadlineTimer>
#include <QThread>

namespace devlink {

DeviceLink::DeviceLink(Port &port, Display &display)
    : port_(port), display_(display)
{
}

void DeviceLink::beginOperation()
{
    if (!abandoned_)
        stop_ = false;
    port_.discardInput();
}

bool DeviceLink::sendByte(quint8 byte)
{
    if (abandoned_)
        return false;
    return port_.sendByte(byte);
}

std::optional<quint8> DeviceLink::readByte()
{
    if (abandoned_)
        return std::nullopt;
    return port_.readByte();
}

void DeviceLink::pause(int milliseconds)
{
    if (sleeper_) {
        sleeper_(milliseconds);
        return;
    }
    const QDeadlineTimer deadline(milliseconds);
    while (!stop_ && !deadline.hasExpired())
        QThread::msleep(qMin<qint64>(20, deadline.remainingTime()));
}

void DeviceLink::Zapros()
{
    enqReply.clear();
    if (!port_.isOpen())
        return;
    sendByte(ENQ);
    if (const auto reply = readByte())
        enqReply = hexByte(*reply);
}

}  // namespace devlink
