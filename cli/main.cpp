// tarvelinctl: the window's operations on the fiscal registrar from a
// terminal, a script or a cron job, with no display: find, state, code,
// print and cut.

#include "cli/invocation.h"
#include "cli/run_command.h"
#include "frontend/broken_pipes.h"
#include "frontend/closed_streams.h"
#include "frontend/command_line.h"
#include "frontend/qt_translations.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    frontend::guardStandardStreams();
    frontend::ignoreBrokenPipes();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvelinctl"));
    QCoreApplication::setApplicationVersion(frontend::programVersion());
    // The parser's own words (its help headings, its errors) in Russian.
    frontend::installQtTranslations(app);

    // As the system gave them: a file name that is no UTF-8 still leads to
    // its file.
    const cli::ParsedCommandLine parsed = cli::parseCommandLine(frontend::argumentsOf(argc, argv));
    switch (parsed.action) {
    case cli::ParsedCommandLine::Action::Help:
    case cli::ParsedCommandLine::Action::Version:
        return cli::printText(parsed.text);
    case cli::ParsedCommandLine::Action::UsageError:
        return cli::refuseCommandLine(parsed);
    case cli::ParsedCommandLine::Action::Run:
        break;
    }
    return cli::runCommand(parsed.invocation);
}
