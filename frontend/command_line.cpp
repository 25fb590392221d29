#include "frontend/command_line.h"

#include "frontend/closed_streams.h"
#include "port/port.h"
#include "port/system_error_words.h"
#include "port/system_names.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace frontend {

namespace {

// Why the first write to standard output failed; empty while none did.
QString outputProblem;

void write(std::FILE *stream, const QString &text)
{
#ifdef Q_OS_WIN
    // The console shows UTF-8 only when asked to.
    static const bool utf8 = [] {
        SetConsoleOutputCP(CP_UTF8);
        return true;
    }();
    (void)utf8;
#endif
    // What went to a standard output closed at the start went nowhere.
    if (stream == stdout && standardOutputWasClosed() && outputProblem.isEmpty())
        outputProblem = QStringLiteral("стандартный вывод закрыт");
    const QByteArray bytes = text.toUtf8();
    // Cleared first, so that a failure that sets no errno is not put down to an older error.
    errno = 0;
    // The flush belongs to the check: fwrite() may only fill the buffer, and a full disk then
    // shows at the flush.
    const bool written = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream) ==
                             std::size_t(bytes.size()) &&
                         std::fflush(stream) == 0;
    if (!written && stream == stdout && outputProblem.isEmpty()) {
        const int why = errno;
        outputProblem = why ? port::errnoWords(why) : QStringLiteral("ошибка записи");
        // The stream stays in error: later writes fail the same way.
        std::clearerr(stream);
    }
}

}  // namespace

QString programVersion()
{
    return QStringLiteral(TARVELIN_VERSION);
}

QCommandLineOption portOption()
{
    return {QStringLiteral("port"),
            QStringLiteral("порт ФР: COM1 … COM9, имя вроде ttyUSB0, путь к устройству, "
                           "rfc2217://УЗЕЛ:ПОРТ или tcp://УЗЕЛ:ПОРТ (по умолчанию сохранённый, "
                           "иначе %1)")
                .arg(port::defaultPortName),
            QStringLiteral("порт")};
}

QCommandLineOption speedOption()
{
    return {QStringLiteral("speed"),
            QStringLiteral("скорость, бит/с (по умолчанию сохранённая, иначе %1)").arg(port::defaultSpeed),
            QStringLiteral("скорость")};
}

// Meant for text already refused as a speed, since the range is not checked here: "99999999999" is
// called too large, "-5" and "96k" no whole number.
QString notASpeed(const QString &text)
{
    // Digits beyond what a speed can hold are a number, only too large.
    static const QRegularExpression digits(QStringLiteral("^\\+?[0-9]+$"));
    if (digits.match(text.trimmed()).hasMatch())
        return QStringLiteral("«%1» — слишком большое число для скорости.").arg(port::shownName(text));
    return QStringLiteral("«%1» не является целым числом.").arg(port::shownName(text));
}

QString optionError(const QCommandLineOption &option, const QString &why)
{
    return QStringLiteral("--%1: %2").arg(option.names().constLast(), why);
}

QString helpText(const QCommandLineParser &parser, const QString &program)
{
    QString text = parser.helpText();
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.isEmpty())
        return text;
    // The usage line is the first, in the parser's own words around the
    // name, whatever language they are in.
    const QString usage = QCommandLineParser::tr("Usage: %1");
    const QString before = usage.left(usage.indexOf(QStringLiteral("%1")));
    const QString started = before + arguments.constFirst();
    if (text.startsWith(started))
        text.replace(0, started.size(), before + program);
    return text;
}

QString commandLineError(const QCommandLineParser &parser, const QStringList &arguments)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty())
        return parser.errorText();
    const QString name = unknown.first();
    // The form used when no argument matches below, as for a letter inside a group: "b" gives
    // "-b", "bogus" gives "--bogus".
    QString typed = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    // As typed: one dash or two, without a value given with "=".
    for (const QString &argument : arguments.mid(1)) {
        // What follows a bare "--" is positional, so a match there would not be the option.
        if (argument == QLatin1String("--"))
            break;
        const QString option = argument.section(QLatin1Char('='), 0, 0);
        if (option == QLatin1Char('-') + name || option == QStringLiteral("--") + name) {
            typed = option;
            break;
        }
    }
    return QStringLiteral("Неизвестный параметр «%1».").arg(typed);
}

QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << port::nameFromSystem(QByteArray(argv[i]));
    return arguments;
}

void writeOut(const QString &text)
{
    write(stdout, text);
}

void writeError(const QString &text)
{
    write(stderr, text);
}

QString standardOutputProblem()
{
    return outputProblem;
}

int usageError(const QString &program, const QString &message)
{
    // Both texts go in with one arg() call, so a "%1" inside the message stays as it is.
    writeError(QStringLiteral("%1: %2\nСправка: %1 --help\n").arg(program, message));
    return usageExitStatus;
}

}  // namespace frontend
