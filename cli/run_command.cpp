#include "cli/run_command.h"

#include "cli/operations.h"
#include "cli/sample_input.h"
#include "cli/stop_on_signal.h"
#include "cli/terminal_display.h"
#include "frontend/command_line.h"
#include "link/any_port.h"
#include "link/trace.h"
#include "link/trace_file.h"

#include <QJsonDocument>

#include <memory>

namespace cli {

namespace {

const QString program = QStringLiteral("tarvelinctl");

// Prints the result: its lines (or one JSON object) on standard output,
// each error on a line of standard error. Returns the exit status.
int finish(const Invocation &invocation, const Connection &connection, const Result &result)
{
    const int status = result.interrupted ? interruptedBase + stopSignal() : int(result.status);
    for (const QString &error : result.errors)
        writeError(QStringLiteral("%1: %2\n").arg(program, error));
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

    QStringList lines;
    if (invocation.command == Command::Print) {
        const SampleInput sample = readSampleLines(invocation.sampleFile);
        if (!sample.ok)
            return finish(invocation, connection, fileError(sample.error));
        lines = sample.lines;
    }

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

    if (!traceFailure.isEmpty()) {
        result.errors << traceFailure;
        if (result.status == ExitStatus::Success && !result.interrupted)
            result.status = ExitStatus::FileError;
    }
    return finish(invocation, connection, result);
}

}  // namespace cli
