#pragma once
// What the command lines of the window and of tarvelinctl have in common:
// the port and speed options, the speed check, the words of a usage error,
// and text for the terminal.

#include "link/connection.h"

#include <QCommandLineOption>
#include <QString>
#include <QStringList>

#include <optional>

class QCommandLineParser;

namespace frontend {

// The exit status of a command line the program cannot take.
constexpr int usageExitStatus = 2;

// "1.0", as the build names it.
QString programVersion();

// --port PORT and --speed N, described for --help.
QCommandLineOption portOption();
QCommandLineOption speedOption();

using devlink::speedFromText;
// "«abc» не является целым числом.", as the window says it.
QString notASpeed(const QString &text);

// Why the option's value is not taken, the option named first as every
// option error names it: "--speed: «abc» не является целым числом.".
QString optionError(const QCommandLineOption &option, const QString &why);

// The parser's help with the program's name in its usage line, as a man
// page has it ("Использование: tarvelinctl …"): Qt puts there the path the
// program was started by. Needs an application object.
QString helpText(const QCommandLineParser &parser, const QString &program);

// Why the parser did not take the arguments. An unknown option is named as
// the user typed it ("«--bogus»"): Qt's own words leave out the dashes.
QString commandLineError(const QCommandLineParser &parser, const QStringList &arguments);

// The arguments as the program got them, before any application object
// exists to tell them.
QStringList argumentsOf(int argc, char *argv[]);

// Text to the terminal, in UTF-8, as it is.
void writeOut(const QString &text);
void writeError(const QString &text);
// Why something written to standard output did not get there (a full disk,
// /dev/full, standard output closed); empty while everything did.
QString standardOutputProblem();

// "PROGRAM: MESSAGE" and where to read more, on standard error; returns
// usageExitStatus.
int usageError(const QString &program, const QString &message);

}  // namespace frontend
