/*
 * Runs the search for all registrars and turns its findings into terminal lines, JSON documents
 * and an exit status. findAllDevices() fills a search request with ports, speeds, password and
 * callbacks, waits for the search to return, then passes each entry through line() and document(),
 * so both lists keep the same order and length. The status is settled last, from the counts of
 * ready and busy entries.
 */
#include "cli/find_all.h"

#include "link/connection.h"
#include "port/any_port.h"
#include "port/system_names.h"
#include "port/system_ports.h"
#include "status/registrar_search.h"

#include <QJsonValue>

namespace cli {

namespace {

using State = status::FoundRegistrar::State;

QString stateName(State state)
{
    switch (state) {
    case State::Ready: return QStringLiteral("ready");
    case State::Busy: return QStringLiteral("busy");
    case State::Held: return QStringLiteral("held");
    case State::NotOpened: return QStringLiteral("not-opened");
    }
    return {};
}

QJsonValue textOrNull(const QString &text)
{
    // Null marks a text that is not known, so a reader of the JSON need not compare with an empty
    // string.
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// "COM3: ФР готов.Скорость - 9600, ФЕЛИКС-РК, зав.номер 00123456".
QString line(const status::FoundRegistrar &r)
{
    const QString port = port::shownName(r.port);
    switch (r.state) {
    case State::Ready: {
        // Both texts go in through one arg() call, so a percent sign and digit in a port's name is
        // not taken for a marker to fill.
        QString text = QStringLiteral("%1: %2").arg(port, devlink::texts::foundAtSpeed + r.speed);
        if (!r.model.isEmpty())
            text += QStringLiteral(", ") + r.model;
        if (r.device)
            text += QStringLiteral(", зав.номер ") + r.device->serial;
        return text;
    }
    case State::Busy: return QStringLiteral("%1: %2").arg(port, devlink::texts::busyAtSpeed + r.speed);
    case State::Held:
    case State::NotOpened: return QStringLiteral("%1: %2").arg(port, r.why);
    }
    return {};
}

QJsonObject document(const status::FoundRegistrar &r)
{
    // The keys stay the same whatever was found; values not known are null. The speed is a number
    // here: "9600" gives 9600, a text speedFromText() does not accept gives 0, an empty one null.
    // The port is the raw name, not the shown one that line() prints.
    return QJsonObject{
        {QStringLiteral("port"), r.port},
        {QStringLiteral("speed"), r.speed.isEmpty() ? QJsonValue() : QJsonValue(devlink::speedFromText(r.speed).value_or(0))},
        {QStringLiteral("state"), stateName(r.state)},
        {QStringLiteral("model"), textOrNull(r.model)},
        {QStringLiteral("modelCode"), r.device ? QJsonValue(r.device->model) : QJsonValue()},
        {QStringLiteral("serial"), r.device ? QJsonValue(r.device->serial) : QJsonValue()},
        {QStringLiteral("error"), textOrNull(r.why)},
    };
}

}  // namespace

Result findAllDevices(TerminalDisplay &display, const Connection &connection, const std::function<bool()> &stopAsked)
{
    display.setActivity(QStringLiteral("Поиск всех ФР"));
    status::RegistrarSearch search;
    search.ports = devlink::portsToSearch(port::portNames(port::portChoices()), connection.port);
    search.speeds = devlink::listedSpeeds();
    search.typedSpeed = connection.speed;
    search.password = connection.password;
    // A factory and not a port, so that searches running at the same time each get an AnyPort of
    // their own.
    search.makePort = [] { return std::make_unique<port::AnyPort>(); };
    search.stopAsked = stopAsked;
    // Holds a reference to the caller's display, so it must not be called after this function has
    // returned.
    search.progress = [&display](int done, int total) { display.showProgress(done, total); };
    const status::AllRegistrars all = status::findAllRegistrars(search);

    Result result;
    result.jsonLines = true;
    int ready = 0, busy = 0;
    for (const status::FoundRegistrar &r : all.found) {
        result.lines << line(r);
        result.documents << document(r);
        // Held and NotOpened entries get a line but add to neither count.
        ready += r.state == State::Ready;
        busy += r.state == State::Busy;
    }
    // An interruption goes before the counts, and what was found until then stays in the result.
    // Otherwise one ready registrar is enough: 1 ready and 2 busy leave the status untouched, 0
    // and 2 give DeviceBusy, 0 and 0 give NoAnswer, even if held ports were listed.
    if (all.stopped) {
        result.interrupted = true;
        result.errors << devlink::texts::searchStopped;
    } else if (!ready && busy) {
        result.status = ExitStatus::DeviceBusy;
        result.errors << QStringLiteral("ни один ФР не готов: найденные заняты");
    } else if (!ready) {
        result.status = ExitStatus::NoAnswer;
        result.errors << QStringLiteral("ФР не найден ни на одном порту");
    }
    return result;
}

}  // namespace cli
