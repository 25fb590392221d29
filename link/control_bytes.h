/*
 * ASCII control codes, one byte each, shared by the enquiry, its replies and framing.
 */
#pragma once

#include <QtGlobal>

namespace devlink {

constexpr quint8 ENQ = 0x05;
constexpr quint8 ACK = 0x06;
constexpr quint8 NAK = 0x15;
constexpr quint8 STX = 0x02;
constexpr quint8 ETX = 0x03;
constexpr quint8 EOT = 0x04;
constexpr quint8 DLE = 0x10;

}  // namespace devlink
