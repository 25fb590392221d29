// A helper for the log file test: the real window, offscreen, appends its
// log to the file named on the command line, connects to COM1, sends the
// state code query from the command window, says "sent" on stdout and then
// waits to be killed. Nothing of it ends the program in an orderly way.

#include "app/command_window.h"
#include "app/tform1.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>

namespace {

// Waits, handling events, until the condition holds; false after a minute.
template <typename Condition>
bool waitFor(Condition condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.hasExpired(60'000))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvelin"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: command_then_wait LOGFILE\n");
        return 2;
    }
    app::TForm1 form;
    form.show();
    if (!form.startTraceFile(QString::fromLocal8Bit(argv[1])))
        return 1;

    form.Button4Click();
    if (!waitFor([&] { return !form.operationRunning(); }))
        return 1;

    app::CommandWindow *window = form.showCommandWindow();
    window->CommandEdit->setText(QStringLiteral("45"));
    window->send();
    if (!waitFor([&] { return !form.operationRunning() && !window->ResultView->toPlainText().isEmpty(); }))
        return 1;

    std::printf("sent\n");
    std::fflush(stdout);
    return app.exec();
}
