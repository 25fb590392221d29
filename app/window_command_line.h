#pragma once
// The window's command line: --port and --speed for the boxes at start,
// --help and --version, and Qt's own options (-platform, -style …), which
// the application takes itself. Help, the version and a wrong command line
// are answered on the terminal before anything needs a display.

#include <QString>
#include <QStringList>

#include <optional>

namespace app {

struct WindowCommandLine {
    enum class Action { Start, Help, Version, UsageError };
    Action action = Action::Start;
    std::optional<QString> port;   // the boxes start with these, when given
    std::optional<QString> speed;
    QString text;  // the help text (with an application object only), or what is wrong
};

// Needs no application object.
WindowCommandLine parseWindowCommandLine(const QStringList &arguments);

// For anything but Start: answers on the terminal, without a display, in
// Russian, and returns the exit status (0, or 2 for a wrong command line).
int answerOnTerminal(int &argc, char *argv[]);

}  // namespace app
