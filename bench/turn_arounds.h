#pragma once
// The host's turn-arounds as the device saw them, and the floor under them:
// what this machine's kernel alone costs for one.

#include "sim/simulator.h"

#include <map>
#include <string>
#include <vector>

namespace bench {

// The host's turn-arounds of one kind, as the device saw them, in ms.
struct TurnAroundKind {
    const char *name;
    std::vector<double> ms;
};

// A byte written to a bare pseudo-terminal, echoed by a thread at the other
// end and read back, `count` times after a warm-up; empty where no
// pseudo-terminal could be made.
std::vector<double> bareEchoRoundTrips(int count);

// Sorts what the device kept into the kinds of the exchange.
void sortTurnArounds(const std::vector<sim::Simulator::TurnAround> &kept,
                     std::map<std::string, TurnAroundKind> &kinds);

}  // namespace bench
