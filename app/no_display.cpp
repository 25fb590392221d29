/*
 * While the guard lives, a message handler stores what Qt says, and a fatal message ends the
 * process with the program's own text and status. The destructor restores the former handler and
 * replays the rest. The handler's state is file-wide, so guards must not overlap.
 */
#include "app/no_display.h"

#include "frontend/command_line.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace app {

namespace {

QtMessageHandler previous = nullptr;

// Holds copies, since the context's bare pointers need not outlive the handler call.
struct Held {
    QtMsgType type;
    QString category, file, function, text;
    int line;
};
QList<Held> held;

void watch(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        // Making the application object fails only when no platform can be
        // loaded: for a window, that is a display that cannot be reached.
        frontend::writeError(QString::fromUtf8(noDisplayMessage()));
        // std::_Exit runs no destructors or exit handlers and need not flush streams.
        std::fflush(stderr);
        std::_Exit(noDisplayExitStatus);
    }
    held.append({type, QString::fromUtf8(context.category), QString::fromUtf8(context.file),
                 QString::fromUtf8(context.function), text, context.line});
}

}  // namespace

const char *noDisplayMessage()
{
    return "tarvelin: нет дисплея для окна (переменная DISPLAY не задана или X-сервер недоступен).\n"
           "Без дисплея те же операции выполняет tarvelinctl: tarvelinctl --help\n"
           "Окно на виртуальном дисплее: xvfb-run -a tarvelin\n";
}

NoDisplayGuard::NoDisplayGuard()
{
    previous = qInstallMessageHandler(watch);
}

NoDisplayGuard::~NoDisplayGuard()
{
    // Restored before the replay, or qt_message_output would hand the messages back to watch.
    qInstallMessageHandler(previous);
    const QList<Held> messages = std::exchange(held, {});
    for (const Held &m : messages) {
        const QByteArray category = m.category.toUtf8(), file = m.file.toUtf8(), function = m.function.toUtf8();
        // Null pointers were stored as empty strings; here they become null again.
        const QMessageLogContext context(file.isEmpty() ? nullptr : file.constData(), m.line,
                                         function.isEmpty() ? nullptr : function.constData(),
                                         category.isEmpty() ? nullptr : category.constData());
        qt_message_output(m.type, context, m.text);
    }
}

}  // namespace app
