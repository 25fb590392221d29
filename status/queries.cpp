#include "status/queries.h"

#include "status/mode_table.h"
#include "status/model_table.h"

#include "link/answer_codes.h"
#include "link/failure_words.h"

#include <QStringList>

namespace status {

namespace {

// The last character the state answer is read up to: answer byte 22.
constexpr int stateAnswerLength = 46;

// Answer byte k of a hex answer, as its two digits; nothing beyond the end.
QString answerByte(const QString &answerHex, int k)
{
    return answerHex.mid(2 * k, 2);
}

}  // namespace

QString modeCode(const QString &answerHex)
{
    const QString code = answerByte(answerHex, 2);
    return code == QLatin1String("10") ? answerByte(answerHex, 3) : code;
}

devlink::Exchange stateCodeQuery(devlink::DeviceLink &link)
{
    link.traceGroup(QStringLiteral("Запрос кода состояния (45)"));
    const QByteArray frame = link.requestFrame(stateCodeCommand);
    link.display().clearMemo1();
    // This answer's byte 2 is the mode, not an answer code: panel 1 shows
    // it so; a byte that is no mode is reported as any answer's code.
    const devlink::Exchange x = link.command(frame, devlink::DeviceLink::Report::Shown,
                                             [](const devlink::Answer &answer) {
                                                 return modeLine(stateCodeCommand, answer.hex());
                                             });
    // Stopped: there is nothing to read, not even an empty line.
    if (!x.sent || link.interrupted()) {
        devlink::reportCommandFailure(link, x);
        return x;
    }
    const QString answerHex = x.answer.hex();
    const QString words = modeText(modeCode(answerHex));
    link.display().setMemo1({words});
    switch (devlink::commandFailure(link, x)) {
    case devlink::CommandFailure::None:
        break;
    case devlink::CommandFailure::Refused:
        // Answer byte 2 is the mode here, not an answer code: only a device
        // that refused the query puts an error code where the mode stands.
        if (words.isEmpty() && devlink::isKnownAnswerCode(*x.answer.code()))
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
    const QString mode = modeCode(answerHex);
    const QString words = modeText(mode);
    if (words.isEmpty())
        return std::nullopt;
    return QStringLiteral("%1-%2").arg(mode, words);
}

std::optional<DeviceState> deviceState(const QString &a)
{
    if (a.size() < stateAnswerLength)
        return std::nullopt;
    const auto b = [&a](int k) { return answerByte(a, k); };
    return DeviceState{
        b(18),
        b(6) + QLatin1Char('.') + b(5) + QLatin1Char('.') + b(4),
        b(7) + QLatin1Char('-') + b(8),
        b(11) + b(12) + b(13) + b(14),
        b(15),
        b(21) + b(22),
    };
}

QStringList stateLines(const QString &answerHex)
{
    const std::optional<DeviceState> state = deviceState(answerHex);
    if (!state)
        return {};
    return {
        QStringLiteral("Режим ФР -") + state->mode,
        QStringLiteral("Дата  ") + state->date,
        QStringLiteral("Время  ") + state->time,
        QStringLiteral("Зав.номер  ") + state->serial,
        QStringLiteral("Количество смен -  ") + state->shifts,
    };
}

devlink::Exchange Zapros_sostoyanie(devlink::DeviceLink &link)
{
    link.traceGroup(QStringLiteral("Состояние ФР (3F)"));
    const QByteArray frame = link.requestFrame(deviceStateCommand);
    devlink::Display &display = link.display();
    display.clearMemo1();
    const devlink::Exchange x = link.command(frame);
    devlink::reportCommandFailure(link, x);
    if (!x.sent || link.interrupted())
        return x;

    const QString answerHex = x.answer.hex();
    const QStringList lines = stateLines(answerHex);
    if (lines.isEmpty()) {
        display.setMemo1({QStringLiteral("Нет данных от ФР")});
        return x;
    }
    display.setMemo1(lines);
    const QString caption = modelCaption(deviceState(answerHex)->model);
    if (!caption.isEmpty())
        display.setCaption(caption);
    return x;
}

}  // namespace status
