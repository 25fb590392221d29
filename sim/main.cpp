// tarvelin-sim: runs the simulated receipt printer on a pseudo-terminal until
// it is interrupted, so the program can be tried without the device.

#include "sim/command_line.h"
#include "sim/simulator.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <string>

namespace {

// Sets the device up as the options say; all checked already, so none of
// these can refuse.
void configure(sim::Simulator &device, sim::SimOptions &o)
{
    device.setBehaviour(o.behaviour);
    device.setGarbageByte(o.garbage);
    device.setChecksumSpan(o.span);
    device.setWireTime(o.wireTime);
    device.setAnswerGap(std::chrono::milliseconds(o.answerGapMs));
    if (o.mode)
        device.setMode(*o.mode);
    if (o.date)
        device.setDate(o.date->day, o.date->month, o.date->year);
    if (o.time)
        device.setTime(o.time->hour, o.time->minute);
    if (!o.serial.empty())
        device.setSerialNumber(o.serial);
    if (o.model)
        device.setModelCode(*o.model);
    if (o.shifts)
        device.setShiftCount(*o.shifts);
    if (o.password)
        device.setPassword(*o.password);
    if (o.cutDelay)
        device.setCutDelay(*o.cutDelay);
    if (o.cutMode)
        device.setCutMode(*o.cutMode);
    // In order, so that a later --answer for the same command wins.
    for (sim::CommandAnswer &answer : o.answers)
        device.setAnswer(answer.command, std::move(answer.answer));
    if (o.verbose) {
        device.setTrace([](bool outgoing, std::uint8_t byte, bool ignored) {
            std::fprintf(stderr, "%c %02X%s\n", outgoing ? '>' : '<', byte,
                         ignored ? " (wrong speed, dropped)" : "");
        });
    }
}

int failed(const std::string &error)
{
    std::fprintf(stderr, "tarvelin-sim: %s\n", error.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    sim::SimOptions o;
    if (const std::optional<int> status = sim::readCommandLine(argc, argv, o))
        return *status;

    // Blocked before the device thread starts, so that it inherits the mask
    // and the signals reach sigwait() below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    sim::Simulator device(o.speed);
    configure(device, o);

    std::string error;
    if (!o.tape.empty() && !device.setTapePath(o.tape, &error))
        return failed(error);
    if (!device.start(&error))
        return failed(error);
    std::printf("%s\n", device.slavePath().c_str());
    if (!o.dir.empty()) {
        if (!device.linkInto(o.dir, o.name, &error))
            return failed(error);
        std::printf("%s/%s\n", o.dir.c_str(), o.name.c_str());
    }
    if (!o.tape.empty())
        std::printf("tape: %s\n", o.tape.c_str());
    std::fflush(stdout);

    int signal = 0;
    while (sigwait(&signals, &signal) != 0) {
    }
    // The device thread logs a byte once it has gone out, and the host may
    // act on it (and signal us) before that line is written: stop the thread
    // first, so this line comes after every byte's.
    device.stop();
    if (o.verbose)
        std::fprintf(stderr, "tarvelin-sim: сигнал %d, остановлен\n", signal);
    return 0;  // the device's destructor removes the link
}
