#include "link/connection.h"

#include "link/failure_words.h"
#include "port/network_address.h"
#include "port/system_names.h"

#include <QStringList>

#include <algorithm>

namespace devlink {

namespace {

// "COM2: порт не найден (...)": why the named port did not open.
QString portProblem(const port::Port &port, const QString &portText)
{
    return QStringLiteral("%1: %2").arg(port::shownName(portText),
                                        describeOpenFailure(port.openFailure(), port.openFailureDetail()));
}

// What a search that found nothing tells the operator: the one thing most
// worth doing first. A port the user may not open, or one another program
// holds, may well be where the device is; then ports that opened but where
// no device answered; a port that did not open for another reason; and
// last, that no port opened at all.
class SearchMisses {
public:
    void opened(const QString &port)
    {
        if (!silent_.contains(port))
            silent_ << port;
    }
    // `whole` says it with the port's own reason, as its tooltip does.
    void notOpened(const QString &port, port::OpenFailure failure, const QString &whole)
    {
        if (failure == port::OpenFailure::NoSuchPort)
            return;  // most listed ports are absent: that alone says nothing
        Miss &first = failure == port::OpenFailure::PermissionDenied ? forbidden_
                      : failure == port::OpenFailure::Busy           ? busy_
                                                               : other_;
        if (first.brief.isEmpty())
            first = {portNotOpened(port, failure), whole};
    }
    // Silent ports are the story the summary tells.
    bool onlySilence() const
    {
        return forbidden_.brief.isEmpty() && busy_.brief.isEmpty() && !silent_.isEmpty();
    }
    // Short, for the status bar; or whole, with the port's own reason.
    QString summary(bool whole = false) const
    {
        if (!forbidden_.brief.isEmpty())
            return forbidden_.text(whole);
        if (!busy_.brief.isEmpty())
            return busy_.text(whole);
        if (!silent_.isEmpty())
            return QStringLiteral("ФР не отвечает ни на одной скорости: %1")
                .arg(silent_.join(QStringLiteral(", ")));
        if (!other_.brief.isEmpty())
            return other_.text(whole);
        return QStringLiteral("ФР не найден: ни один порт не открылся");
    }

private:
    struct Miss {
        QString brief, whole;
        const QString &text(bool wholeText) const { return wholeText ? whole : brief; }
    };
    Miss forbidden_, busy_, other_;
    QStringList silent_;
};

bool openAndTell(DeviceLink &link, const QString &portText, qint32 speed)
{
    const bool opened = link.openPort(portText, speed);
    link.reportPortProblem(opened ? QString() : portProblem(link.port(), portText));
    return opened;
}

// What a search's tries have met so far, for the words at its end.
struct SearchWalk {
    QStringList problems;  // one line per port that did not open
    SearchMisses misses;
    QList<std::pair<QString, QString>> notTried;

    // One try: the port opened at the speed and asked once, or the port
    // noted as one that did not open. The reply; none when nothing was sent.
    EnqReply tryPair(DeviceLink &link, const QString &portText, const QString &speedText)
    {
        port::Port &port = link.port();
        if (link.openPort(portText, speedFromText(speedText).value_or(0))) {
            // At a wrong speed a device may well answer garbage: one try
            // a speed, and the pause below, are enough.
            const EnqReply reply = link.Zapros(DeviceLink::Retry::Never);
            // Give a device that heard garbage at a wrong speed time to
            // settle before the next try. One that answered ACK or NAK
            // understood us: there is nothing to settle.
            if (!reply.ready() && !reply.busy())
                link.pause(pauseAfterTryMs);
            misses.opened(portText);
            return reply;
        }
        // Nothing was sent, so there is nothing to wait for.
        const QString line = portProblem(port, portText);
        if (!problems.contains(line))
            problems << line;
        misses.notOpened(portText, port.openFailure(), line);
        const bool tried = std::any_of(notTried.cbegin(), notTried.cend(),
                                       [&](const auto &miss) { return miss.first == portText; });
        if (port.openFailure() != port::OpenFailure::NoSuchPort && !tried)
            notTried.append({portText, describeOpenFailure(port.openFailure(), {})});
        return {};
    }
};

}  // namespace

ConnectOutcome connectDevice(DeviceLink &link, const QString &portText, const QString &speedText,
                             std::optional<qint32> speed, const AfterReadyFind &afterReadyFind)
{
    Display &display = link.display();
    port::Port &port = link.port();

    link.traceGroup(QStringLiteral("Подключение: %1, %2").arg(port::shownName(portText), port::shownName(speedText)));
    display.setPanel1({});
    link.closePort();
    port.setName(portText);
    if (!speed) {
        link.traceOutcome(QStringLiteral("скорость «%1» не число: порт не открыт").arg(speedText));
        return {};
    }
    const bool opened = openAndTell(link, portText, *speed);
    display.setPanel0(port::shownName(portText));
    display.setPanel1(texts::noLink);

    ConnectOutcome outcome;
    const EnqReply &reply = outcome.reply = link.Zapros();
    if (!opened)
        outcome.why = portNotOpened(portText, port.openFailure());
    else if (link.interrupted())
        outcome.why = QStringLiteral("%1: остановлено").arg(port::shownName(portText));
    else if (const QString why = noDeviceReply(reply, port::isRawSocketName(portText) ? 0 : *speed); !why.isEmpty())
        outcome.why = QStringLiteral("%1: %2").arg(port::shownName(portText), why);
    else if (reply.busy())
        outcome.why = QStringLiteral("%1: ФР занят").arg(port::shownName(portText));
    if (!outcome.why.isEmpty())
        display.setPanel2(outcome.why);
    // No device answers here: a model named in the caption is not this one.
    if (!reply.ready() && !reply.busy())
        display.setCaption({});
    if (reply.ready()) {
        display.setPanel1(texts::readyAtSpeed + speedText);
        if (afterReadyFind)
            outcome.then = afterReadyFind();
    }
    // The state query's own enquiry may have found the device busy.
    if ((outcome.then ? outcome.then->enq : reply).busy())
        display.setPanel1(texts::busyAtSpeed + speedText);
    return outcome;
}

std::optional<qint32> speedFromText(const QString &text)
{
    bool isNumber = false;
    const qint32 speed = text.toInt(&isNumber);
    if (!isNumber)
        return std::nullopt;
    return speed;
}

QStringList listedSpeeds()
{
    return {QStringLiteral("2400"),  QStringLiteral("4800"),  QStringLiteral("9600"),
            QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
            QStringLiteral("115200")};
}

void disconnectDevice(DeviceLink &link)
{
    const QString name = link.portName();
    link.traceGroup(QStringLiteral("Отключение: %1").arg(port::shownName(name)));
    link.closePort();
    link.reportPortProblem({});
    Display &display = link.display();
    display.setPanel1(texts::portClosed);
    if (!name.isEmpty())
        display.setPanel2(QStringLiteral("%1: порт свободен для других программ").arg(port::shownName(name)));
    display.setCaption({});
}

QStringList portsToSearch(const QStringList &listed, const QString &typed)
{
    QStringList ports = listed;
    if (port::isNetworkPortName(typed) && !ports.contains(typed))
        ports << typed;
    return ports;
}

QStringList speedsToTry(const QString &port, const QStringList &listed, const QString &typedSpeed)
{
    if (port::isRawSocketName(port))
        return {typedSpeed};
    return listed;
}

namespace {

SearchOutcome searchStopped(DeviceLink &link)
{
    link.closePort();
    link.display().setPanel1(texts::searchStopped);
    link.traceOutcome(texts::searchStopped);
    SearchOutcome stopped;
    stopped.stopped = true;
    stopped.status = texts::searchStopped;
    return stopped;
}

// How the search ended, shown and returned: ready (then the state query
// follows), busy, or nothing found on any pair.
SearchOutcome searchEnded(DeviceLink &link, const SearchWalk &walk, const QString &foundPort,
                          const QString &foundSpeed, EnqReply reply, const AfterReadyFind &afterReadyFind)
{
    Display &display = link.display();
    SearchOutcome outcome;
    outcome.reply = reply;
    outcome.status = texts::searchStarted;
    if (reply.ready()) {
        display.setPanel0(port::shownName(foundPort));
        outcome.status = texts::foundAtSpeed + foundSpeed;
        display.setPanel1(outcome.status);
        // Panel 2 keeps where it was found while the state query that
        // follows puts its own answer in panel 1.
        display.setPanel2(QStringLiteral("%1: %2").arg(port::shownName(foundPort), texts::foundAtSpeed + foundSpeed));
        link.traceGroup(QStringLiteral("Поиск: ФР готов на %1, %2").arg(port::shownName(foundPort), foundSpeed));
        // Whatever came after the ACK is no reply to the next enquiry.
        link.port().discardInput();
        // Its own enquiry may find the device busy after all.
        if (afterReadyFind)
            reply = afterReadyFind().enq;
    }
    if (reply.busy()) {
        // After a busy find the port stays closed.
        display.setPanel0(port::shownName(foundPort));
        outcome.status = texts::busyAtSpeed + foundSpeed;
        display.setPanel1(outcome.status);
        display.setPanel2(QStringLiteral("%1: ФР занят").arg(port::shownName(foundPort)));
    }
    if (foundPort.isEmpty()) {
        link.reportPortProblem(walk.problems.join(QLatin1Char('\n')));
        display.setPanel2(walk.misses.summary());
        display.setCaption({});
        link.traceOutcome(QStringLiteral("Поиск: ФР не найден"));
        outcome.onlySilence = walk.misses.onlySilence();
        outcome.reason = walk.misses.summary(true);
    }
    outcome.port = foundPort;
    outcome.speed = foundSpeed;
    outcome.notTried = walk.notTried;
    return outcome;
}

}  // namespace

SearchOutcome searchDevice(DeviceLink &link, const QStringList &ports, const QStringList &speeds,
                           const AfterReadyFind &afterReadyFind, const QString &typedSpeed)
{
    Display &display = link.display();
    link.closePort();
    display.setPanel1(texts::searchStarted);
    link.reportPortProblem({});

    int total = 0;
    for (const QString &portText : ports)
        total += int(speedsToTry(portText, speeds, typedSpeed).size());
    int tried = 0;
    SearchWalk walk;
    EnqReply reply;  // to the last try's enquiry
    for (const QString &portText : ports) {
        for (const QString &speedText : speedsToTry(portText, speeds, typedSpeed)) {
            if (link.stopRequested())
                return searchStopped(link);
            display.showTrying(portText, speedText);
            display.showProgress(tried, total);
            link.traceGroup(QStringLiteral("Поиск: %1, %2").arg(port::shownName(portText), port::shownName(speedText)));

            reply = walk.tryPair(link, portText, speedText);
            ++tried;
            // A ready device keeps its port open, at the speed it answered
            // at, for the state query; every other try closes it.
            if (!reply.ready())
                link.closePort();
            if (reply.ready() || reply.busy()) {
                display.showProgress(tried, total);
                return searchEnded(link, walk, portText, speedText, reply, afterReadyFind);
            }
        }
    }
    display.showProgress(tried, total);
    return searchEnded(link, walk, {}, {}, reply, afterReadyFind);
}

}  // namespace devlink
