// tarvelin-sim: runs the simulated receipt printer on a pseudo-terminal until
// it is interrupted, so the program can be tried without the device.

#include "sim/simulator.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <pthread.h>
#include <string>

namespace {

const char kUsage[] =
    "Usage: tarvelin-sim [--speed N] [--dir DIR --name COMn]\n"
    "                    [--busy | --silent | --silent-after-ack | --garbage HEX]\n"
    "                    [--verbose]\n"
    "\n"
    "Plays the receipt printer on a pseudo-terminal until SIGINT or SIGTERM.\n"
    "Prints the terminal's path on the first line of stdout and, with --dir\n"
    "and --name, the path of the link made to it on the second line.\n"
    "\n"
    "  --speed N           answer only at N bits per second (default 115200)\n"
    "  --dir DIR           make the link DIR/NAME to the terminal, removed on\n"
    "  --name COMn         exit; an old link of that name is replaced\n"
    "  --busy              answer every ENQ with NAK\n"
    "  --silent            answer nothing at all\n"
    "  --silent-after-ack  answer ENQ with ACK, then ignore the frame\n"
    "  --garbage HEX       answer ENQ with the byte HEX (e.g. 33 or 0x33)\n"
    "  --verbose           log every byte in (<) and out (>) in hex on stderr;\n"
    "                      bytes dropped for their speed are marked\n"
    "  --help              show this text\n"
    "\n"
    "Exit status: 0 after a signal, 1 if the device could not start,\n"
    "2 on a bad command line.\n";

int usageError(const std::string &message)
{
    std::fprintf(stderr, "tarvelin-sim: %s\nTry 'tarvelin-sim --help'.\n", message.c_str());
    return 2;
}

bool parseInt(const char *text, int base, long min, long max, long &value)
{
    errno = 0;
    char *end = nullptr;
    value = std::strtol(text, &end, base);
    return errno == 0 && end != text && *end == '\0' && value >= min && value <= max;
}

}  // namespace

int main(int argc, char **argv)
{
    enum Option { Speed = 256, Dir, Name, Busy, Silent, SilentAfterAck, Garbage, Verbose, Help };
    const option options[] = {
        {"speed", required_argument, nullptr, Speed},
        {"dir", required_argument, nullptr, Dir},
        {"name", required_argument, nullptr, Name},
        {"busy", no_argument, nullptr, Busy},
        {"silent", no_argument, nullptr, Silent},
        {"silent-after-ack", no_argument, nullptr, SilentAfterAck},
        {"garbage", required_argument, nullptr, Garbage},
        {"verbose", no_argument, nullptr, Verbose},
        {"help", no_argument, nullptr, Help},
        {nullptr, 0, nullptr, 0},
    };

    int speed = 115200;
    std::string dir;
    std::string name;
    sim::Behaviour behaviour = sim::Behaviour::Normal;
    int behaviourOptions = 0;
    std::uint8_t garbage = 0x33;
    bool verbose = false;

    opterr = 0;
    int opt;
    while ((opt = ::getopt_long(argc, argv, "", options, nullptr)) != -1) {
        long value = 0;
        switch (opt) {
        case Speed:
            if (!parseInt(optarg, 10, 1, INT_MAX, value))
                return usageError(std::string("bad speed: ") + optarg);
            speed = static_cast<int>(value);
            break;
        case Dir:
            dir = optarg;
            break;
        case Name:
            name = optarg;
            break;
        case Busy:
            behaviour = sim::Behaviour::Busy;
            ++behaviourOptions;
            break;
        case Silent:
            behaviour = sim::Behaviour::Silent;
            ++behaviourOptions;
            break;
        case SilentAfterAck:
            behaviour = sim::Behaviour::SilentAfterAck;
            ++behaviourOptions;
            break;
        case Garbage:
            if (!parseInt(optarg, 16, 0, 0xff, value))
                return usageError(std::string("bad garbage byte: ") + optarg);
            garbage = static_cast<std::uint8_t>(value);
            behaviour = sim::Behaviour::Garbage;
            ++behaviourOptions;
            break;
        case Verbose:
            verbose = true;
            break;
        case Help:
            std::fputs(kUsage, stdout);
            return 0;
        default:
            return usageError(std::string("bad option: ") + argv[optind - 1]);
        }
    }
    if (optind < argc)
        return usageError(std::string("unexpected argument: ") + argv[optind]);
    if (behaviourOptions > 1)
        return usageError("--busy, --silent, --silent-after-ack and --garbage exclude each other");
    if (dir.empty() != name.empty())
        return usageError("--dir and --name go together");

    // Blocked before the device thread starts, so that it inherits the mask
    // and the signals reach sigwait() below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    sim::Simulator device(speed);
    device.setBehaviour(behaviour);
    device.setGarbageByte(garbage);
    if (verbose) {
        device.setTrace([](bool outgoing, std::uint8_t byte, bool ignored) {
            std::fprintf(stderr, "%c %02X%s\n", outgoing ? '>' : '<', byte,
                         ignored ? " (wrong speed, dropped)" : "");
        });
    }

    std::string error;
    if (!device.start(&error)) {
        std::fprintf(stderr, "tarvelin-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", device.slavePath().c_str());
    if (!dir.empty()) {
        if (!device.linkInto(dir, name, &error)) {
            std::fprintf(stderr, "tarvelin-sim: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s/%s\n", dir.c_str(), name.c_str());
    }
    std::fflush(stdout);

    int signal = 0;
    while (sigwait(&signals, &signal) != 0) {
    }
    if (verbose)
        std::fprintf(stderr, "tarvelin-sim: signal %d, stopping\n", signal);
    return 0;  // the device's destructor removes the link
}
