#pragma once
// What every figure of the bench needs: the way a figure is printed beside
// its reference, the medians, a quiet display, and a device to measure.

#include "link/device_link.h"
#include "link/silent_display.h"
#include "port/serial_port.h"
#include "sim/simulator.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace bench {

// Keeps panel 1, to tell that a step went well.
struct QuietDisplay final : devlink::SilentDisplay {
    QString panel1;
    void setPanel1(const QString &text) override { panel1 = text; }
};

extern const QStringList ports;
extern const QStringList speeds;

double percentile(std::vector<double> v, double p);
double msSince(const QElapsedTimer &t);

// What a figure must reach, with its words: "<= 1.10 x wire".
struct Goal {
    const char *text;
    double limit;  // the ratio to the reference the figure may reach
};

void figure(const char *what, double ms, const char *reference, double referenceMs,
            std::optional<Goal> goal = std::nullopt);

// The machine's load average over the last minute, as the kernel tells it.
double loadAverage();
// The bench's scheduling priority: on a machine shared with builds, figures
// taken at a raised priority (nice -20) show the program's own share.
int niceness();

// Bytes that crossed the line in either direction, from the trace.
int bytesOnLine(const trace::Trace &trace);

// Starts the device and links it into the bench's port directory as `name`.
bool startDevice(sim::Simulator &device, const QTemporaryDir &dir, const char *name);

// What the figures of the link share: the port directory, a serial port
// and a link on it.
struct Rig {
    QTemporaryDir dir;
    port::SerialPort port;
    QuietDisplay display;
    devlink::DeviceLink link{port, display};
};

}  // namespace bench
