#include "cli/json_shape.h"

namespace cli {

QStringList commonJsonFields()
{
    return {QStringLiteral("command"), QStringLiteral("port"),    QStringLiteral("speed"),
            QStringLiteral("exitStatus"), QStringLiteral("outcome"), QStringLiteral("error")};
}

QStringList commandJsonFields(std::optional<Command> command)
{
    if (!command)
        return {};
    switch (*command) {
    case Command::Find:
        return {QStringLiteral("status"), QStringLiteral("ready"), QStringLiteral("notTried")};
    case Command::State:
        return {QStringLiteral("mode"),   QStringLiteral("date"),       QStringLiteral("time"),
                QStringLiteral("serial"), QStringLiteral("shifts"),     QStringLiteral("shiftCount"),
                QStringLiteral("model"),  QStringLiteral("modelCode"), QStringLiteral("lines")};
    case Command::Code:
        return {QStringLiteral("mode"), QStringLiteral("text")};
    case Command::Print:
        return {QStringLiteral("printed"), QStringLiteral("sent"), QStringLiteral("total"),
                QStringLiteral("firstFailedLine"), QStringLiteral("unconfirmed"), QStringLiteral("unconfirmedLines"),
                QStringLiteral("unprintable")};
    case Command::Cut:
        return {QStringLiteral("cut")};
    }
    return {};
}

QJsonObject shapedJson(std::optional<Command> command, const QJsonObject &fields)
{
    QJsonObject json;
    for (const QStringList &names : {commonJsonFields(), commandJsonFields(command)})
        for (const QString &name : names)
            json[name] = fields.value(name).isUndefined() ? QJsonValue() : fields.value(name);
    return json;
}

}  // namespace cli
