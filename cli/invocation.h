#pragma once
// What tarvelinctl was asked to do: its command line, read by Qt's parser,
// with the port, speed and password taken from the saved settings where
// the command line gives none, as the window takes them.

#include "link/manual_command.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace cli {

enum class Command { Find, State, Code, Print, Cut, Send, Watch };

// The command's name on the command line: "find", "state" ...
QString commandName(Command command);

struct Invocation {
    Command command = Command::State;
    std::optional<QString> port;      // as given; nothing takes the saved one
    // Every --port given, in order: more than one runs the command on each
    // registrar at once.
    QStringList ports;
    std::optional<QString> speed;
    std::optional<QString> password;
    QString sampleFile;               // print: a path, or "-" for standard input
    devlink::ManualCommand manual;    // send: the command byte and its data
    int interval = 60;                // watch: seconds from one poll round to the next
    QString listen = QStringLiteral("127.0.0.1:9810");  // watch: where Prometheus scrapes
    QString traceFile;                // empty: no log
    bool json = false;
    bool quiet = false;
    // print: refuse a sample with characters the device prints as something
    // else, instead of warning and printing it.
    bool refuseUnprintable = false;
    // find: every registrar in reach, not only the first; state and code:
    // every registrar named in the settings.
    bool all = false;
};

struct ParsedCommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::UsageError;
    Invocation invocation;  // json and quiet are set for a usage error too
    // The command named, also on a command line that is not taken; nothing
    // when none of the five is named.
    std::optional<Command> command;
    QString text;  // the help text (with an application object only), or what is wrong
};

ParsedCommandLine parseCommandLine(const QStringList &arguments);

// The port, speed and password an operation uses: the command line's, else
// the saved settings' (never written), else COM1, 115200 and 30.
struct Connection {
    QString name;  // the registrar's, where --port named one of the settings'
    QString port;
    QString speed;
    QString password;
    QString settingsProblem;  // the saved settings could not be read, one line
};
Connection connectionFor(const Invocation &invocation);

// Each registrar the command runs on: every --port, a registrar's name
// taking its port, speed and password from the settings (the command
// line's --speed and --password still win), or with --all every named one.
struct Connections {
    QList<Connection> each;
    QString problem;  // why there is none to run on (--all, none named)
};
Connections connectionsFor(const Invocation &invocation);

}  // namespace cli
