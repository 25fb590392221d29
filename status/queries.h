#pragma once
// The two questions the program asks the device: its mode, and its state.

#include "link/device_link.h"

namespace status {

constexpr quint8 stateCodeCommand = 0x45;
constexpr quint8 deviceStateCommand = 0x3F;

// The mode code of a state code answer: answer byte 2, or byte 3 when byte
// 2 reads "10". Empty where the answer is too short.
QString modeCode(const QString &answerHex);

// Asks the mode and writes it in words as the one line of the state memo
// (an empty line for a mode without words or no answer). Without an ACK to
// the enquiry nothing is sent and the memo stays empty.
void stateCodeQuery(devlink::DeviceLink &link);

// The five lines the state memo shows for a state answer, or none when the
// answer is too short to hold them all.
QStringList stateLines(const QString &answerHex);

// Asks the device state: five lines in the state memo, and the caption of a
// known model. A short or missing answer leaves "Нет данных от ФР" alone.
void Zapros_sostoyanie(devlink::DeviceLink &link);

}  // namespace status
