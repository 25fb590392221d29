// Prints how long a search takes when no port exists, and how long a connect
// to the simulated device takes, with the real serial port.

#include "link/connection.h"
#include "link/serial_port.h"
#include "sim/simulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Ignores what the link reports except the first panel's text, which main() reads to tell whether
// a connect succeeded.
struct NoDisplay final : devlink::Display {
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

// Takes a copy so that sorting leaves the caller's order alone. The list must not be empty. Of 5
// values it gives the third; of 50, index 25, the upper of the two middle ones.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

// Measures three things in turn: searches that find nothing, repeated connects to the simulator,
// and one search that succeeds on its last try. The order matters, as the first part needs the
// directory still without a port.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Set before the serial port is created. The directory starts out empty, so none of the nine
    // names exists in it.
    qputenv("TARVELIN_PORTS", dir.path().toLocal8Bit());

    devlink::SerialPort port;
    NoDisplay display;
    devlink::DeviceLink link(port, display);

    std::vector<double> search;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        // Nine ports at seven speeds make the 63 tries named in the output.
        devlink::searchDevice(link, ports, speeds, {});
        search.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("search, no port exists (63 tries): median %.2f ms over %zu runs\n",
                median(search), search.size());

    sim::Simulator device(115200);
    std::string error;
    if (!device.start(&error) || !device.linkInto(dir.path().toStdString(), "COM1", &error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }
    std::vector<double> connect;
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer t;
        t.start();
        devlink::connectDevice(link, "COM1", "115200", 115200, {});
        // The time is taken before the result is checked, so the comparison does not count.
        connect.push_back(t.nsecsElapsed() / 1e6);
        // Success is recognised by the exact panel text; if the link's wording changes, this
        // string has to change with it.
        if (display.panel1 != QStringLiteral("ФР готов к работе.Скорость - 115200")) {
            std::fprintf(stderr, "connect failed: %s\n", qPrintable(display.panel1));
            return 1;
        }
    }
    std::printf("connect to the simulator at 115200 (open + enquiry): median %.2f ms, max %.2f ms over %zu runs\n",
                median(connect), *std::max_element(connect.begin(), connect.end()), connect.size());

    // The first link must go, or the search would meet the device on COM1 long before the end.
    // COM9 and 115200 are the last entries of both lists, which puts the hit at try 63.
    QFile::remove(dir.filePath("COM1"));
    device.linkInto(dir.path().toStdString(), "COM9", &error);
    QElapsedTimer t;
    t.start();
    devlink::searchDevice(link, ports, speeds, {});
    std::printf("search finding the device on COM9 at 115200 (63rd try): %.0f ms\n", t.nsecsElapsed() / 1e6);
    return 0;
}
