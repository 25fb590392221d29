#include "cli/run_command.h"

#include "cli/operations.h"
#include "cli/sample_input.h"
#include "cli/stop_on_signal.h"
#include "cli/terminal_display.h"
#include "frontend/command_line.h"
#include "link/any_port.h"
#include "link/trace.h"
#include "link/answer_codes.h"
#include "link/trace_file.h"
#include "print/unprintable.h"

#include <QJsonArray>

#include <QJsonDocument>

#include <memory>

namespace cli {

namespace {

const QString program = QStringLiteral("tarvelinctl");

// The window's words where they speak of the window: a wrong password is
// mended here with --password or in the settings, not on a tab.
QString forTerminal(QString text)
{
    return text.replace(devlink::answerMessage(QStringLiteral("8C")),
                        QStringLiteral("Неверный пароль: задайте его параметром --password "
                                       "или в настройках ([Parol] default=)"));
}

// "строка 3: знаки, которые ФР напечатает иначе: № — «" for each such line.
QStringList unprintableWarnings(const QList<print::UnprintableLine> &lines)
{
    QStringList warnings;
    for (const print::UnprintableLine &line : lines)
        warnings << QStringLiteral("строка %1: знаки, которые ФР напечатает иначе: %2")
                        .arg(line.line)
                        .arg(print::namedCharacters(line.characters));
    return warnings;
}

QJsonArray unprintableJson(const QList<print::UnprintableLine> &lines)
{
    QJsonArray array;
    for (const print::UnprintableLine &line : lines)
        array.append(QJsonObject{{QStringLiteral("line"), line.line},
                                 {QStringLiteral("characters"), line.characters}});
    return array;
}

// Prints the result: its lines (or one JSON object) on standard output,
// each error on a line of standard error. Returns the exit status.
int finish(const Invocation &invocation, const Connection &connection, const Result &result)
{
    const int status = result.interrupted ? interruptedBase + stopSignal() : int(result.status);
    for (const QString &error : result.errors)
        writeError(QStringLiteral("%1: %2\n").arg(program, forTerminal(error)));
    if (invocation.quiet)
        return status;
    if (!invocation.json) {
        for (const QString &line : result.lines)
            writeOut(line + QLatin1Char('\n'));
        return status;
    }
    QJsonObject json = result.json;
    json[QStringLiteral("command")] = commandName(invocation.command);
    // The search tells where it found the device instead.
    if (!json.contains(QStringLiteral("port"))) {
        json[QStringLiteral("port")] = connection.port;
        json[QStringLiteral("speed")] = connection.speed.toInt();
    }
    json[QStringLiteral("exitStatus")] = status;
    json[QStringLiteral("outcome")] = result.interrupted ? interruptedName : outcomeName(result.status);
    json[QStringLiteral("error")] = result.errors.isEmpty() ? QJsonValue() : QJsonValue(result.errors.first());
    writeOut(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    return status;
}

Result fileError(const QString &text)
{
    Result result;
    result.status = ExitStatus::FileError;
    result.errors << text;
    return result;
}

}  // namespace

int runCommand(const Invocation &invocation)
{
    const Connection connection = connectionFor(invocation);
    if (!connection.settingsProblem.isEmpty())
        writeError(QStringLiteral("%1: %2\n").arg(program, connection.settingsProblem));
    // The search takes the speed only for a raw network port, and as it is.
    if (invocation.command != Command::Find && !speedFromText(connection.speed))
        return usageError(program, QStringLiteral("сохранённая скорость: %1 Задайте --speed.")
                                       .arg(notASpeed(connection.speed)));

    QVector<print::MarkedLine> lines;
    if (invocation.command == Command::Print) {
        const SampleInput sample = readSampleLines(invocation.sampleFile);
        if (!sample.ok)
            return finish(invocation, connection, fileError(sample.error));
        lines = sample.lines;
    }
    // Told before anything reaches the device, and refused there if asked.
    const QList<print::UnprintableLine> unprintable =
        invocation.command == Command::Print ? print::unprintableLines(lines) : QList<print::UnprintableLine>();
    if (!unprintable.isEmpty() && invocation.refuseUnprintable) {
        Result refused;
        refused.status = ExitStatus::Unprintable;
        refused.errors = unprintableWarnings(unprintable);
        refused.errors << QStringLiteral("ничего не напечатано (--refuse-unprintable)");
        refused.json = QJsonObject{{QStringLiteral("printed"), 0},
                                   {QStringLiteral("total"), int(lines.size())},
                                   {QStringLiteral("firstFailedLine"), 0},
                                   {QStringLiteral("unprintable"), unprintableJson(unprintable)}};
        return finish(invocation, connection, refused);
    }
    for (const QString &warning : unprintableWarnings(unprintable))
        writeError(QStringLiteral("%1: %2\n").arg(program, warning));

    devlink::Trace trace;
    QString traceFailure;  // the log file stopped being written
    std::unique_ptr<devlink::TraceFile> traceFile;
    if (!invocation.traceFile.isEmpty()) {
        // Called inside the trace: only keep the message.
        traceFile = std::make_unique<devlink::TraceFile>(
            [&traceFailure](const QString &message) { traceFailure = message; });
        QString error;
        if (!traceFile->open(invocation.traceFile, &error))
            return finish(invocation, connection, fileError(error));
        trace.setSink(traceFile.get());
    }

    devlink::AnyPort port;
    TerminalDisplay display(connection.password, !invocation.quiet && standardErrorIsTerminal());
    devlink::DeviceLink link(port, display);
    if (traceFile)
        link.setTrace(&trace);

    stopOnSignals(link);
    Result result;
    switch (invocation.command) {
    case Command::Find:
        result = findDevice(link, display, connection);
        break;
    case Command::State:
        result = queryState(link, display, connection);
        break;
    case Command::Code:
        result = queryStateCode(link, display, connection);
        break;
    case Command::Print:
        result = printLines(link, display, connection, lines);
        break;
    case Command::Cut:
        result = cutPaper(link, display, connection);
        break;
    }
    link.closePort();
    stopNoLonger();
    display.endProgress();
    trace.endStep();
    trace.setSink(nullptr);
    traceFile.reset();  // writes what is left

    if (invocation.command == Command::Print)
        result.json[QStringLiteral("unprintable")] = unprintableJson(unprintable);
    if (!traceFailure.isEmpty()) {
        result.errors << traceFailure;
        if (result.status == ExitStatus::Success && !result.interrupted)
            result.status = ExitStatus::FileError;
    }
    return finish(invocation, connection, result);
}

}  // namespace cli
