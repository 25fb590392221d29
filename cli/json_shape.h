#pragma once
// The one object tarvelinctl --json prints, whatever became of the run: for
// each command the same fields every time, null where one does not apply
// (nothing was found, nothing was read, the command line was not taken).
// The man page describes every field.

#include "cli/invocation.h"
#include "cli/operations.h"

#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace cli {

// The fields of every object: command, port, speed, exitStatus, outcome,
// error.
QStringList commonJsonFields();
// The command's own fields beside them; none for a command line whose
// command is not known.
QStringList commandJsonFields(std::optional<Command> command);

// The whole object: the common fields and the command's, each taken from
// `fields` where it is there and null where not. A field no command has is
// left out.
QJsonObject shapedJson(std::optional<Command> command, const QJsonObject &fields);

// A run's fields as --json gives them (before shaping): the result's own,
// the port and speed it ran on (where it does not tell them itself), the
// exit status, the outcome's name and the first error.
QJsonObject resultJson(Command command, const Connection &connection, const Result &result, int status);

}  // namespace cli
