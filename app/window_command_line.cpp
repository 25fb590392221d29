#include "app/window_command_line.h"

#include "frontend/command_line.h"
#include "frontend/qt_translations.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace app {

namespace {

const QString program = QStringLiteral("tarvelin");

// What QGuiApplication, QApplication and the X11 platform take from the
// command line: the parser must know them to leave them alone.
void addQtOptions(QCommandLineParser &parser)
{
    const char *withValue[] = {"style",     "stylesheet", "qmljsdebugger",  "platform", "platformpluginpath",
                               "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle",
                               "session",   "display",    "geometry",       "dialogs",  "fontengine",
                               "name",      "title",      "visual"};
    const char *flags[] = {"widgetcount", "reverse", "sync", "nograb", "dograb"};
    for (const char *name : withValue) {
        QCommandLineOption option{QLatin1String(name), QString(), QStringLiteral("value")};
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : flags) {
        QCommandLineOption option{QLatin1String(name)};
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

}  // namespace

WindowCommandLine parseWindowCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Qt's options come with one dash: -platform is one option, not -p -l ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Окно оператора платёжного терминала для фискального регистратора (ФР):\n"
        "поиск и подключение, запросы состояния, печать образца чека, отрезка.\n"
        "Без дисплея работает tarvelinctl. Принимаются и параметры Qt (-platform,\n"
        "-style …)."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption port = frontend::portOption();
    const QCommandLineOption speed = frontend::speedOption();
    parser.addOptions({port, speed});
    addQtOptions(parser);

    WindowCommandLine line;
    const auto wrong = [&line](const QString &text) {
        line.action = WindowCommandLine::Action::UsageError;
        line.text = text;
        return line;
    };
    if (!parser.parse(arguments))
        return wrong(frontend::commandLineError(parser, arguments));
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        line.action = WindowCommandLine::Action::Help;
        if (QCoreApplication::instance())
            line.text = frontend::helpText(parser, program);
        return line;
    }
    if (parser.isSet(version)) {
        line.action = WindowCommandLine::Action::Version;
        line.text = QStringLiteral("%1 %2\n").arg(program, frontend::programVersion());
        return line;
    }
    if (!parser.positionalArguments().isEmpty())
        return wrong(QStringLiteral("лишний аргумент «%1».").arg(parser.positionalArguments().first()));
    if (parser.isSet(port))
        line.port = parser.value(port);
    if (parser.isSet(speed)) {
        line.speed = parser.value(speed);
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
