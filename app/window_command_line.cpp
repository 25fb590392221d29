/*
 * Turns the argument list into one of four actions and answers on the terminal those that open no
 * window. parseWindowCommandLine registers the program's own options and Qt's, then checks in a
 * fixed order: a malformed line, help, version, stray arguments, and last the port and speed. It
 * prints nothing and leaves its findings in the returned struct. answerOnTerminal creates a core
 * application first and parses afresh under it, because the help text is built only when such an
 * object exists.
 */
#include "app/window_command_line.h"

#include "frontend/command_line.h"
#include "frontend/qt_translations.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace app {

namespace {

const QString program = QStringLiteral("tarvelin");

struct QtOption {
    const char *name;
    const char *valueName;    // nullptr: a flag
    const char *description;  // nullptr: taken, but worth no line of help
};

// What QGuiApplication, QApplication and the X11 platform take from the
// command line: the parser must know them to leave them alone, and
// --help-all lists them.
constexpr QtOption qtOptions[] = {
    {"platform", "платформа[:параметры]", "модуль платформы Qt (xcb, wayland, offscreen …) и его параметры"},
    {"platformpluginpath", "путь", "каталог модулей платформы"},
    {"platformtheme", "тема", "тема платформы"},
    {"plugin", "модуль", "загрузить ещё один модуль Qt; можно задать несколько раз"},
    {"qwindowgeometry", "геометрия", "размер и место окна, как в X11: 800x600+50+50"},
    {"qwindowicon", "значок", "значок окна"},
    {"qwindowtitle", "заголовок", "заголовок окна"},
    {"reverse", nullptr, "всё справа налево (для отладки)"},
    {"session", "сеанс", "восстановить программу из прежнего сеанса"},
    {"style", "стиль", "стиль виджетов, например Fusion"},
    {"stylesheet", "файл", "таблица стилей Qt из файла"},
    {"widgetcount", nullptr, "при выходе сказать, сколько виджетов осталось (для отладки)"},
    {"display", "дисплей", "X11: дисплей вместо $DISPLAY"},
    {"name", "имя", "X11: имя экземпляра программы (ICCCM)"},
    {"visual", "номер", "X11: визуал по номеру"},
    {"nograb", nullptr, "X11: не захватывать мышь (для отладчика)"},
    {"dograb", nullptr, "X11: захватывать мышь и под отладчиком"},
    {"geometry", "геометрия", "X11: то же, что --qwindowgeometry"},
    {"title", "заголовок", "X11: то же, что --qwindowtitle"},
    // Taken, but left out of the list: there is no QML here, and nothing
    // of this program asks for the others.
    {"qmljsdebugger", "значение", nullptr},
    {"dialogs", "значение", nullptr},
    {"fontengine", "значение", nullptr},
    {"sync", nullptr, nullptr},
};

// The window's options; Qt's are listed in the help only when asked for.
void addOptions(QCommandLineParser &parser, bool listQtOptions)
{
    // Qt's options come with one dash: -platform is one option, not -p -l ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Окно оператора платёжного терминала для фискального регистратора (ФР):\n"
        "поиск и подключение, запросы состояния, печать образца чека, отрезка.\n"
        "Без дисплея работает tarvelinctl. Принимаются и параметры Qt (-platform,\n"
        "-style …)."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({frontend::portOption(), frontend::speedOption()});
    for (const QtOption &qt : qtOptions) {
        // A null valueName becomes an empty string, which makes the option a flag. With a name the
        // parser takes the next argument as the value, so --style Fusion leaves no positional
        // argument behind, while --reverse Fusion does.
        QCommandLineOption option{QLatin1String(qt.name), QString::fromUtf8(qt.description),
                                  QString::fromUtf8(qt.valueName)};
        // Hidden options are still parsed; they are only kept out of the help. Entries without a
        // description stay hidden even when Qt's options are listed.
        if (!listQtOptions || !qt.description)
            option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

}  // namespace

WindowCommandLine parseWindowCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    addOptions(parser, false);
    const QCommandLineOption port = frontend::portOption();
    const QCommandLineOption speed = frontend::speedOption();

    WindowCommandLine line;
    // Returns a copy of line with whatever was stored before: a bad speed can come back beside a
    // filled port, so look at action first.
    const auto wrong = [&line](const QString &text) {
        line.action = WindowCommandLine::Action::UsageError;
        line.text = text;
        return line;
    };
    // parse() only reports, where process() would print and exit by itself. Failure here wins over
    // help: --help beside an unknown option gives UsageError.
    if (!parser.parse(arguments))
        return wrong(frontend::commandLineError(parser, arguments));
    const bool all = parser.isSet(QStringLiteral("help-all"));
    if (all || parser.isSet(QStringLiteral("help"))) {
        line.action = WindowCommandLine::Action::Help;
        // Without an application object the action is still Help, but text stays empty. A second
        // parser is needed because the first was filled with Qt's options hidden, which --help-all
        // has to show.
        if (QCoreApplication::instance()) {
            QCommandLineParser described;
            addOptions(described, all);
            line.text = frontend::helpText(described, program);
        }
        return line;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        line.action = WindowCommandLine::Action::Version;
        line.text = QStringLiteral("%1 %2\n").arg(program, frontend::programVersion());
        return line;
    }
    // Checked after help and version, so --help with a stray word still shows the help.
    if (!parser.positionalArguments().isEmpty())
        return wrong(QStringLiteral("лишний аргумент «%1».").arg(parser.positionalArguments().first()));
    if (parser.isSet(port))
        line.port = parser.value(port);
    if (parser.isSet(speed)) {
        line.speed = parser.value(speed);
        // The conversion serves only as a check; the speed is handed on as typed.
        if (!devlink::speedFromText(*line.speed))
            return wrong(frontend::optionError(speed, frontend::notASpeed(*line.speed)));
    }
    return line;
}

int answerOnTerminal(int &argc, char *argv[])
{
    // A core application is enough for the parser's words in Russian.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(program);
    QCoreApplication::setApplicationVersion(frontend::programVersion());
    // Has to come before parsing, which already composes the error and help texts.
    frontend::installQtTranslations(app);
    const WindowCommandLine line = parseWindowCommandLine(QCoreApplication::arguments());
    switch (line.action) {
    case WindowCommandLine::Action::Help:
    case WindowCommandLine::Action::Version:
        frontend::writeOut(line.text);
        return 0;
    case WindowCommandLine::Action::UsageError:
        return frontend::usageError(program, line.text);
    case WindowCommandLine::Action::Start:
        break;
    }
    return 0;
}

}  // namespace app
