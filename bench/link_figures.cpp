// The figures of the link: the search, the port list, the state query, the
// print run and the network.

#include "bench/figures.h"
#include "bench/link_figures.h"
#include "bench/turn_arounds.h"

#include "link/connection.h"
#include "port/network_port.h"
#include "port/system_ports.h"
#include "print/default_sample.h"
#include "print/print_run.h"
#include "status/queries.h"
#include "status/registrar_search.h"
#include "tests/support/ser2net_process.h"
#include "trace_reading/trace_file.h"
#include "trace_reading/trace_frames.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdio>
#include <map>
#include <string>

namespace bench {

namespace {

// The median of 1,000 state queries on an open port, after a warm-up; NaN
// when one of them failed.
double stateQueryMedian(port::Port &port, const QString &name, QuietDisplay &display)
{
    devlink::DeviceLink link(port, display);
    if (!link.openPort(name, 115200))
        return std::nan("");
    for (int i = 0; i < 50; ++i)
        status::Zapros_sostoyanie(link);
    std::vector<double> runs;
    for (int i = 0; i < 1000; ++i) {
        display.panel1.clear();
        QElapsedTimer t;
        t.start();
        status::Zapros_sostoyanie(link);
        runs.push_back(msSince(t));
        if (display.panel1 != QStringLiteral("00-Ошибок нет"))
            return std::nan("");
    }
    link.closePort();
    return percentile(runs, 0.5);
}

}  // namespace

bool searchFigures(Rig &rig)
{
    QTemporaryDir &dir = rig.dir;
    QuietDisplay &display = rig.display;
    devlink::DeviceLink &link = rig.link;
    // The search, nothing attached.
    {
        std::vector<double> runs;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            devlink::searchDevice(link, ports, speeds, {});
            runs.push_back(msSince(t));
        }
        figure("search, no port present (median of 5)", percentile(runs, 0.5),
               "63 tries x 300 ms pause", 63 * 300.0);
    }

    // The search, device on COM3 at 9600 behind absent COM1 and COM2. The
    // described walk pauses 300 ms after each of the 17 tries and waits one
    // read time-out at 2400 and 4800 on COM3.
    {
        sim::Simulator device(9600);
        if (!startDevice(device, dir, "COM3"))
            return false;
        QElapsedTimer t;
        t.start();
        devlink::searchDevice(link, ports, speeds, {});
        const double ms = msSince(t);
        if (display.panel1 != devlink::texts::foundAtSpeed + QStringLiteral("9600")) {
            std::fprintf(stderr, "search did not find COM3: %s\n", qPrintable(display.panel1));
            return false;
        }
        figure("search finding COM3 at 9600 (17th try)", ms, "17 x 300 ms + 2 x 200 ms", 17 * 300.0 + 2 * 200.0,
               Goal{"<= 1.05 s", 1050.0 / (17 * 300.0 + 2 * 200.0)});
        link.closePort();
        QFile::remove(dir.filePath("COM3"));
    }

    // The search, device on a USB adapter's ttyUSB0 at 9600, listed after
    // the nine absent COM ports: 63 tries that cost nothing, then three real
    // ones (2400, 4800: a pause and a read time-out each; 9600: a pause).
    {
        sim::Simulator device(9600);
        if (!startDevice(device, dir, "ttyUSB0"))
            return false;
        QElapsedTimer t;
        t.start();
        const QStringList listed = port::portNames(port::portChoices());
        devlink::searchDevice(link, listed, speeds, {});
        const double ms = msSince(t);
        if (display.panel1 != devlink::texts::foundAtSpeed + QStringLiteral("9600")) {
            std::fprintf(stderr, "search did not find ttyUSB0: %s\n", qPrintable(display.panel1));
            return false;
        }
        figure("search finding ttyUSB0 at 9600 (66th try)", ms, "3 x 300 ms + 2 x 200 ms", 3 * 300.0 + 2 * 200.0);
        link.closePort();
        QFile::remove(dir.filePath("ttyUSB0"));
    }
    return true;
}

bool searchAllFigures(Rig &rig)
{
    // Eight registrars, one at each of eight speeds, on COM1 … COM8: the
    // search for all against the slowest of the eight searches for one.
    QStringList eightSpeeds = speeds;
    eightSpeeds.prepend(QStringLiteral("1200"));
    std::vector<std::unique_ptr<sim::Simulator>> devices;
    QStringList benchPorts;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "COM" + std::to_string(i + 1);
        devices.push_back(std::make_unique<sim::Simulator>(eightSpeeds[i].toInt()));
        if (!startDevice(*devices.back(), rig.dir, name.c_str()))
            return false;
        benchPorts << QString::fromStdString(name);
    }
    double slowest = 0, sum = 0;
    for (const QString &name : benchPorts) {
        QElapsedTimer t;
        t.start();
        const devlink::SearchOutcome one = devlink::searchDevice(rig.link, {name}, eightSpeeds, {});
        const double ms = msSince(t);
        rig.link.closePort();
        if (one.port != name) {
            std::fprintf(stderr, "search did not find %s\n", qPrintable(name));
            return false;
        }
        slowest = std::max(slowest, ms);
        sum += ms;
    }
    status::RegistrarSearch search;
    search.ports = benchPorts;
    search.speeds = eightSpeeds;
    search.password = QStringLiteral("30");
    search.makePort = [] { return std::make_unique<port::SerialPort>(); };
    QElapsedTimer t;
    t.start();
    const status::AllRegistrars all = status::findAllRegistrars(search);
    const double ms = msSince(t);
    const auto ready = std::count_if(all.found.cbegin(), all.found.cend(), [](const status::FoundRegistrar &r) {
        return r.state == status::FoundRegistrar::State::Ready && r.device;
    });
    if (ready != 8) {
        std::fprintf(stderr, "search for all found %d of 8 ready with their state\n", int(ready));
        return false;
    }
    figure("search for all, 8 registrars at 8 speeds", ms, "the slowest single search", slowest,
           Goal{"<= 1.25 x", 1.25});
    figure("  the same searched one after another (sum)", sum, "the slowest single search", slowest);
    for (int i = 0; i < 8; ++i)
        QFile::remove(rig.dir.filePath(benchPorts[i]));
    return true;
}

bool portListFigures()
{
    // Opening the port box lists this machine's real ports first (Qt's
    // enumeration, not the test directory).
    {
        std::vector<double> runs;
        int listed = 0;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer t;
            t.start();
            listed = int(port::portChoices(port::enumeratedPorts(), false, false).size());
            runs.push_back(msSince(t));
        }
        char what[80];
        std::snprintf(what, sizeof what, "port list, this machine (%d items, median of 20)", listed);
        figure(what, percentile(runs, 0.5), "100 ms, felt as instant", 100.0);
    }
    return true;
}

bool stateQueryFigures(Rig &rig)
{
    QTemporaryDir &dir = rig.dir;
    QuietDisplay &display = rig.display;
    devlink::DeviceLink &link = rig.link;
    // One state query against an instant device: what the program itself
    // costs per exchange, with the exchange trace recording and without.
    {
        sim::Simulator device(115200);
        if (!startDevice(device, dir, "COM1"))
            return false;
        link.openPort("COM1", 115200);
        trace::Trace trace;
        link.setTrace(&trace);
        status::Zapros_sostoyanie(link);
        const double wire = bytesOnLine(trace) * 10.0 * 1000.0 / 115200.0;
        for (int i = 0; i < 50; ++i)  // warm up both ends before measuring
            status::Zapros_sostoyanie(link);
        enum class Mode { Off, Trace, TraceToFile };
        for (const Mode mode : {Mode::Off, Mode::Trace, Mode::TraceToFile}) {
            trace_reading::TraceFile file;
            if (mode == Mode::TraceToFile) {
                QString error;
                if (!file.open(dir.filePath("trace.txt"), &error)) {
                    std::fprintf(stderr, "%s\n", qPrintable(error));
                    return false;
                }
                trace.setSink(&file);
            }
            link.setTrace(mode == Mode::Off ? nullptr : &trace);
            std::vector<double> runs;
            for (int i = 0; i < 1000; ++i) {
                trace.clear();
                QElapsedTimer t;
                t.start();
                status::Zapros_sostoyanie(link);
                trace.endStep();  // as the device thread does after each operation
                runs.push_back(msSince(t));
            }
            trace.setSink(nullptr);
            if (display.panel1 != QStringLiteral("00-Ошибок нет")) {
                std::fprintf(stderr, "state query failed: %s\n", qPrintable(display.panel1));
                return false;
            }
            std::printf("%s\n", mode == Mode::Off     ? "  trace off:"
                                : mode == Mode::Trace ? "  trace recording:"
                                                      : "  trace recording, appended to a file:");
            figure("  state query, median of 1,000", percentile(runs, 0.5), "its bytes' wire time at 115200", wire);
            figure("  state query, p95 of 1,000", percentile(runs, 0.95), "its bytes' wire time at 115200", wire);
        }

        // A full trace read as frames, as the log window's frame view does.
        link.setTrace(&trace);
        trace.clear();
        while (trace.since(0).size() < trace::Trace::defaultCapacity)
            status::Zapros_sostoyanie(link);
        const QVector<trace::TraceEvent> events = trace.since(0);
        std::vector<double> runs;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            const QVector<trace_reading::FrameStep> steps = trace_reading::frameSteps(events);
            runs.push_back(msSince(t));
            if (steps.isEmpty() || steps.last().failed()) {
                std::fprintf(stderr, "the frames of the state queries are wrong\n");
                return false;
            }
        }
        figure("50,000 events read as frames (median of 5)", percentile(runs, 0.5),
               "the log window's refresh, 100 ms", 100.0);
        link.setTrace(nullptr);
        link.closePort();
    }
    return true;
}

bool printFigures(Rig &rig)
{
    QTemporaryDir &dir = rig.dir;
    QuietDisplay &display = rig.display;
    devlink::DeviceLink &link = rig.link;
    // The default sample, the device taking each byte's wire time; the
    // device keeps the host's turn-arounds meanwhile.
    {
        QStringList lines = print::defaultSample().split(QLatin1Char('\n'));
        lines.removeLast();
        std::map<std::string, TurnAroundKind> turnArounds;
        struct Run {
            int speed;
            int times;
            Goal goal;
        };
        for (const Run run : {Run{9600, 3, Goal{"<= 1.10 x wire", 1.10}}, Run{115200, 9, Goal{"<= 1.50 x wire", 1.50}}}) {
            sim::Simulator device(run.speed);
            device.setWireTime(true);
            if (!startDevice(device, dir, "COM1"))
                return false;
            link.openPort("COM1", run.speed);
            std::vector<double> runs;
            int bytes = 0;
            for (int i = 0; i < run.times; ++i) {
                trace::Trace trace;
                link.setTrace(&trace);
                device.keepTurnArounds(true);
                QElapsedTimer t;
                t.start();
                print::printRun(link, lines);
                runs.push_back(msSince(t));
                link.setTrace(nullptr);
                sortTurnArounds(device.turnArounds(), turnArounds);
                device.keepTurnArounds(false);
                bytes = bytesOnLine(trace);
                if (display.panel1 != QStringLiteral("00-Ошибок нет")) {
                    std::fprintf(stderr, "print failed: %s\n", qPrintable(display.panel1));
                    return false;
                }
            }
            link.closePort();
            char what[80];
            std::snprintf(what, sizeof what, "print default sample at %d (%d bytes, median of %d)", run.speed,
                          bytes, run.times);
            figure(what, percentile(runs, 0.5), "the bytes' wire time", bytes * 10.0 * 1000.0 / run.speed,
                   run.goal);
        }
        std::printf("host turn-around in those runs, last byte in -> reply byte out, at the device's end:\n");
        for (const auto &[key, kind] : turnArounds) {
            char what[80];
            std::snprintf(what, sizeof what, "  %s, median of %zu", kind.name, kind.ms.size());
            figure(what, percentile(kind.ms, 0.5), "goal", 0.1, Goal{"<= 0.1 ms", 1.0});
            std::snprintf(what, sizeof what, "  %s, p95", kind.name);
            figure(what, percentile(kind.ms, 0.95), "goal", 1.0, Goal{"<= 1 ms", 1.0});
        }
        // What this machine's kernel alone costs for one such turn-around;
        // the host's own share is what a kind takes above it.
        std::vector<double> floor = bareEchoRoundTrips(1000);
        if (!floor.empty()) {
            figure("  floor: bare echo over a pty, median of 1,000", percentile(floor, 0.5), "goal", 0.1);
            figure("  floor: bare echo over a pty, p95", percentile(floor, 0.95), "goal", 1.0);
        }
    }
    return true;
}

bool networkFigures(Rig &rig)
{
    QTemporaryDir &dir = rig.dir;
    QuietDisplay &display = rig.display;
    // One state query through ser2net on the loopback against the same over
    // the pseudo-terminal: what the network costs. ser2net as the README
    // sets it up (chardelay off), then with its default chardelay, which
    // holds each byte from the device a while before it sends it on.
    {
        sim::Simulator device(115200);
        if (!startDevice(device, dir, "COM1"))
            return false;
        port::SerialPort direct;
        const double overPty = stateQueryMedian(direct, QStringLiteral("COM1"), display);
        std::printf("network (ser2net on 127.0.0.1, RFC 2217, device at 115200):\n");
        figure("  state query over the pty, median of 1,000", overPty, "its bytes' wire time at 115200",
               4.17);
        if (Ser2netProcess::executable().isEmpty()) {
            std::printf("  through ser2net: not measured, ser2net is not installed\n");
        } else {
            for (const bool charDelay : {false, true}) {
                Ser2netProcess server;
                Ser2netProcess::Setup setup;
                setup.device = QString::fromStdString(device.slavePath());
                setup.charDelay = charDelay;
                QString error;
                if (!server.start(setup, &error)) {
                    std::fprintf(stderr, "ser2net: %s\n", qPrintable(error));
                    return false;
                }
                port::NetworkPort network;
                const double overNetwork = stateQueryMedian(network, server.portName(), display);
                if (std::isnan(overNetwork) || std::isnan(overPty)) {
                    std::fprintf(stderr, "state query failed: %s\n", qPrintable(display.panel1));
                    return false;
                }
                figure(charDelay ? "  through ser2net, chardelay on (its default)" : "  through ser2net, median of 1,000",
                       overNetwork, "the same over the pty + 2 ms", overPty + 2.0);
                // The goal holds where ser2net is set up as the README says: a
                // frame's bytes held back by Nagle's algorithm until the far
                // end's delayed acknowledgement cost some 44 ms a query.
                if (charDelay)
                    figure("  network overhead, chardelay on", overNetwork - overPty, "budget", 2.0);
                else
                    figure("  network overhead (difference)", overNetwork - overPty, "budget", 2.0,
                           Goal{"<= 2 ms", 1.0});
            }
        }
    }
    return true;
}

}  // namespace bench
