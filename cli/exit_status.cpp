/*
 * Turns the outcome of a device command into a process exit code, and gives each code a short name
 * for scripts and a sentence for the help. exitStatusFor() picks the code, while outcomeName() and
 * exitStatusHelp() both read one constant table, so a status is named and explained in a single
 * place. The help also works out three signal codes from interruptedBase and wraps the whole
 * paragraph to 74 columns.
 */
#include "cli/exit_status.h"

#include <QStringList>

#include <csignal>

namespace cli {

ExitStatus exitStatusFor(devlink::CommandFailure failure)
{
    using devlink::CommandFailure;
    switch (failure) {
    case CommandFailure::None:
        return ExitStatus::Success;
    case CommandFailure::PortClosed:
        return ExitStatus::PortNotOpened;
    case CommandFailure::DeviceBusy:
        return ExitStatus::DeviceBusy;
    case CommandFailure::NoReply:
    case CommandFailure::NoAnswer:
    case CommandFailure::DamagedAnswer:
    case CommandFailure::NotSent:
    case CommandFailure::Stopped:  // the run says it was interrupted
        return ExitStatus::NoAnswer;
    case CommandFailure::FrameRefused:
    case CommandFailure::Refused:
        return ExitStatus::DeviceError;
    }
    // Reached only by a value outside the listed enumerators. The switch has no default, so a
    // compiler that warns about unhandled enumerators can point here when a failure is added.
    return ExitStatus::DeviceError;
}

namespace {

// Every status with its name in --json and its meaning in --help.
struct StatusWords {
    ExitStatus status;
    const char *name;
    const char *meaning;
};
// The rows appear in the help in this order. A status without a row gets an empty outcome name and
// is absent from the help. Names are read as Latin-1, so they must stay ASCII; meanings are read
// as UTF-8.
constexpr StatusWords statuses[] = {
    {ExitStatus::Success, "ok", "успешно"},
    {ExitStatus::Usage, "usage", "ошибка в командной строке"},
    {ExitStatus::PortNotOpened, "port-not-opened", "порт не открыт"},
    {ExitStatus::DeviceBusy, "device-busy", "ФР занят"},
    {ExitStatus::NoAnswer, "no-answer", "ФР не отвечает или ответ искажен"},
    {ExitStatus::DeviceError, "device-error", "ФР ответил кодом ошибки"},
    {ExitStatus::FileError, "file-error", "ошибка файла"},
    {ExitStatus::Unprintable, "unprintable",
     "образец со знаками, которые ФР напечатает иначе (print --refuse-unprintable)"},
    {ExitStatus::Unconfirmed, "unconfirmed",
     "не подтверждено: ФР принял строку или отрезку, но ответ потерян или искажен (он мог её "
     "выполнить: проверьте чек, прежде чем повторять), или отрезка не подтверждена готовностью"},
};

// Greedy word wrap: no line longer than `width` unless one word is.
QString wrapped(const QString &text, int width)
{
    QStringList lines;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 counts the joining space: at width 74 a line of 70 still takes a word of 3 (70 + 1
        // + 3 = 74), but a word of 4 starts a new line. An empty line takes a word of any length,
        // so words are not split.
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines << line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        lines << line;
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

QString outcomeName(ExitStatus status)
{
    for (const StatusWords &s : statuses) {
        if (s.status == status)
            return QString::fromLatin1(s.name);
    }
    return {};
}

QString exitStatusHelp()
{
    QStringList parts;
    for (const StatusWords &s : statuses)
        parts << QStringLiteral("%1 — %2").arg(int(s.status)).arg(QString::fromUtf8(s.meaning));
    // With the usual POSIX numbers 1, 2 and 15 this prints 129, 130 and 143.
    const QString signalled = QStringLiteral("%1, %2 и %3 — прервано сигналом SIGHUP, SIGINT (Ctrl+C) или SIGTERM.")
                                  .arg(interruptedBase + SIGHUP)
                                  .arg(interruptedBase + SIGINT)
                                  .arg(interruptedBase + SIGTERM);
    return wrapped(QStringLiteral("Коды завершения: ") + parts.join(QStringLiteral(", ")) + QStringLiteral(", ") +
                       signalled,
                   74);
}

}  // namespace cli
