/*
 * Builds the JSON object that describes how a command ended. resultJson() starts from the fields
 * the command itself collected and adds the ones common to all commands; shapedJson() brings a set
 * of fields to the fixed list of keys for its command. That list comes from commonJsonFields() and
 * commandJsonFields(), and a field named in neither does not get through shapedJson(), so a new
 * field has to be added there as well.
 */
#include "cli/json_shape.h"

#include "cli/exit_status.h"
#include "link/connection.h"

namespace cli {

QStringList commonJsonFields()
{
    return {QStringLiteral("command"),    QStringLiteral("port"),    QStringLiteral("speed"),
            QStringLiteral("exitStatus"), QStringLiteral("outcome"), QStringLiteral("error"),
            QStringLiteral("code")};
}

QStringList commandJsonFields(std::optional<Command> command)
{
    // Without a known command, as after a mistyped name, only the common fields remain.
    if (!command)
        return {};
    switch (*command) {
    case Command::Find:
        return {QStringLiteral("status"), QStringLiteral("ready"), QStringLiteral("notTried")};
    case Command::State:
        return {QStringLiteral("mode"),   QStringLiteral("date"),       QStringLiteral("time"),
                QStringLiteral("serial"), QStringLiteral("shifts"),     QStringLiteral("shiftCount"),
                QStringLiteral("model"),  QStringLiteral("modelCode"), QStringLiteral("lines"),
                QStringLiteral("serialNumber"), QStringLiteral("modeText"), QStringLiteral("deviceClock"),
                QStringLiteral("clockOffsetSeconds")};
    case Command::Code:
        return {QStringLiteral("mode"), QStringLiteral("text"), QStringLiteral("modeText")};
    case Command::Print:
        return {QStringLiteral("printed"), QStringLiteral("sent"), QStringLiteral("total"),
                QStringLiteral("firstFailedLine"), QStringLiteral("unconfirmed"), QStringLiteral("unconfirmedLines"),
                QStringLiteral("unprintable"), QStringLiteral("lineResults")};
    case Command::Cut:
        return {QStringLiteral("cut")};
    case Command::Send:
        return {QStringLiteral("frame"),      QStringLiteral("received"),   QStringLiteral("answer"),
                QStringLiteral("answerBytes"), QStringLiteral("code"),      QStringLiteral("codeText"),
                QStringLiteral("checksumOk"),  QStringLiteral("milliseconds"), QStringLiteral("unconfirmed"),
                QStringLiteral("mode"),        QStringLiteral("modeText"),  QStringLiteral("lines")};
    // parseCommandLine() refuses --json together with watch, so it has no fields of its own.
    case Command::Watch:
        return {};
    }
    return {};
}

QJsonObject resultJson(Command command, const Connection &connection, const Result &result, int status)
{
    QJsonObject json = result.json;
    json[QStringLiteral("command")] = commandName(command);
    // The search tells where it found the device instead.
    if (!json.contains(QStringLiteral("port"))) {
        // Port and speed are set as a pair. If the result brought its own port, the connection's
        // speed is left out as well, since it need not be the speed of that port.
        json[QStringLiteral("port")] = connection.port;
        json[QStringLiteral("speed")] = devlink::speedFromText(connection.speed).value_or(0);
    }
    // Comes from the caller and not from result.status, so an interrupted run can report 128 plus
    // the signal's number.
    json[QStringLiteral("exitStatus")] = status;
    // An interruption goes before everything else, then an outcome the command named itself, such
    // as "damaged-answer", and only then the plain name of the status.
    json[QStringLiteral("outcome")] = result.interrupted        ? interruptedName
                                      : !result.outcome.isEmpty() ? result.outcome
                                                                  : outcomeName(result.status);
    // Only the first error is reported, and null when there was none.
    json[QStringLiteral("error")] = result.errors.isEmpty() ? QJsonValue() : QJsonValue(result.errors.first());
    return json;
}

QJsonObject shapedJson(std::optional<Command> command, const QJsonObject &fields)
{
    QJsonObject json;
    // Each listed name is written, with null where the value is missing, so a reader finds the
    // same keys whether the command succeeded or failed. The null must be explicit: assigning an
    // undefined value would remove the key. "code" is in both the common list and send's; the
    // second pass writes the same value again.
    for (const QStringList &names : {commonJsonFields(), commandJsonFields(command)})
        for (const QString &name : names)
            json[name] = fields.value(name).isUndefined() ? QJsonValue() : fields.value(name);
    return json;
}

}  // namespace cli
