// Prints the program's figures against the simulated device on a
// pseudo-terminal, each beside its reference. Not a test: nothing here
// passes or fails.
//
//   search with no port present            against 63 tries x 300 ms
//   search finding COM3 at 9600            against the walk that pauses 300 ms after every try
//   one state query, instant device        median and p95 over 1,000, trace on and off
//   printing the default sample            against the wire time of the bytes exchanged
//   window start to shown (offscreen)
//   a 50 MB sample file refused            against reading it whole
//   a 1,000,000-character word in the memo against 100 ms, felt as instant

#include "app/displayed_lines.h"
#include "app/tform1.h"
#include "link/connection.h"
#include "link/serial_port.h"
#include "print/default_sample.h"
#include "print/print_run.h"
#include "print/sample_file.h"
#include "sim/simulator.h"
#include "status/queries.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct QuietDisplay final : devlink::Display {
    QString panel1;
    void setPanel0(const QString &) override {}
    void setPanel1(const QString &text) override { panel1 = text; }
    void setPortProblem(const QString &) override {}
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

void figure(const char *what, double ms, const char *reference, double referenceMs)
{
    std::printf("%-46s %10.2f ms   reference %-34s %10.2f ms   ratio %.3g\n", what, ms, reference,
                referenceMs, ms / referenceMs);
}

// Bytes that crossed the line in either direction, from the trace.
int bytesOnLine(const devlink::Trace &trace)
{
    int n = 0;
    for (const devlink::TraceEvent &e : trace.since(0))
        n += e.kind == devlink::TraceEvent::Kind::Sent || e.kind == devlink::TraceEvent::Kind::Received;
    return n;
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

    std::printf("Tarvelin figures (Qt %s, %d cores)\n\n", qVersion(), QThread::idealThreadCount());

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
        figure("search finding COM3 at 9600 (17th try)", ms, "17 x 300 ms + 2 x 200 ms", 17 * 300.0 + 2 * 200.0);
        link.closePort();
        QFile::remove(dir.filePath("COM3"));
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
        for (const bool traced : {false, true}) {
            link.setTrace(traced ? &trace : nullptr);
            std::vector<double> runs;
            for (int i = 0; i < 1000; ++i) {
                trace.clear();
                QElapsedTimer t;
                t.start();
                status::Zapros_sostoyanie(link);
                runs.push_back(msSince(t));
            }
            if (display.panel1 != QStringLiteral("00-Ошибок нет")) {
                std::fprintf(stderr, "state query failed: %s\n", qPrintable(display.panel1));
                return 1;
            }
            std::printf("%s\n", traced ? "  trace recording:" : "  trace off:");
            figure("  state query, median of 1,000", percentile(runs, 0.5), "its bytes' wire time at 115200", wire);
            figure("  state query, p95 of 1,000", percentile(runs, 0.95), "its bytes' wire time at 115200", wire);
        }
        link.setTrace(nullptr);
        link.closePort();
    }

    // The default sample, the device taking each byte's wire time.
    {
        QStringList lines = print::defaultSample().split(QLatin1Char('\n'));
        lines.removeLast();
        for (const int speed : {9600, 115200}) {
            sim::Simulator device(speed);
            device.setWireTime(true);
            if (!startDevice(device, dir, "COM1"))
                return 1;
            link.openPort("COM1", speed);
            devlink::Trace trace;
            link.setTrace(&trace);
            QElapsedTimer t;
            t.start();
            print::printRun(link, lines);
            const double ms = msSince(t);
            link.setTrace(nullptr);
            link.closePort();
            const int bytes = bytesOnLine(trace);
            char what[80];
            std::snprintf(what, sizeof what, "print default sample at %d (%d bytes)", speed, bytes);
            figure(what, ms, "the bytes' wire time", bytes * 10.0 * 1000.0 / speed);
        }
    }

    // The window, from construction to shown.
    {
        std::vector<double> runs;
        for (int i = 0; i < 10; ++i) {
            QElapsedTimer t;
            t.start();
            TForm1 form;
            form.show();
            if (!QTest::qWaitForWindowExposed(&form))
                return 1;
            runs.push_back(msSince(t));
        }
        figure("window start to shown (median of 10)", percentile(runs, 0.5), "100 ms, felt as instant", 100.0);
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
    return 0;
}
