/*
 * Polls a set of registrars in parallel rounds and passes each round's results to the metrics
 * until a signal asks for a stop. A poll opens the port, asks for the state, closes the port and
 * boils the reading down to one outcome. The round's jobs run on links of their own, while a
 * separate link that is never opened carries the stop to the loop and to the jobs' runner.
 */
#include "cli/watch.h"

#include "cli/exit_status.h"
#include "cli/stop_on_signal.h"
#include "cli/watch_metrics.h"
#include "frontend/command_line.h"
#include "link/connection.h"
#include "link/parallel_links.h"
#include "link/silent_display.h"
#include "port/any_port.h"
#include "port/system_names.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

#include <stdexcept>
#include <vector>

namespace cli {

namespace {

const QString program = QStringLiteral("tarvelinctl");

}  // namespace

PollResult pollRegistrar(devlink::DeviceLink &link, const Connection &registrar)
{
    // The time runs until the port is closed, so a poll that found nothing is measured too.
    QElapsedTimer took;
    took.start();
    PollResult result;
    link.setPassword(registrar.password);
    // Kept outside the callback so the answer outlives connectDevice, whose own result is not used
    // here. If the callback runs more than once, the last reading stands.
    status::StateReading reading;
    devlink::connectDevice(link, registrar.port, registrar.speed, devlink::speedFromText(registrar.speed),
                               [&] {
                                   reading = status::Zapros_sostoyanie(link);
                                   return reading;
                               });
    // Never held between polls.
    link.closePort();
    result.seconds = double(took.nsecsElapsed()) / 1e9;
    // A held port is settled before the answer is looked at, and returns with no code, state or
    // clock offset.
    const port::OpenFailure failure = link.port().openFailure();
    if (failure == port::OpenFailure::Busy || failure == port::OpenFailure::BusyAtFarEnd) {
        result.outcome = PollResult::Outcome::InUse;
        return result;
    }
    // Taken before the outcome is decided: a sound answer whose reading still failed reports its
    // code along with NoAnswer or PortError.
    if (const std::optional<QString> code = reading.answer.sound() ? reading.answer.code() : std::nullopt)
        result.code = *code;
    if (reading.state && reading.failure == devlink::CommandFailure::None) {
        result.outcome = PollResult::Outcome::Answered;
        result.state = reading.state;
        // Positive when the device is ahead: 12:03:00 there against 12:00:10 here gives 170.
        if (const std::optional<QDateTime> clock = status::deviceClock(*reading.state))
            result.clockOffsetSeconds = QDateTime::currentDateTime().secsTo(*clock);
        return result;
    }
    // The port did not open, or went away: a fault of the port, not of the device.
    result.outcome = failure != port::OpenFailure::None ? PollResult::Outcome::PortError
                                                        : PollResult::Outcome::NoAnswer;
    return result;
}

int runWatch(const Invocation &invocation, const QList<Connection> &registrars)
{
    const QString listen = invocation.listen;
    // Listening comes before the signals and the first poll, so a failure here returns with no
    // port touched.
    std::unique_ptr<WatchMetrics> metrics;
    try {
        metrics = std::make_unique<WatchMetrics>(listen);
    } catch (const std::exception &e) {
        frontend::writeError(QStringLiteral("%1: не удалось принимать соединения на %2: %3\n")
                                 .arg(program, listen, QString::fromLocal8Bit(e.what())));
        return int(ExitStatus::PortNotOpened);
    }
    // Where Prometheus finds it, for the log and for a port the system chose.
    frontend::writeError(QStringLiteral("%1: метрики на %2 (порт %3), опрос %4 ФР каждые %5 с\n")
                             .arg(program, listen)
                             .arg(metrics->listeningPort())
                             .arg(registrars.size())
                             .arg(invocation.interval));

    // Never opened: its link only carries the signals' stop.
    port::AnyPort signalPort;
    devlink::SilentDisplay silent;
    devlink::DeviceLink signalLink(signalPort, silent);
    stopOnSignals(signalLink);
    const auto stopAsked = [&signalLink] { return signalLink.stopRequested(); };

    // One slot per registrar, sized once. Each job writes only its own index, so the slots need no
    // lock.
    std::vector<PollResult> results(std::size_t(registrars.size()));
    while (!stopAsked()) {
        // Started before the polls, so their time counts towards the interval: with 60 s and a
        // round of 12 s the wait is 48 s, and a round longer than the interval is followed by the
        // next at once. The wait goes in 50 ms steps to notice a stop soon.
        QElapsedTimer round;
        round.start();
        devlink::ParallelLinks links;
        links.count = int(registrars.size());
        links.makePort = [] { return std::make_unique<port::AnyPort>(); };
        links.work = [&](int i, devlink::DeviceLink &link) { results[std::size_t(i)] = pollRegistrar(link, registrars[i]); };
        links.stopAsked = stopAsked;
        // Leaving here skips the recording, so a round cut short never reaches the metrics.
        if (devlink::runOnEachLink(links))
            break;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (qsizetype i = 0; i < registrars.size(); ++i) {
            const Connection &r = registrars[i];
            metrics->record(r.name.isEmpty() ? port::shownName(r.port) : r.name, r.port, results[std::size_t(i)],
                            now);
        }
        // The next round an interval after this one began.
        while (!stopAsked() && round.elapsed() < qint64(invocation.interval) * 1000)
            QThread::msleep(50);
    }
    // Must come before signalLink goes out of scope: the handler and the watcher thread hold its
    // address until this call has ended.
    stopNoLonger();
    return 0;
}

}  // namespace cli
