// tarvelin-sim: runs the simulated receipt printer on a pseudo-terminal until
// it is interrupted, so the program can be tried without the device.

#include "sim/answer_option.h"
#include "sim/simulator.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <iterator>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "Usage: tarvelin-sim [--speed N] [--dir DIR --name COMn]\n"
    "                    [--answer CMD:HEX]... [--checksum-unescaped]\n"
    "                    [BEHAVIOUR] [--verbose]\n"
    "\n"
    "Plays the receipt printer on a pseudo-terminal until SIGINT or SIGTERM.\n"
    "Prints the terminal's path on the first line of stdout and, with --dir\n"
    "and --name, the path of the link made to it on the second line.\n"
    "\n"
    "  --speed N             answer only at N bits per second (default 115200)\n"
    "  --dir DIR             make the link DIR/NAME to the terminal, removed on\n"
    "  --name COMn           exit; an old link of that name is replaced\n"
    "  --answer CMD:HEX      answer the command CMD (two hex digits) with the\n"
    "                        bytes HEX, as they are between STX and ETX before\n"
    "                        escaping (e.g. 45:5500); may be repeated; other\n"
    "                        commands get 5500\n"
    "  --checksum-unescaped  leave the escape DLEs out of the answer's checksum\n"
    "                        (by default it covers the bytes as sent)\n"
    "  --verbose             log every byte in (<) and out (>) in hex on stderr;\n"
    "                        bytes dropped for their speed are marked\n"
    "  --help                show this text\n"
    "\n"
    "BEHAVIOUR is at most one of these; without one the device works normally.\n"
    "  --busy                answer every ENQ with NAK\n"
    "  --silent              answer nothing at all\n"
    "  --silent-after-ack    answer ENQ with ACK, then ignore the frame\n"
    "  --garbage HEX         answer ENQ with the byte HEX (e.g. 33 or 0x33)\n"
    "The rest answer ENQ with ACK and a bad frame with NAK as normal, and go\n"
    "wrong in the exchange after a good frame:\n"
    "  --no-ack-to-frame     no ACK to the frame and no wait for EOT: straight\n"
    "                        on with ENQ and the answer\n"
    "  --silent-after-enq    ACK, EOT awaited, ENQ, then nothing more\n"
    "  --no-stx              the answer without its STX\n"
    "  --cut-off             STX and the first two escaped answer bytes, then\n"
    "                        nothing more\n"
    "  --no-etx              STX, the escaped answer and 120 spaces, then\n"
    "                        nothing more\n"
    "  --wrong-checksum      the answer's checksum XOR FF\n"
    "  --extra-after-eot     a normal exchange, then 15 33 after its EOT\n"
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
    enum Option {
        Speed = 256,
        Dir,
        Name,
        Answer,
        ChecksumUnescaped,
        Verbose,
        Help,
        Garbage,
        // The behaviours that take no argument; each maps to kBehaviours below.
        FirstBehaviour,
    };
    // Index i is option FirstBehaviour + i.
    const struct {
        const char *name;
        sim::Behaviour behaviour;
    } kBehaviours[] = {
        {"busy", sim::Behaviour::Busy},
        {"silent", sim::Behaviour::Silent},
        {"silent-after-ack", sim::Behaviour::SilentAfterAck},
        {"no-ack-to-frame", sim::Behaviour::NoAckToFrame},
        {"silent-after-enq", sim::Behaviour::SilentAfterEnq},
        {"no-stx", sim::Behaviour::NoStx},
        {"cut-off", sim::Behaviour::CutOffMidAnswer},
        {"no-etx", sim::Behaviour::NoEtx},
        {"wrong-checksum", sim::Behaviour::WrongChecksum},
        {"extra-after-eot", sim::Behaviour::ExtraAfterEot},
    };
    std::vector<option> options = {
        {"speed", required_argument, nullptr, Speed},
        {"dir", required_argument, nullptr, Dir},
        {"name", required_argument, nullptr, Name},
        {"answer", required_argument, nullptr, Answer},
        {"checksum-unescaped", no_argument, nullptr, ChecksumUnescaped},
        {"verbose", no_argument, nullptr, Verbose},
        {"help", no_argument, nullptr, Help},
        {"garbage", required_argument, nullptr, Garbage},
    };
    for (int i = 0; i < static_cast<int>(std::size(kBehaviours)); ++i)
        options.push_back({kBehaviours[i].name, no_argument, nullptr, FirstBehaviour + i});
    options.push_back({nullptr, 0, nullptr, 0});

    int speed = 115200;
    std::string dir;
    std::string name;
    sim::Behaviour behaviour = sim::Behaviour::Normal;
    std::string behaviourOption;  // the option that chose it, if any
    std::uint8_t garbage = 0x33;
    std::vector<sim::CommandAnswer> answers;
    sim::ChecksumSpan span = sim::ChecksumSpan::AsSent;
    bool verbose = false;

    // Only one behaviour can be played at a time.
    auto chooseBehaviour = [&](sim::Behaviour chosen, const std::string &option) {
        if (!behaviourOption.empty())
            return usageError(behaviourOption + " and " + option + " exclude each other");
        behaviour = chosen;
        behaviourOption = option;
        return 0;
    };

    opterr = 0;
    int opt;
    while ((opt = ::getopt_long(argc, argv, "", options.data(), nullptr)) != -1) {
        long value = 0;
        if (opt >= FirstBehaviour && opt < FirstBehaviour + static_cast<int>(std::size(kBehaviours))) {
            const auto &chosen = kBehaviours[opt - FirstBehaviour];
            if (const int status = chooseBehaviour(chosen.behaviour, std::string("--") + chosen.name))
                return status;
            continue;
        }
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
        case Answer: {
            std::string error;
            auto answer = sim::parseCommandAnswer(optarg, &error);
            if (!answer)
                return usageError(error);
            answers.push_back(std::move(*answer));
            break;
        }
        case ChecksumUnescaped:
            span = sim::ChecksumSpan::Unescaped;
            break;
        case Garbage:
            if (!parseInt(optarg, 16, 0, 0xff, value))
                return usageError(std::string("bad garbage byte: ") + optarg);
            garbage = static_cast<std::uint8_t>(value);
            if (const int status = chooseBehaviour(sim::Behaviour::Garbage, "--garbage"))
                return status;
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
    device.setChecksumSpan(span);
    // In order, so that a later --answer for the same command wins.
    for (sim::CommandAnswer &answer : answers)
        device.setAnswer(answer.command, std::move(answer.answer));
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
