#pragma once
// The two questions the program asks the device: its mode, and its state.

#include "link/device_link.h"

#include <QDateTime>

#include <optional>

namespace status {

// The standard model's two query commands.
constexpr quint8 stateCodeCommand = devlink::standardModel.commands.stateCode;
constexpr quint8 deviceStateCommand = devlink::standardModel.commands.deviceState;

// The mode code of a state code answer: answer byte 2, or byte 3 when byte
// 2 reads "10" (for the standard model). Empty where the answer is too short.
QString modeCode(const QString &answerHex, const devlink::DeviceModel &model = devlink::standardModel);

// What the state code query found, beside its exchange.
struct ModeReading : devlink::Exchange {
    QString mode;          // "02", as modeCode reads it; empty without a sound answer
    QString words;         // the mode in words; empty for a byte that is no mode
    bool refused = false;  // the byte is no mode but an answer code: the device refused the query
};

// Asks the mode and writes it in words as the one line of the state memo
// (an empty line for a mode without words or no answer). Without an ACK to
// the enquiry nothing is sent and the memo stays empty. A query that did not
// go through says so in the status bar (devlink::reportCommandFailure).
ModeReading stateCodeQuery(devlink::DeviceLink &link);

// For the technician's command window: the state code query's answer holds
// the mode at byte 2, not an answer code. "02-Х-отчеты.Ожидание команды"
// for it; nothing for another command, or a byte that is no mode.
std::optional<QString> modeLine(quint8 command, const QString &answerHex);

// The fields of a state answer, each the hex digits of its bytes as they
// stand in the answer.
struct DeviceState {
    QString mode;    // "01"
    QString date;    // "17.11.25": day, month, year
    QString time;    // "13-45": hours, minutes
    QString serial;  // "00123456"
    QString model;   // "1B": the model code
    QString shifts;  // "0042"
};
// Nothing when the answer is too short to hold them all.
std::optional<DeviceState> deviceState(const QString &answerHex,
                                       const devlink::DeviceModel &model = devlink::standardModel);

// The device's clock as it told it (it tells no seconds: they are 00);
// nothing for a date or time that is none.
std::optional<QDateTime> deviceClock(const DeviceState &state);

// The five lines the state memo shows for a state.
QStringList stateLines(const DeviceState &state);
// What the state memo says for an answer too short to hold a state.
inline const QString noStateData = QStringLiteral("Нет данных от ФР");

// The five lines the state memo shows for a state answer, or none when the
// answer is too short to hold them all.
QStringList stateLines(const QString &answerHex, const devlink::DeviceModel &model = devlink::standardModel);

// What the state query found, beside its exchange.
struct StateReading : devlink::Exchange {
    // The answer's fields, decoded once: none without a sound answer or
    // for one too short to hold them all.
    std::optional<DeviceState> state;
};

// Asks the device state: five lines in the state memo, and the caption of a
// known model. A short or missing answer leaves "Нет данных от ФР" alone.
// A query that did not go through says so in the status bar.
StateReading Zapros_sostoyanie(devlink::DeviceLink &link);

}  // namespace status
