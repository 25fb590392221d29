/*
 * Turns raw timings into printed figures and brings up the simulated devices they are taken from.
 * Milliseconds from msSince are gathered into runs, percentile picks one of them, and figure sets
 * it beside a reference. No helper keeps state between calls.
 */
#include "bench/figures.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace bench {

const QStringList ports = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"};
const QStringList speeds = {"2400", "4800", "9600", "19200", "38400", "57600", "115200"};

// Sorts its own copy and takes the value at index p × size, without interpolation: 0.95 of 1,000
// runs gives index 950. The cap keeps p = 1 on the last run; v must not be empty.
double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

void figure(const char *what, double ms, const char *reference, double referenceMs, std::optional<Goal> goal)
{
    const double ratio = ms / referenceMs;
    std::printf("%-56s %10.2f ms   reference %-34s %10.2f ms   ratio %.3g", what, ms, reference, referenceMs,
                ratio);
    // The limit applies to the ratio, not to milliseconds; a NaN ratio counts as not met.
    if (goal)
        std::printf("   goal %s: %s", goal->text, ratio <= goal->limit ? "met" : "NOT MET");
    std::printf("\n");
}

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nan("");
    return file.readLine().split(' ').value(0).toDouble();
}

int niceness()
{
#ifdef Q_OS_UNIX
    return ::getpriority(PRIO_PROCESS, 0);
#else
    return 0;
#endif
}

int bytesOnLine(const trace::Trace &trace)
{
    // Each Sent or Received event counts as one byte.
    int n = 0;
    for (const trace::TraceEvent &e : trace.since(0))
        n += e.kind == trace::TraceEvent::Kind::Sent || e.kind == trace::TraceEvent::Kind::Received;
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

}  // namespace bench
