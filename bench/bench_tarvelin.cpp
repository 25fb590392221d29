// Prints the program's figures against the simulated device on a
// pseudo-terminal, each beside its reference. Not a test: nothing here
// passes or fails.
//
//   search with no port present            against 63 tries x 300 ms
//   search finding COM3 at 9600            against the walk that pauses 300 ms after every try
//   search finding ttyUSB0 at 9600         against the cost of its three real tries
//   search for all, 8 registrars           against the slowest of the eight single searches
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

#include "bench/figures.h"
#include "bench/link_figures.h"
#include "bench/watch_figures.h"
#include "bench/window_figures.h"

#include <QApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::Rig rig;
    qputenv("TARVELIN_PORTS", rig.dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", rig.dir.filePath("config").toLocal8Bit());

    std::printf("Tarvelin figures (Qt %s, %d cores, nice %d, load average %.2f at the start)\n\n",
                qVersion(), QThread::idealThreadCount(), bench::niceness(), bench::loadAverage());

    const bool measured = bench::searchFigures(rig) && bench::searchAllFigures(rig) && bench::portListFigures() && bench::stateQueryFigures(rig) &&
                          bench::printFigures(rig) && bench::networkFigures(rig) && bench::watchFigures() && bench::windowStartFigures() &&
                          bench::hugeSampleFigures(rig.dir) && bench::longWordFigures();
    if (!measured)
        return 1;
    std::printf("\nload average %.2f at the end\n", bench::loadAverage());
    return 0;
}
