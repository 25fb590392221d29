#include "cli/run_command.h"

#include "cli/find_all.h"
#include "cli/watch.h"
#include "cli/json_shape.h"
#include "cli/operations.h"
#include "cli/sample_input.h"
#include "cli/stop_on_signal.h"
#include "cli/terminal_display.h"
#include "frontend/command_line.h"
#include "link/parallel_links.h"
#include "link/silent_display.h"
#include "port/any_port.h"
#include "port/system_names.h"
#include "print/unprintable.h"
#include "trace/trace.h"
#include "trace_reading/trace_file.h"

#include <QJsonArray>

#include <QJsonDocument>

#include <memory>
#include <vector>

namespace cli {

namespace {

const QString program = QStringLiteral("tarvelinctl");

// "строка 3: знаки, которые ФР напечатает иначе: № → ╣, « → л" for each such line.
QStringList unprintableWarnings(const QList<print::UnprintableLine> &lines)
{
    QStringList warnings;
    for (const print::UnprintableLine &line : lines)
        warnings << QStringLiteral("строка %1: знаки, которые ФР напечатает иначе: %2")
                        .arg(line.line)
                        .arg(print::charactersAndPrinted(line.characters));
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

void writeJson(std::optional<Command> command, const QJsonObject &fields)
{
    frontend::writeOut(QString::fromUtf8(QJsonDocument(shapedJson(command, fields)).toJson(QJsonDocument::Compact)) +
             QLatin1Char('\n'));
}

// A command line (or a saved speed) that cannot be taken: said on standard
// error, and with --json the object too, its command's fields null.
int refuseUsage(std::optional<Command> command, const Invocation &invocation, const QString &message)
{
    const int status = frontend::usageError(program, message);
    if (invocation.json && !invocation.quiet)
        writeJson(command, QJsonObject{{QStringLiteral("command"),
                                        command ? QJsonValue(commandName(*command)) : QJsonValue()},
                                       {QStringLiteral("exitStatus"), status},
                                       {QStringLiteral("outcome"), outcomeName(ExitStatus::Usage)},
                                       {QStringLiteral("error"), message}});
    return status;
}

// The exit status once the result is out: a result that did not reach
// standard output (a full disk, /dev/full, standard output closed) is a
// failure of its own, said on standard error, unless the run failed already.
int afterOutput(int status)
{
    const QString problem = frontend::standardOutputProblem();
    if (problem.isEmpty())
        return status;
    frontend::writeError(QStringLiteral("%1: итог не записан на стандартный вывод: %2\n").arg(program, problem));
    return status == 0 ? int(ExitStatus::FileError) : status;
}

// Prints the result: its lines (or one JSON object) on standard output,
// each error on a line of standard error. Returns the exit status.
int finish(const Invocation &invocation, const Connection &connection, const Result &result)
{
    const int status = result.interrupted ? interruptedBase + stopSignal() : int(result.status);
    for (const QString &warning : result.warnings)
        frontend::writeError(QStringLiteral("%1: %2\n").arg(program, warning));
    for (const QString &error : result.errors)
        frontend::writeError(QStringLiteral("%1: %2\n").arg(program, error));
    if (invocation.quiet)
        return status;
    if (!invocation.json) {
        for (const QString &line : result.lines)
            frontend::writeOut(line + QLatin1Char('\n'));
        return afterOutput(status);
    }
    if (result.jsonLines) {
        for (QJsonObject document : result.documents) {
            document[QStringLiteral("command")] = commandName(invocation.command);
            frontend::writeOut(QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact)) +
                               QLatin1Char('\n'));
        }
        return afterOutput(status);
    }
    writeJson(invocation.command, resultJson(invocation.command, connection, result, status));
    return afterOutput(status);
}

Result fileError(const QString &text)
{
    Result result;
    result.status = ExitStatus::FileError;
    result.errors << text;
    return result;
}

}  // namespace

namespace {

// A print's sample as read, and the lines of it the device prints otherwise.
struct SampleRead {
    bool read = false;
    QVector<print::MarkedLine> lines;
    QList<print::UnprintableLine> unprintable;
};

// What a run that got past its command line says in every case: of a
// print, how many lines went (none unless said otherwise) of how many read;
// of a search, where it found the device, or nothing; of a cut, that none
// was made unless said otherwise.
void fillDefaults(Command command, const SampleRead &sample, QJsonObject &json)
{
    const auto byDefault = [&json](const QString &name, const QJsonValue &value) {
        if (!json.contains(name))
            json[name] = value;
    };
    switch (command) {
    case Command::Print:
        for (const QString &name : {QStringLiteral("printed"), QStringLiteral("sent"), QStringLiteral("unconfirmed")})
            byDefault(name, 0);
        byDefault(QStringLiteral("unconfirmedLines"), QJsonArray());
        byDefault(QStringLiteral("lineResults"), QJsonArray());
        if (sample.read) {
            json[QStringLiteral("total")] = int(sample.lines.size());
            json[QStringLiteral("unprintable")] = unprintableJson(sample.unprintable);
        }
        break;
    case Command::Find:
        if (!json.contains(QStringLiteral("port"))) {
            json[QStringLiteral("port")] = QJsonValue::Null;
            json[QStringLiteral("speed")] = QJsonValue::Null;
        }
        byDefault(QStringLiteral("notTried"), QJsonArray());
        break;
    case Command::Cut:
        byDefault(QStringLiteral("cut"), false);
        break;
    case Command::Send:
        byDefault(QStringLiteral("unconfirmed"), false);
        break;
    case Command::Watch:
    case Command::State:
    case Command::Code:
        break;
    }
}

Result operate(const Invocation &invocation, devlink::DeviceLink &link, TerminalDisplay &display,
               const Connection &connection, const QVector<print::MarkedLine> &lines)
{
    switch (invocation.command) {
    case Command::Find: return findDevice(link, display, connection);
    case Command::State: return queryState(link, display, connection);
    case Command::Code: return queryStateCode(link, display, connection);
    case Command::Print: return printLines(link, display, connection, lines);
    case Command::Cut: return cutPaper(link, display, connection);
    case Command::Send: return sendCommand(link, display, connection, invocation.manual);
    case Command::Watch: break;  // a loop of its own (runWatch)
    }
    return {};
}

// Runs the command on the device, its exchange logged to the trace file
// when one is asked for; a log that stopped being written is an error of
// the run's.
Result operateLogged(const Invocation &invocation, const Connection &connection,
                     const QVector<print::MarkedLine> &lines)
{
    trace::Trace trace;
    QString traceFailure;  // the log file stopped being written
    std::unique_ptr<trace_reading::TraceFile> traceFile;
    if (!invocation.traceFile.isEmpty()) {
        // Called inside the trace: only keep the message.
        traceFile = std::make_unique<trace_reading::TraceFile>(
            [&traceFailure](const QString &message) { traceFailure = message; });
        QString error;
        if (!traceFile->open(invocation.traceFile, &error))
            return fileError(error);
        trace.setSink(traceFile.get());
    }

    port::AnyPort port;
    TerminalDisplay display(!invocation.quiet && standardErrorIsTerminal());
    devlink::DeviceLink link(port, display);
    link.setPassword(connection.password);
    if (traceFile)
        link.setTrace(&trace);

    stopOnSignals(link);
    Result result = invocation.command == Command::Find && invocation.all
                        ? findAllDevices(display, connection, [&link] { return link.stopRequested(); })
                        : operate(invocation, link, display, connection, lines);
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
    return result;
}

// The command on each registrar named with --port, all at once, each on a
// thread and a port of its own: a row each on a terminal (the port, then
// the result's lines or its first error), one JSON object a line with
// --json. The exit status is the largest of theirs.
int operateOnEach(const Invocation &invocation, const QList<Connection> &connections, const SampleRead &sample)
{
    std::vector<Result> results(std::size_t(connections.size()));
    // Never opened: its link only carries the signals' stop to the others.
    port::AnyPort signalPort;
    devlink::SilentDisplay silent;
    devlink::DeviceLink signalLink(signalPort, silent);
    stopOnSignals(signalLink);
    devlink::ParallelLinks links;
    links.count = int(connections.size());
    links.makePort = [] { return std::make_unique<port::AnyPort>(); };
    links.work = [&](int i, devlink::DeviceLink &link) {
        TerminalDisplay display(false);
        link.setPassword(connections[i].password);
        results[std::size_t(i)] = operate(invocation, link, display, connections[i], sample.lines);
    };
    links.stopAsked = [&signalLink] { return signalLink.stopRequested(); };
    devlink::runOnEachLink(links);
    stopNoLonger();

    qsizetype width = 0, nameWidth = 0;
    for (const Connection &each : connections) {
        width = qMax(width, port::shownName(each.port).size());
        nameWidth = qMax(nameWidth, each.name.size());
    }
    int worst = 0;
    for (qsizetype i = 0; i < connections.size(); ++i) {
        Result &result = results[std::size_t(i)];
        fillDefaults(invocation.command, sample, result.json);
        const int status = result.interrupted ? interruptedBase + stopSignal() : int(result.status);
        worst = qMax(worst, status);
        const QString port = port::shownName(connections[i].port);
        // Each text names its port once, whether it did already or not.
        const QString &name = connections[i].name;
        const QString portSaid = port + QStringLiteral(": ");
        const auto withoutPort = [&portSaid](const QString &text) {
            return text.startsWith(portSaid) ? text.mid(portSaid.size()) : text;
        };
        for (const QString &text : result.warnings + result.errors)
            frontend::writeError(QStringLiteral("%1: %2%3%4\n")
                                     .arg(program, name.isEmpty() ? QString() : name + QStringLiteral(": "), portSaid,
                                          withoutPort(text)));
        if (invocation.quiet)
            continue;
        if (invocation.json) {
            QJsonObject json = shapedJson(invocation.command, resultJson(invocation.command, connections[i], result, status));
            // Null for a registrar named only by its port.
            json[QStringLiteral("name")] = name.isEmpty() ? QJsonValue() : QJsonValue(name);
            frontend::writeOut(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
            continue;
        }
        const QString told = !result.lines.isEmpty() ? result.lines.join(QStringLiteral("; "))
                             : result.errors.isEmpty() ? QString()
                                                       : withoutPort(result.errors.first());
        // The name column only where a registrar has a name.
        const QString row = nameWidth == 0 ? QStringLiteral("%1  %2\n").arg(port.leftJustified(width), told)
                                           : QStringLiteral("%1  %2  %3\n")
                                                 .arg(name.leftJustified(nameWidth), port.leftJustified(width), told);
        frontend::writeOut(row);
    }
    return afterOutput(worst);
}

}  // namespace

int runCommand(const Invocation &invocation)
{
    const Connections connections = connectionsFor(invocation);
    if (!connections.problem.isEmpty())
        return refuseUsage(invocation.command, invocation, connections.problem);
    const Connection &connection = connections.each.first();
    if (invocation.command == Command::Watch)
        return runWatch(invocation, connections.each);
    if (!connection.settingsProblem.isEmpty())
        frontend::writeError(QStringLiteral("%1: %2\n").arg(program, connection.settingsProblem));
    // The search takes the speed only for a raw network port, and as it is.
    for (const Connection &each : connections.each)
        if (invocation.command != Command::Find && !devlink::speedFromText(each.speed))
            return refuseUsage(invocation.command, invocation,
                               QStringLiteral("%1скорость: %2 Задайте --speed.")
                                   .arg(each.name.isEmpty() ? QStringLiteral("сохранённая ")
                                                            : QStringLiteral("«%1»: ").arg(each.name),
                                        frontend::notASpeed(each.speed)));

    SampleRead sample;
    const auto done = [&](Result result) {
        fillDefaults(invocation.command, sample, result.json);
        return finish(invocation, connection, result);
    };
    if (invocation.command == Command::Print) {
        const SampleInput input = readSampleLines(invocation.sampleFile);
        if (!input.ok)
            return done(fileError(input.error));
        sample.lines = input.lines;
        sample.read = true;
        // Told before anything reaches the device, and refused there if asked.
        sample.unprintable = print::unprintableLines(sample.lines);
    }
    if (!sample.unprintable.isEmpty() && invocation.refuseUnprintable) {
        Result refused;
        refused.status = ExitStatus::Unprintable;
        refused.errors = unprintableWarnings(sample.unprintable);
        refused.errors << QStringLiteral("ничего не напечатано (--refuse-unprintable)");
        return done(refused);
    }
    for (const QString &warning : unprintableWarnings(sample.unprintable))
        frontend::writeError(QStringLiteral("%1: %2\n").arg(program, warning));

    if (connections.each.size() > 1 || (invocation.all && invocation.command != Command::Find))
        return operateOnEach(invocation, connections.each, sample);
    return done(operateLogged(invocation, connection, sample.lines));
}

int refuseCommandLine(const ParsedCommandLine &parsed)
{
    return refuseUsage(parsed.command, parsed.invocation, parsed.text);
}

int printText(const QString &text)
{
    frontend::writeOut(text);
    return afterOutput(0);
}

}  // namespace cli
