// tarvelin-sim: runs the simulated receipt printer on a pseudo-terminal until
// it is interrupted, so the program can be tried without the device.

#include "sim/answer_option.h"
#include "sim/simulator.h"
#include "sim/state_option.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <iterator>
#include <optional>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "Usage: tarvelin-sim [--speed N] [--dir DIR --name COMn]\n"
    "                    [--answer CMD:HEX]... [--checksum-unescaped]\n"
    "                    [STATE] [--tape PATH] [--wire-time]\n"
    "                    [BEHAVIOUR] [--verbose]\n"
    "\n"
    "Plays the receipt printer on a pseudo-terminal until SIGINT or SIGTERM.\n"
    "Prints the terminal's path on the first line of stdout and, with --dir\n"
    "and --name, the path of the link made to it on the next line; with\n"
    "--tape, then \"tape: PATH\".\n"
    "\n"
    "  --speed N             answer only at N bits per second (default 115200)\n"
    "  --dir DIR             make the link DIR/NAME to the terminal, removed on\n"
    "  --name COMn           exit; an old link of that name is replaced\n"
    "  --answer CMD:HEX      answer the command CMD (two hex digits) with the\n"
    "                        bytes HEX, as they are between STX and ETX before\n"
    "                        escaping (e.g. 45:5500), whatever the password;\n"
    "                        may be repeated; other commands are answered as\n"
    "                        under STATE below, or 5500\n"
    "  --checksum-unescaped  leave the escape DLEs out of the answer's checksum\n"
    "                        (by default it covers the bytes as sent)\n"
    "  --tape PATH           append each printed line to PATH: P|, D|, F| or B|\n"
    "                        and the text in UTF-8, or \"--- cut ---\"\n"
    "  --wire-time           send each byte no sooner than a real line at the\n"
    "                        host's speed would deliver it (10 bits a byte)\n"
    "  --verbose             log every byte in (<) and out (>) in hex on stderr;\n"
    "                        bytes dropped for their speed are marked\n"
    "  --help                show this text\n"
    "\n"
    "STATE is what the device reports (state code 45, device state 3F) and\n"
    "expects; a frame without the password is answered 558C:\n"
    "  --mode HEX            the mode (default 01)\n"
    "  --date DD.MM.YY       the date (default the computer's, at each answer)\n"
    "  --time HH:MM          the time (default the computer's, at each answer)\n"
    "  --serial NNNNNNNN     the serial number, 8 digits (default 00123456)\n"
    "  --model HEX           the model code (default 1B)\n"
    "  --shifts N            the shift count, 0 to 9999 (default 42)\n"
    "  --password HEX        the password (default 30)\n"
    "  --cut-delay N         after a cut, the state code still reports the old\n"
    "                        mode N times (default 1)...\n"
    "  --cut-mode HEX        ...then this one (default 02)\n"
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
    "  --hang-up             STX and the first two escaped answer bytes, then\n"
    "                        the terminal is closed and the link removed, as\n"
    "                        if the cable were pulled (the program stays until\n"
    "                        signalled)\n"
    "\n"
    "Exit status: 0 after a signal, 1 if the device could not start or the\n"
    "tape file could not be opened, 2 on a bad command line.\n";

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
        Mode,
        Date,
        Time,
        Serial,
        Model,
        Shifts,
        Password,
        CutDelay,
        CutMode,
        Tape,
        WireTime,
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
        {"hang-up", sim::Behaviour::HangUpMidAnswer},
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
        {"mode", required_argument, nullptr, Mode},
        {"date", required_argument, nullptr, Date},
        {"time", required_argument, nullptr, Time},
        {"serial", required_argument, nullptr, Serial},
        {"model", required_argument, nullptr, Model},
        {"shifts", required_argument, nullptr, Shifts},
        {"password", required_argument, nullptr, Password},
        {"cut-delay", required_argument, nullptr, CutDelay},
        {"cut-mode", required_argument, nullptr, CutMode},
        {"tape", required_argument, nullptr, Tape},
        {"wire-time", no_argument, nullptr, WireTime},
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
    // The device's state: only what was given, the rest left at its default.
    std::optional<std::uint8_t> mode, model, password, cutMode;
    std::optional<sim::DeviceDate> date;
    std::optional<sim::DeviceTime> time;
    std::string serial;
    std::optional<int> shifts, cutDelay;
    std::string tape;
    bool wireTime = false;

    // A byte option: two hex digits, "0x" allowed, as for --garbage.
    auto hexByte = [](const char *what, std::optional<std::uint8_t> &to) {
        long value = 0;
        if (!parseInt(optarg, 16, 0, 0xff, value))
            return usageError(std::string("bad ") + what + ": " + optarg);
        to = static_cast<std::uint8_t>(value);
        return 0;
    };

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
        case Mode:
            if (const int status = hexByte("mode", mode))
                return status;
            break;
        case Model:
            if (const int status = hexByte("model code", model))
                return status;
            break;
        case Password:
            if (const int status = hexByte("password", password))
                return status;
            break;
        case CutMode:
            if (const int status = hexByte("cut mode", cutMode))
                return status;
            break;
        case Date: {
            std::string error;
            date = sim::parseDate(optarg, &error);
            if (!date)
                return usageError(error);
            break;
        }
        case Time: {
            std::string error;
            time = sim::parseTime(optarg, &error);
            if (!time)
                return usageError(error);
            break;
        }
        case Serial:
            if (!sim::validSerialNumber(optarg))
                return usageError(std::string("bad serial number (8 digits): ") + optarg);
            serial = optarg;
            break;
        case Shifts:
            if (!parseInt(optarg, 10, 0, 9999, value))
                return usageError(std::string("bad shift count (0 to 9999): ") + optarg);
            shifts = static_cast<int>(value);
            break;
        case CutDelay:
            if (!parseInt(optarg, 10, 0, INT_MAX, value))
                return usageError(std::string("bad cut delay: ") + optarg);
            cutDelay = static_cast<int>(value);
            break;
        case Tape:
            if (*optarg == '\0')
                return usageError("empty tape path");
            tape = optarg;
            break;
        case WireTime:
            wireTime = true;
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
    device.setWireTime(wireTime);
    // All checked above, so none of these can refuse.
    if (mode)
        device.setMode(*mode);
    if (date)
        device.setDate(date->day, date->month, date->year);
    if (time)
        device.setTime(time->hour, time->minute);
    if (!serial.empty())
        device.setSerialNumber(serial);
    if (model)
        device.setModelCode(*model);
    if (shifts)
        device.setShiftCount(*shifts);
    if (password)
        device.setPassword(*password);
    if (cutDelay)
        device.setCutDelay(*cutDelay);
    if (cutMode)
        device.setCutMode(*cutMode);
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
    if (!tape.empty() && !device.setTapePath(tape, &error)) {
        std::fprintf(stderr, "tarvelin-sim: %s\n", error.c_str());
        return 1;
    }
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
    if (!tape.empty())
        std::printf("tape: %s\n", tape.c_str());
    std::fflush(stdout);

    int signal = 0;
    while (sigwait(&signals, &signal) != 0) {
    }
    // The device thread logs a byte once it has gone out, and the host may
    // act on it (and signal us) before that line is written: stop the thread
    // first, so this line comes after every byte's.
    device.stop();
    if (verbose)
        std::fprintf(stderr, "tarvelin-sim: signal %d, stopped\n", signal);
    return 0;  // the device's destructor removes the link
}
