/*
 * Turns the argument list into an Invocation, or into help, version or a usage error, and then
 * into the connections the command will work on. parseCommandLine does the first part and stops at
 * the first thing wrong, so the later steps are meant for a result whose action is Run.
 * connectionFor then fills what the command line left out from the saved settings, and
 * connectionsFor multiplies that one connection by the ports given or the registrars named in the
 * settings. The table of command words serves both directions, from word to Command and back.
 */
#include "cli/invocation.h"

#include "cli/exit_status.h"
#include "print/paper_lines.h"

#include "frontend/command_line.h"
#include "frontend/saved_settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace cli {

namespace {

const QString program = QStringLiteral("tarvelinctl");
// The port and speed of last resort: they are handed to the settings reader as its fallbacks,
// below the command line and whatever is saved.
const QString defaultPort = port::defaultPortName;
const QString defaultSpeed = QString::number(port::defaultSpeed);

struct Named {
    Command command;
    const char *name;
};
// Parsing and commandName both read this table, so a command without a row here can be neither
// typed nor named. The help text and two of the messages below list the words by hand and have to
// be kept in step with it.
constexpr Named commands[] = {
    {Command::Find, "find"}, {Command::State, "state"}, {Command::Code, "code"},
    {Command::Print, "print"}, {Command::Cut, "cut"}, {Command::Send, "send"},
    {Command::Watch, "watch"},
};

QString description()
{
    // The %1 in the print entry is filled with the paper's column count, so the help follows the
    // width that printing uses.
    return QStringLiteral(
    "Операции с фискальным регистратором (ФР) из терминала или сценария, без окна.\n"
    "\n"
    "Команды:\n"
    "  find         поиск ФР: COM1 … COM9, порты системы, все скорости;\n"
    "               выводит найденные порт и скорость\n"
    "  state        подключение и запрос состояния: режим, дата, время,\n"
    "               заводской номер, количество смен, модель\n"
    "  code         подключение и запрос кода состояния: режим словами\n"
    "  print ФАЙЛ   печать образца чека из файла (- — стандартный ввод);\n"
    "               строка длиннее %1 символов печатается несколькими строками\n"
    "  cut          отрезка бумаги и ожидание готовности ФР\n"
    "  send КОМ [ДАННЫЕ…]\n"
    "               одна команда ФР, как в окне «Команда ФР»: байт команды и\n"
    "               данные в hex (send 45, send 4C 41 42 43); выводит кадр,\n"
    "               ответ, код, контрольную сумму и время обмена\n"
    "  watch        опрос ФР (--port несколько раз или все названные в\n"
    "               настройках) каждые --interval секунд и метрики для\n"
    "               Prometheus на --listen; до SIGINT или SIGTERM\n"
    "\n")
        .arg(print::paperColumns);
}

// -h and --help, in Qt's words for them, without the --help-all beside
// them: a QtCore program has no Qt options worth listing.
QCommandLineOption helpOption()
{
    return {{
#ifdef Q_OS_WIN
                QStringLiteral("?"),
#endif
                QStringLiteral("h"), QStringLiteral("help")},
            QCommandLineParser::tr("Displays help on commandline options.")};
}

QCommandLineOption passwordOption()
{
    return {QStringLiteral("password"),
            QStringLiteral("пароль оператора, две шестнадцатеричные цифры (по умолчанию "
                           "сохранённый, иначе 30); виден другим пользователям в списке процессов"),
            QStringLiteral("пароль")};
}

}  // namespace

QString commandName(Command command)
{
    for (const Named &named : commands)
        if (named.command == command)
            return QLatin1String(named.name);
    // A null string for a command that has no row in the table.
    return {};
}

// The checks run in a fixed order: options Qt cannot parse, then help, version, the command word
// and its operands, and last the options against the command. Action becomes Run only on the last
// line, once each check has passed.
ParsedCommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(description() + exitStatusHelp());
    const QCommandLineOption help = helpOption();
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption port = frontend::portOption();
    const QCommandLineOption speed = frontend::speedOption();
    const QCommandLineOption password = passwordOption();
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("вывод одним объектом JSON, для программ"));
    const QCommandLineOption trace(QStringLiteral("trace"),
                                   QStringLiteral("дописывать журнал обмена в файл"),
                                   QStringLiteral("файл"));
    const QCommandLineOption quiet(QStringLiteral("quiet"),
                                   QStringLiteral("ничего не выводить на стандартный вывод: "
                                                  "итог — код завершения, ошибки — на stderr"));
    const QCommandLineOption refuseUnprintable(
        QStringLiteral("refuse-unprintable"),
        QStringLiteral("print: не печатать образец со знаками, которые ФР напечатает иначе "
                       "(Ё, №, кавычки «», тире, € …), а завершиться с кодом 8; без него "
                       "о таких строках только предупреждение на stderr"));
    const QCommandLineOption all(QStringLiteral("all"),
                                 QStringLiteral("find: искать дальше первого найденного ФР — все порты "
                                                "одновременно; по строке (с --json по объекту JSON) на "
                                                "каждый найденный ФР и каждый порт, занятый другой программой. "
                                                "state, code: все ФР, названные в настройках, одновременно"));
    const QCommandLineOption interval(QStringLiteral("interval"),
                                      QStringLiteral("watch: секунд от одного опроса до следующего (по умолчанию 60)"),
                                      QStringLiteral("секунды"));
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("watch: адрес и порт метрик для Prometheus "
                                                   "(по умолчанию 127.0.0.1:9810; [::1]:9810 для IPv6)"),
                                    QStringLiteral("адрес:порт"));
    parser.addOptions({port, speed, password, json, trace, quiet, refuseUnprintable, all, interval, listen});
    parser.addPositionalArgument(QStringLiteral("команда"),
                                 QStringLiteral("find, state, code, print, cut, send или watch"),
                                 QStringLiteral("команда [ФАЙЛ | КОМ [ДАННЫЕ…]]"));

    ParsedCommandLine parsed;
    // Returns a copy of parsed as filled so far, so an error still carries json, quiet and, where
    // it was recognised, the command.
    const auto wrong = [&parsed](const QString &text) {
        parsed.action = ParsedCommandLine::Action::UsageError;
        parsed.text = text;
        return parsed;
    };
    // parse() only reports failure, where process() would print a message and end the program
    // itself; the caller keeps control of output and exit status. The first argument is taken as
    // the program's name and skipped.
    const bool parsedWhole = parser.parse(arguments);
    // Known even of a command line that is not taken, for its JSON.
    parsed.invocation.json = parser.isSet(json);
    parsed.invocation.quiet = parser.isSet(quiet);
    // Looked up before the parse result is judged, so that even a refused command line tells which
    // command it was for. With no positional argument value(0) is an empty string, which matches
    // no row and leaves parsed.command unset.
    const QString first = parser.positionalArguments().value(0);
    for (const Named &named : commands)
        if (first == QLatin1String(named.name))
            parsed.command = named.command;
    // Comes before help, so an unknown option beside --help is still a usage error.
    if (!parsedWhole)
        return wrong(frontend::commandLineError(parser, arguments));
    // Help and version are answered before a command is asked for, so either may stand alone;
    // given both, help wins.
    if (parser.isSet(help)) {
        parsed.action = ParsedCommandLine::Action::Help;
        // The action is Help even without an application object; only the text is then left out.
        if (QCoreApplication::instance())
            parsed.text = frontend::helpText(parser, program);
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.action = ParsedCommandLine::Action::Version;
        parsed.text = QStringLiteral("%1 %2\n").arg(program, frontend::programVersion());
        return parsed;
    }

    // Each command takes its own operands off this list; whatever remains afterwards is reported
    // as a stray argument.
    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return wrong(QStringLiteral("не задана команда: find, state, code, print, cut, send или watch."));
    const QString name = positional.takeFirst();
    if (!parsed.command)
        return wrong(QStringLiteral("неизвестная команда «%1».").arg(name));
    Invocation &invocation = parsed.invocation;
    invocation.command = *parsed.command;
    if (invocation.command == Command::Print) {
        if (positional.isEmpty())
            return wrong(QStringLiteral("для print нужен файл образца чека (или - для стандартного ввода)."));
        invocation.sampleFile = positional.takeFirst();
    }
    if (invocation.command == Command::Send) {
        if (positional.isEmpty())
            return wrong(QStringLiteral("для send нужен байт команды в hex (например send 45)."));
        // The command window's fields: the command byte, then the data.
        const devlink::ManualInput input = devlink::parseManualCommand(positional.first(), positional.mid(1).join(u' '));
        if (!input.command)
            return wrong(input.error);
        invocation.manual = *input.command;
        // send has used up all its words, so none may be left for the stray argument check.
        positional.clear();
    }
    if (!positional.isEmpty())
        return wrong(QStringLiteral("лишний аргумент «%1».").arg(positional.first()));
    if ((parser.isSet(interval) || parser.isSet(listen)) && invocation.command != Command::Watch)
        return wrong(QStringLiteral("--interval и --listen задаются с командой watch."));
    if (parser.isSet(interval)) {
        bool ok = false;
        invocation.interval = parser.value(interval).toInt(&ok);
        // toInt gives 0 and clears ok on text that is no number; the range runs from one second to
        // a day.
        if (!ok || invocation.interval < 1 || invocation.interval > 86400)
            return wrong(frontend::optionError(
                interval, QStringLiteral("«%1» — не число секунд от 1 до 86400.").arg(parser.value(interval))));
    }
    if (parser.isSet(listen)) {
        invocation.listen = parser.value(listen);
        // The last colon is the one before the port, since an IPv6 address has colons of its own:
        // in [::1]:9810 it is at index 5, and the port is read from index 6.
        const qsizetype colon = invocation.listen.lastIndexOf(u':');
        bool ok = false;
        // A colon at 0 means no address and -1 means no colon; in both cases ok stays false and
        // the value is refused. Only the port is checked here, the address is passed on as typed.
        const int listenPort = colon > 0 ? invocation.listen.mid(colon + 1).toInt(&ok) : 0;
        if (!ok || listenPort < 0 || listenPort > 65535)
            return wrong(frontend::optionError(
                listen, QStringLiteral("«%1» — нужно адрес:порт, например 127.0.0.1:9810.").arg(invocation.listen)));
    }
    if (invocation.command == Command::Watch && (parser.isSet(trace) || invocation.json))
        return wrong(QStringLiteral("watch пишет метрики для Prometheus: --trace и --json к нему не задаются."));

    if (parser.isSet(port)) {
        invocation.ports = parser.values(port);
        // Repeating a port is not an error: --port COM1 --port COM1 becomes one entry and passes
        // the single-port checks below. The order typed is kept, and port is the first of the
        // list.
        invocation.ports.removeDuplicates();
        invocation.port = invocation.ports.first();
    }
    if (invocation.ports.size() > 1 && invocation.command == Command::Find)
        return wrong(QStringLiteral("find ищет на всех портах сам: --port задаётся один раз."));
    if (invocation.ports.size() > 1 && parser.isSet(trace))
        return wrong(QStringLiteral("--trace ведёт журнал одного ФР: задайте один --port."));
    if (parser.isSet(speed)) {
        invocation.speed = parser.value(speed);
        // Only tests that the text converts to a speed; the invocation keeps the text.
        if (!devlink::speedFromText(*invocation.speed))
            return wrong(frontend::optionError(speed, frontend::notASpeed(*invocation.speed)));
    }
    // Left unset when not given, which is how connectionFor knows to use the default password. An
    // empty value still counts as given.
    if (parser.isSet(password))
        invocation.password = parser.value(password);
    invocation.traceFile = parser.value(trace);
    // value() is empty both for an absent option and for an empty file name, so isSet has to tell
    // them apart.
    if (parser.isSet(trace) && invocation.traceFile.isEmpty())
        return wrong(QStringLiteral("не задан файл журнала для --trace."));
    invocation.refuseUnprintable = parser.isSet(refuseUnprintable);
    invocation.all = parser.isSet(all);
    if (invocation.all && invocation.command != Command::Find && invocation.command != Command::State &&
        invocation.command != Command::Code && invocation.command != Command::Watch)
        return wrong(QStringLiteral("--all задаётся с командами find, state, code и watch: печать и отрезка — "
                                    "только на ФР, названных через --port."));
    // find is exempt here: its --all may be joined by one --port, which adds a network port to the
    // search.
    if (invocation.all && invocation.command != Command::Find && parser.isSet(port))
        return wrong(QStringLiteral("--all и --port вместе не задаются: --all — все названные ФР."));
    if (invocation.all && invocation.command != Command::Find && parser.isSet(trace))
        return wrong(QStringLiteral("--trace ведёт журнал одного ФР: задайте один --port."));
    parsed.action = ParsedCommandLine::Action::Run;
    return parsed;
}

// The command line goes first, then the saved settings, then the built-in defaults, decided for
// port and speed separately.
Connection connectionFor(const Invocation &invocation)
{
    Connection connection;
    connection.port = invocation.port.value_or(defaultPort);
    connection.speed = invocation.speed.value_or(defaultSpeed);
    // With both port and speed given the settings are not read here, so no trouble with them is
    // reported.
    if (!invocation.port || !invocation.speed) {
        const frontend::StoredConnection stored = frontend::peekConnection(defaultPort, defaultSpeed);
        connection.port = invocation.port.value_or(stored.port);
        connection.speed = invocation.speed.value_or(stored.speed);
        // Line breaks become spaces so that the problem fits on one line; the replacement works on
        // a copy.
        connection.settingsProblem = QString(stored.problem).replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    // Written as a condition because value_or would call defaultPassword() even when a password
    // was given.
    connection.password = invocation.password ? *invocation.password : frontend::defaultPassword();
    return connection;
}

// Starts from connectionFor's result and makes one connection per registrar, in the order of the
// settings or of the --port options. An empty list comes with a problem text.
Connections connectionsFor(const Invocation &invocation)
{
    const Connection given = connectionFor(invocation);
    Connections connections;
    // find gets its single connection as it is, without looking the port up among the named
    // registrars.
    if (invocation.command == Command::Find) {
        connections.each << given;
        return connections;
    }
    const frontend::StoredConnection stored = frontend::peekConnection(defaultPort, defaultSpeed);
    // A named registrar's port always replaces the given one, which may be just its name as typed
    // after --port. Its speed and password count only where the command line gave none and the
    // settings hold one; otherwise those of the given connection stay.
    const auto named = [&](const frontend::NamedRegistrar &r) {
        Connection each = given;
        each.name = r.name;
        each.port = r.port;
        if (!invocation.speed && !r.speed.isEmpty())
            each.speed = r.speed;
        if (!invocation.password && !r.password.isEmpty())
            each.password = r.password;
        return each;
    };
    // watch without --port watches every named one.
    if (invocation.all || (invocation.command == Command::Watch && invocation.ports.isEmpty())) {
        for (const frontend::NamedRegistrar &r : stored.registrars)
            connections.each << named(r);
        if (connections.each.isEmpty())
            connections.problem = QStringLiteral("в настройках нет названных ФР (%1): задайте --port.")
                                      .arg(frontend::settingsLocation());
        return connections;
    }
    // Without --port the list is the one port connectionFor settled on, and it too may turn out to
    // be a registrar's name.
    const QStringList ports = invocation.ports.isEmpty() ? QStringList{given.port} : invocation.ports;
    for (const QString &port : ports) {
        // The text after --port is tried as a registrar's name first and taken as a port only if
        // none matches.
        if (const auto r = frontend::registrarNamed(stored.registrars, port)) {
            connections.each << named(*r);
        } else {
            Connection each = given;
            // given.port is only the first of the ports, so each further one has to be set here:
            // for --port A --port B the second connection would otherwise go to A.
            each.port = port;
            connections.each << each;
        }
    }
    return connections;
}

}  // namespace cli
