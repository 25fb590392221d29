/*
 * Measures what polling ten simulated registrars at once costs, in elapsed and in processor time.
 * Each round hands every registrar a link on a new serial port, waits for the polls and collects
 * their results. Nothing is printed as a figure unless every poll was answered.
 */
#include "bench/watch_figures.h"

#include "bench/figures.h"
#include "cli/watch.h"
#include "link/parallel_links.h"
#include "port/serial_port.h"

#include <QDir>

#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace bench {

namespace {

// User plus system time of the whole process, all its threads included, so the polling threads are
// counted wherever they run. Only the difference between two calls is of use.
double processorMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
           usage.ru_stime.tv_usec / 1e3;
}

}  // namespace

bool watchFigures()
{
    // Ten registrars at 115200 on pseudo-terminals, polled as the watcher
    // polls them: all at once, each on a thread and a port of its own.
    constexpr int registrars = 10;
    constexpr int rounds = 20;
    QTemporaryDir dir;
    std::vector<std::unique_ptr<sim::Simulator>> devices;
    QList<cli::Connection> connections;
    for (int i = 0; i < registrars; ++i) {
        const std::string name = "COM" + std::to_string(i + 1);
        devices.push_back(std::make_unique<sim::Simulator>(115200));
        // With wire time on, a poll lasts about as long as its bytes need on a real line, instead
        // of being answered at once.
        devices.back()->setWireTime(true);
        if (!startDevice(*devices.back(), dir, name.c_str()))
            return false;
        connections << cli::Connection{{}, QString::fromStdString(name), QStringLiteral("115200"),
                                       QStringLiteral("30"), {}};
    }
    // The ports are found through this variable, so it points at the local directory during the
    // rounds and is put back before the outcome is checked, which covers the failing return too.
    const QByteArray oldPorts = qgetenv("TARVELIN_PORTS");
    qputenv("TARVELIN_PORTS", dir.path().toLocal8Bit());
    std::vector<double> roundMs, onePollMs;
    // Sized beforehand so that each link's work writes only its own slot: no lock is needed as
    // long as the vector is not resized during a round.
    std::vector<cli::PollResult> results(registrars);
    int answered = 0;
    const double cpuBefore = processorMs();
    for (int round = 0; round < rounds; ++round) {
        devlink::ParallelLinks links;
        links.count = registrars;
        links.makePort = [] { return std::make_unique<port::SerialPort>(); };
        links.work = [&](int i, devlink::DeviceLink &link) {
            results[std::size_t(i)] = cli::pollRegistrar(link, connections[i]);
        };
        QElapsedTimer t;
        t.start();
        devlink::runOnEachLink(links);
        roundMs.push_back(msSince(t));
        for (const cli::PollResult &r : results) {
            onePollMs.push_back(r.seconds * 1e3);
            answered += r.outcome == cli::PollResult::Outcome::Answered;
        }
    }
    // Divides by 20 × 10 = 200 polls; making the links and ports for each round is part of the
    // cost.
    const double cpuPerPoll = (processorMs() - cpuBefore) / (rounds * registrars);
    qputenv("TARVELIN_PORTS", oldPorts);
    if (answered != rounds * registrars) {
        std::fprintf(stderr, "watch polls answered: %d of %d\n", answered, rounds * registrars);
        return false;
    }
    const double oneMedian = percentile(onePollMs, 50);
    figure("watch: one poll of one registrar (median, 10 at once)", oneMedian, "itself", oneMedian);
    figure("watch: a round of 10 registrars (median)", percentile(roundMs, 50), "one poll", oneMedian,
           Goal{"<= 2 x", 2.0});
    std::printf("  %-58s %9.2f ms\n", "watch: processor time per registrar per poll", cpuPerPoll);
    return true;
}

}  // namespace bench
