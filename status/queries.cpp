#include "status/queries.h"

#include "status/mode_table.h"
#include "status/model_table.h"

#include "link/answer_codes.h"
#include "link/failure_words.h"
#include "link/hex_text.h"

#include <QStringList>

namespace status {

namespace {

// "02-Х-отчеты.Ожидание команды" for a state code answer; nothing for a
// byte that is no mode.
std::optional<QString> modeLineOf(const QString &answerHex, const devlink::DeviceModel &model)
{
    const QString mode = modeCode(answerHex, model);
    const QString words = modeText(mode);
    if (words.isEmpty())
        return std::nullopt;
    return QStringLiteral("%1-%2").arg(mode, words);
}

}  // namespace

QString modeCode(const QString &answerHex, const devlink::DeviceModel &model)
{
    return devlink::stateCodeMode(answerHex, model);
}

ModeReading stateCodeQuery(devlink::DeviceLink &link)
{
    const quint8 command = link.model().commands.stateCode;
    link.traceGroup(QStringLiteral("Запрос кода состояния (%1)").arg(devlink::hexByte(command)));
    const QByteArray frame = link.requestFrame(command);
    link.display().clearMemo1();
    // This answer's byte 2 is the mode, not an answer code: panel 1 shows
    // it so; a byte that is no mode is reported as any answer's code.
    const devlink::DeviceModel &model = link.model();
    ModeReading x{link.command(frame, devlink::DeviceLink::Report::Shown,
                               [&model](const devlink::Answer &answer) { return modeLineOf(answer.hex(), model); }),
                  {}, {}, false};
    // Stopped: there is nothing to read, not even an empty line.
    if (!x.sent || link.interrupted()) {
        devlink::reportCommandFailure(link, x);
        return x;
    }
    x.mode = modeCode(x.answer.hex(), model);
    x.words = modeText(x.mode);
    const QString &words = x.words;
    link.display().setMemo1({words});
    switch (x.failure) {
    case devlink::CommandFailure::None:
        break;
    case devlink::CommandFailure::Refused:
        // Answer byte 2 is the mode here, not an answer code: only a device
        // that refused the query puts an error code where the mode stands.
        // A byte that is both (67) is the mode.
        x.refused = words.isEmpty() && devlink::isKnownAnswerCode(*x.answer.code());
        if (x.refused)
            devlink::reportCommandFailure(link, x);
        break;
    default:
        devlink::reportCommandFailure(link, x);
        break;
    }
    return x;
}

std::optional<QString> modeLine(quint8 command, const QString &answerHex)
{
    if (command != stateCodeCommand)
        return std::nullopt;
    return modeLineOf(answerHex, devlink::standardModel);
}

std::optional<DeviceState> deviceState(const QString &a, const devlink::DeviceModel &model)
{
    const devlink::DeviceModel::StateLayout &at = model.state;
    if (a.size() < 2 * at.bytes)
        return std::nullopt;
    const auto b = [&a](int k) { return devlink::answerByteHex(a, k); };
    const auto run = [&a](int from, int bytes) { return a.mid(2 * from, 2 * bytes); };
    return DeviceState{
        b(at.mode),
        b(at.day) + QLatin1Char('.') + b(at.month) + QLatin1Char('.') + b(at.year),
        b(at.hours) + QLatin1Char('-') + b(at.minutes),
        run(at.serial, at.serialBytes),
        b(at.model),
        run(at.shifts, at.shiftsBytes),
    };
}

QStringList stateLines(const DeviceState &state)
{
    return {
        QStringLiteral("Режим ФР -") + state.mode,
        QStringLiteral("Дата  ") + state.date,
        QStringLiteral("Время  ") + state.time,
        QStringLiteral("Зав.номер  ") + state.serial,
        QStringLiteral("Количество смен -  ") + state.shifts,
    };
}

QStringList stateLines(const QString &answerHex, const devlink::DeviceModel &model)
{
    const std::optional<DeviceState> state = deviceState(answerHex, model);
    return state ? stateLines(*state) : QStringList();
}

StateReading Zapros_sostoyanie(devlink::DeviceLink &link)
{
    const quint8 command = link.model().commands.deviceState;
    link.traceGroup(QStringLiteral("Состояние ФР (%1)").arg(devlink::hexByte(command)));
    const QByteArray frame = link.requestFrame(command);
    devlink::Display &display = link.display();
    display.clearMemo1();
    StateReading x{link.command(frame), std::nullopt};
    devlink::reportCommandFailure(link, x);
    if (!x.sent || link.interrupted())
        return x;

    x.state = deviceState(x.answer.hex(), link.model());
    const std::optional<DeviceState> &state = x.state;
    if (!state) {
        display.setMemo1({noStateData});
        return x;
    }
    display.setMemo1(stateLines(*state));
    const QString caption = modelCaption(state->model);
    if (!caption.isEmpty())
        display.setCaption(caption);
    return x;
}

std::optional<QDateTime> deviceClock(const DeviceState &state)
{
    // Two-digit years are this century's.
    const QDate date = QDate::fromString(state.date, QStringLiteral("dd.MM.yy")).addYears(100);
    const QTime time = QTime::fromString(state.time, QStringLiteral("hh-mm"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

}  // namespace status
