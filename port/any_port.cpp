/*
 * Forwards port calls to the serial or the network port through current_, which open() chooses by
 * name. The name and speed are kept here and handed over at each opening.
 */
#include "port/any_port.h"

#include "port/network_address.h"

namespace port {

void AnyPort::setName(const QString &name)
{
    // Ignored while open, so name_ still names the open port.
    if (!current_->isOpen())
        name_ = name;
}

void AnyPort::setSpeed(qint32 bitsPerSecond)
{
    speed_ = bitsPerSecond;
    current_->setSpeed(bitsPerSecond);
}

bool AnyPort::open()
{
    if (current_->isOpen())
        return true;
    // Reached only when the current port is closed, so switching leaves no open port behind.
    current_ = isNetworkPortName(name_) ? static_cast<Port *>(&network_) : &serial_;
    current_->setName(name_);
    current_->setSpeed(speed_);
    return current_->open();
}

void AnyPort::setStopCheck(StopCheck check)
{
    // Both kinds get the check, as the next open may switch; the copy must precede the move.
    serial_.setStopCheck(check);
    network_.setStopCheck(std::move(check));
}

void AnyPort::close()
{
    current_->close();
}

bool AnyPort::isOpen() const
{
    return current_->isOpen();
}

OpenFailure AnyPort::openFailure() const
{
    return current_->openFailure();
}

QString AnyPort::openFailureDetail() const
{
    return current_->openFailureDetail();
}

bool AnyPort::sendByte(quint8 byte)
{
    return current_->sendByte(byte);
}

qsizetype AnyPort::sendBytes(const QByteArray &bytes)
{
    return current_->sendBytes(bytes);
}

std::optional<quint8> AnyPort::readByte()
{
    return current_->readByte();
}

std::optional<quint8> AnyPort::readWaitingByte()
{
    return current_->readWaitingByte();
}

void AnyPort::discardInput()
{
    current_->discardInput();
}

}  // namespace port
