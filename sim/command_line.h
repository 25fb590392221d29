#pragma once
// tarvelin-sim's command line: the device it plays, read from the options.

#include "sim/answer_option.h"
#include "sim/simulator.h"
#include "sim/state_option.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct SimOptions {
    int speed = 115200;
    std::string dir;   // with name: a link DIR/NAME to the terminal
    std::string name;
    Behaviour behaviour = Behaviour::Normal;
    std::uint8_t garbage = 0x33;
    std::vector<CommandAnswer> answers;  // in order: a later one for the same command wins
    ChecksumSpan span = ChecksumSpan::AsSent;
    bool verbose = false;
    // The device's state: only what was given, the rest left at its default.
    std::optional<std::uint8_t> mode, model, password, cutMode;
    std::optional<DeviceDate> date;
    std::optional<DeviceTime> time;
    std::string serial;
    std::optional<int> shifts, cutDelay;
    std::string tape;
    bool wireTime = false;
    int answerGapMs = 0;
};

// Reads the command line into `options`. Returns the status to exit with
// at once: 0 after --help, 2 for a usage error (said on stderr); nothing
// when the device is to run.
std::optional<int> readCommandLine(int argc, char **argv, SimOptions &options);

}  // namespace sim
