// Prints the program's figures against the simulated device on a
// pseudo-terminal, each beside its reference. Not a test: nothing here
// passes or fails.
//
//   search with no port present            against 63 tries x 300 ms
//   search finding COM3 at 9600            against the walk that pauses 300 ms after every try
//   search finding ttyUSB0 at 9600         against the cost of its three real tries
//   the port list made afresh              against 100 ms, felt as instant
//   one state query, instant device        median and p95 over 1,000: trace off, on, and on
//                                           with the log appended to a file
//   the trace read as frames               50,000 events, against the log window's refresh
//   printing the default sample            against the wire time of the bytes exchanged
//   the host's turn-arounds in those runs  median and p95 of each kind, as the device saw them,
//                                           beside the floor: a bare echo over a pseudo-terminal
//   one state query through ser2net        against the same over the pseudo-terminal (goal: +2 ms at most)
//   window start to shown (offscreen)      with an empty working folder and with 3,000 files in it
//   a 50 MB sample file refused            against reading it whole
//   a 1,000,000-character word in the memo against 100 ms, felt as instant
//
// A figure with a goal says whether it met it.

#include "app/displayed_lines.h"
#include "app/tform1.h"
#include "link/connection.h"
#include "port/network_port.h"
#include "port/serial_port.h"
#include "port/system_ports.h"
#include "print/default_sample.h"
#include "print/print_run.h"
#include "print/sample_file.h"
#include "sim/simulator.h"
#include "status/queries.h"
#include "tests/support/ser2net_process.h"
#include "trace_reading/trace_file.h"
#include "trace_reading/trace_frames.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#endif

namespace {

struct QuietDisplay final : devlink::Display {
    QString panel1;
    void setPanel0(const QString &) override {}
    void setPanel1(const QString &text) override { panel1 = text; }
    void setPanel2(const QString &) override {}
    void setPortProblem(const QString &) override {}
    void showPorts(const QList<devlink::PortChoice> &) override {}
    void showTrying(const QString &, const QString &) override {}
    void showProgress(int, int) override {}
    void clearMemo1() override {}
    void setMemo1(const QStringList &) override {}
    void setCaption(const QString &) override {}
    void setLastCode(const QString &) override {}
    QString passwordText() const override { return QStringLiteral("30"); }
};

const QStringList ports = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"};
const QStringList speeds = {"2400", "4800", "9600", "19200", "38400", "57600", "115200"};

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// What a figure must reach, with its words: "<= 1.10 x wire".
struct Goal {
    const char *text;
    double limit;  // the ratio to the reference the figure may reach
};

void figure(const char *what, double ms, const char *reference, double referenceMs,
            std::optional<Goal> goal = std::nullopt)
{
    const double ratio = ms / referenceMs;
    std::printf("%-56s %10.2f ms   reference %-34s %10.2f ms   ratio %.3g", what, ms, reference, referenceMs,
                ratio);
    if (goal)
        std::printf("   goal %s: %s", goal->text, ratio <= goal->limit ? "met" : "NOT MET");
    std::printf("\n");
}

// The machine's load average over the last minute, as the kernel tells it.
double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nan("");
    return file.readLine().split(' ').value(0).toDouble();
}

// The bench's scheduling priority: on a machine shared with builds, figures
// taken at a raised priority (nice -20) show the program's own share.
int niceness()
{
#ifdef Q_OS_UNIX
    return ::getpriority(PRIO_PROCESS, 0);
#else
    return 0;
#endif
}

// The host's turn-arounds of one kind, as the device saw them, in ms.
struct TurnAroundKind {
    const char *name;
    std::vector<double> ms;
};

// The floor under every turn-around the device sees: a byte written to a
// bare pseudo-terminal, a thread at the other end that only sends it back,
// and the reply read, timed as the simulator times the host (from its write
// to the reply read), each after a pause. Two thread wake-ups through the kernel and nothing
// else; empty where no pseudo-terminal could be made.
std::vector<double> bareEchoRoundTrips(int count)
{
    std::vector<double> ms;
#ifdef Q_OS_UNIX
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        return ms;
    const int slave = (::grantpt(master) == 0 && ::unlockpt(master) == 0)
                          ? ::open(::ptsname(master), O_RDWR | O_NOCTTY)
                          : -1;
    if (slave < 0) {
        ::close(master);
        return ms;
    }
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    constexpr int warmUp = 20;
    std::thread echo([slave] {
        for (;;) {
            pollfd p{slave, POLLIN, 0};
            char c = 0;
            if (::poll(&p, 1, 1000) <= 0 || ::read(slave, &c, 1) != 1 || ::write(slave, &c, 1) != 1)
                return;  // the bench is done with it, or it broke: a second's silence ends it
        }
    });
    for (int i = 0; i < warmUp + count; ++i) {
        // As in an exchange, the echoing end has waited a while (a frame's
        // wire time) for the byte: its thread sleeps, not spins.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const char c = 0x05;
        if (::write(master, &c, 1) != 1)
            break;
        const auto written = std::chrono::steady_clock::now();
        pollfd p{master, POLLIN, 0};
        char reply = 0;
        if (::poll(&p, 1, 1000) <= 0 || ::read(master, &reply, 1) != 1)
            break;
        if (i >= warmUp)
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - written).count());
    }
    echo.join();
    ::close(slave);
    ::close(master);
#else
    Q_UNUSED(count);
#endif
    return ms;
}

// Sorts what the device kept into the kinds of the exchange.
void sortTurnArounds(const std::vector<sim::Simulator::TurnAround> &kept,
                     std::map<std::string, TurnAroundKind> &kinds)
{
    constexpr std::uint8_t ENQ = 0x05, ACK = 0x06, EOT = 0x04, STX = 0x02;
    for (const auto &t : kept) {
        const char *name = nullptr;
        if (t.after == ACK && t.reply == EOT)
            name = "device's ACK -> host's EOT";
        else if (t.after == ENQ && t.reply == ACK)
            name = "device's ENQ -> host's ACK";
        else if (t.reply == ACK)
            name = "answer's checksum -> host's ACK";
        else if (t.after == ACK && t.reply == STX)
            name = "device's ACK -> host's frame";
        else if (t.after == EOT && t.reply == ENQ)
            name = "device's EOT -> host's next ENQ";
        if (!name)
            continue;
        TurnAroundKind &kind = kinds[name];
        kind.name = name;
        kind.ms.push_back(double(t.time.count()) / 1e6);
    }
}

// Bytes that crossed the line in either direction, from the trace.
int bytesOnLine(const devlink::Trace &trace)
{
    int n = 0;
    for (const devlink::TraceEvent &e : trace.since(0))
        n += e.kind == devlink::TraceEvent::Kind::Sent || e.kind == devlink::TraceEvent::Kind::Received;
    return n;
}

// The median of 1,000 state queries on an open port, after a warm-up; NaN
// when one of them failed.
double stateQueryMedian(devlink::Port &port, const QString &name, QuietDisplay &display)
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

bool startDevice(sim::Simulator &device, const QTemporaryDir &dir, const char *name)
{
    std::string error;
    if (device.start(&error) && device.linkInto(dir.path().toStdString(), name, &error))
        return true;
    std::fprintf(stderr, "simulator: %s\n", error.c_str());
    return false;
}

}  // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("TARVELIN_PORTS", dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());

    devlink::SerialPort port;
    QuietDisplay display;
    devlink::DeviceLink link(port, display);

    std::printf("Tarvelin figures (Qt %s, %d cores, nice %d, load average %.2f at the start)\n\n",
                qVersion(), QThread::idealThreadCount(), niceness(), loadAverage());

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
            return 1;
        QElapsedTimer t;
        t.start();
        devlink::searchDevice(link, ports, speeds, {});
        const double ms = msSince(t);
        if (display.panel1 != devlink::texts::foundAtSpeed + QStringLiteral("9600")) {
            std::fprintf(stderr, "search did not find COM3: %s\n", qPrintable(display.panel1));
            return 1;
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
            return 1;
        QElapsedTimer t;
        t.start();
        const QStringList listed = devlink::portNames(devlink::portChoices());
        devlink::searchDevice(link, listed, speeds, {});
        const double ms = msSince(t);
        if (display.panel1 != devlink::texts::foundAtSpeed + QStringLiteral("9600")) {
            std::fprintf(stderr, "search did not find ttyUSB0: %s\n", qPrintable(display.panel1));
            return 1;
        }
        figure("search finding ttyUSB0 at 9600 (66th try)", ms, "3 x 300 ms + 2 x 200 ms", 3 * 300.0 + 2 * 200.0);
        link.closePort();
        QFile::remove(dir.filePath("ttyUSB0"));
    }

    // Opening the port box lists this machine's real ports first (Qt's
    // enumeration, not the test directory).
    {
        std::vector<double> runs;
        int listed = 0;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer t;
            t.start();
            listed = int(devlink::portChoices(devlink::enumeratedPorts(), false, false).size());
            runs.push_back(msSince(t));
        }
        char what[80];
        std::snprintf(what, sizeof what, "port list, this machine (%d items, median of 20)", listed);
        figure(what, percentile(runs, 0.5), "100 ms, felt as instant", 100.0);
    }

    // One state query against an instant device: what the program itself
    // costs per exchange, with the exchange trace recording and without.
    {
        sim::Simulator device(115200);
        if (!startDevice(device, dir, "COM1"))
            return 1;
        link.openPort("COM1", 115200);
        devlink::Trace trace;
        link.setTrace(&trace);
        status::Zapros_sostoyanie(link);
        const double wire = bytesOnLine(trace) * 10.0 * 1000.0 / 115200.0;
        for (int i = 0; i < 50; ++i)  // warm up both ends before measuring
            status::Zapros_sostoyanie(link);
        enum class Mode { Off, Trace, TraceToFile };
        for (const Mode mode : {Mode::Off, Mode::Trace, Mode::TraceToFile}) {
            devlink::TraceFile file;
            if (mode == Mode::TraceToFile) {
                QString error;
                if (!file.open(dir.filePath("trace.txt"), &error)) {
                    std::fprintf(stderr, "%s\n", qPrintable(error));
                    return 1;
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
                return 1;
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
        while (trace.since(0).size() < devlink::Trace::defaultCapacity)
            status::Zapros_sostoyanie(link);
        const QVector<devlink::TraceEvent> events = trace.since(0);
        std::vector<double> runs;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            const QVector<devlink::FrameStep> steps = devlink::frameSteps(events);
            runs.push_back(msSince(t));
            if (steps.isEmpty() || steps.last().failed()) {
                std::fprintf(stderr, "the frames of the state queries are wrong\n");
                return 1;
            }
        }
        figure("50,000 events read as frames (median of 5)", percentile(runs, 0.5),
               "the log window's refresh, 100 ms", 100.0);
        link.setTrace(nullptr);
        link.closePort();
    }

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
                return 1;
            link.openPort("COM1", run.speed);
            std::vector<double> runs;
            int bytes = 0;
            for (int i = 0; i < run.times; ++i) {
                devlink::Trace trace;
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
                    return 1;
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

    // One state query through ser2net on the loopback against the same over
    // the pseudo-terminal: what the network costs. ser2net as the README
    // sets it up (chardelay off), then with its default chardelay, which
    // holds each byte from the device a while before it sends it on.
    {
        sim::Simulator device(115200);
        if (!startDevice(device, dir, "COM1"))
            return 1;
        devlink::SerialPort direct;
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
                    return 1;
                }
                devlink::NetworkPort network;
                const double overNetwork = stateQueryMedian(network, server.portName(), display);
                if (std::isnan(overNetwork) || std::isnan(overPty)) {
                    std::fprintf(stderr, "state query failed: %s\n", qPrintable(display.panel1));
                    return 1;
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

    // The window, from construction to shown: with an empty working folder,
    // and with 3,000 files in it, which nothing at start may read.
    {
        const auto startUp = [](std::vector<double> &runs) {
            for (int i = 0; i < 10; ++i) {
                QElapsedTimer t;
                t.start();
                TForm1 form;
                form.show();
                if (!QTest::qWaitForWindowExposed(&form))
                    return false;
                runs.push_back(msSince(t));
            }
            return true;
        };
        const QString before = QDir::currentPath();
        QTemporaryDir empty, full;
        for (int i = 0; i < 3000; ++i) {
            QFile file(full.filePath(QStringLiteral("чек-%1.txt").arg(i, 4, 10, QLatin1Char('0'))));
            if (!file.open(QIODevice::WriteOnly) || file.write("x\r\n") != 3)
                return 1;
        }
        std::vector<double> inEmpty, inFull;
        if (!QDir::setCurrent(empty.path()) || !startUp(inEmpty) || !QDir::setCurrent(full.path()) ||
            !startUp(inFull))
            return 1;
        QDir::setCurrent(before);
        figure("window start to shown (median of 10)", percentile(inEmpty, 0.5), "100 ms, felt as instant", 100.0);
        figure("  with 3,000 files in the working folder", percentile(inFull, 0.5), "150 ms", 150.0,
               Goal{"<= 0.15 s", 1.0});
    }

    // Opening a file far beyond the memo's capacity: decided from its size.
    {
        const QString path = dir.filePath("huge.txt");
        QFile huge(path);
        if (!huge.open(QIODevice::ReadWrite) || !huge.write(QByteArray(50'000'000, 'x')) || !huge.flush())
            return 1;
        QElapsedTimer t;
        t.start();
        const print::SampleLoad loaded = print::loadSampleFile(path);
        const double ms = msSince(t);
        if (loaded.ok)
            return 1;
        huge.seek(0);
        t.restart();
        const qsizetype read = huge.readAll().size();
        const double whole = msSince(t);
        figure("open a 50 MB sample (refused)", ms, "reading it whole", whole);
        huge.remove();
        if (read == 0)
            return 1;
    }

    // A word of a million characters: the memo breaks it at every row.
    {
        TForm1 form;
        form.PageControl1->setCurrentWidget(form.TabSheet11);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            return 1;
        QElapsedTimer t;
        t.start();
        form.Memo2->setPlainText(QString(1'000'000, QLatin1Char('x')));
        const qsizetype lines = displayedLines(*form.Memo2).size();
        const double ms = msSince(t);
        char what[80];
        std::snprintf(what, sizeof what, "memo: 1,000,000-character word, %lld lines", qlonglong(lines));
        figure(what, ms, "100 ms, felt as instant", 100.0);
    }
    std::printf("\nload average %.2f at the end\n", loadAverage());
    return 0;
}
