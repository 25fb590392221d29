#include "app/application_identity.h"
#include "app/interface_language.h"
#include "app/no_display.h"
#include "app/quit_on_signal.h"
#include "app/tform1.h"
#include "app/window_command_line.h"
#include "frontend/broken_pipes.h"
#include "frontend/closed_streams.h"
#include "frontend/command_line.h"

#include <QApplication>

#include <optional>

int main(int argc, char *argv[])
{
    frontend::guardStandardStreams();
    frontend::ignoreBrokenPipes();
    // Before the application: it needs a display, and --help does not.
    const app::WindowCommandLine line = app::parseWindowCommandLine(frontend::argumentsOf(argc, argv));
    if (line.action != app::WindowCommandLine::Action::Start)
        return app::answerOnTerminal(argc, argv);

    // No display: a word in Russian and an exit status, not Qt's abort.
    std::optional<app::NoDisplayGuard> watching(std::in_place);
    QApplication app(argc, argv);
    watching.reset();
    app::identifyApplication();
    app::speakRussian(app);
    app::TForm1 form;
    form.startWith(line.port, line.speed);
    // A session logout quits without closing the window: save all the same,
    // with nobody to ask.
    QObject::connect(&app, &QApplication::aboutToQuit, &form, &app::TForm1::closeUnattended);
    app::closeOnTerminationSignals(form);
    form.show();
    return app.exec();
}
