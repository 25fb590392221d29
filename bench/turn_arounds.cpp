#include "bench/turn_arounds.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#endif

namespace bench {

// The floor under every turn-around the device sees: a byte written to a
// bare pseudo-terminal, a thread at the other end that only sends it back,
// and the reply read, timed as the simulator times the host (from its write
// to the reply read), each after a pause. Two thread wake-ups through the kernel and nothing
// else; empty where no pseudo-terminal could be made.
std::vector<double> bareEchoRoundTrips(int count)
{
    std::vector<double> ms;
#ifdef Q_OS_UNIX
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        return ms;
    const int slave = (::grantpt(master) == 0 && ::unlockpt(master) == 0)
                          ? ::open(::ptsname(master), O_RDWR | O_NOCTTY)
                          : -1;
    if (slave < 0) {
        ::close(master);
        return ms;
    }
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    constexpr int warmUp = 20;
    std::thread echo([slave] {
        for (;;) {
            pollfd p{slave, POLLIN, 0};
            char c = 0;
            if (::poll(&p, 1, 1000) <= 0 || ::read(slave, &c, 1) != 1 || ::write(slave, &c, 1) != 1)
                return;  // the bench is done with it, or it broke: a second's silence ends it
        }
    });
    for (int i = 0; i < warmUp + count; ++i) {
        // As in an exchange, the echoing end has waited a while (a frame's
        // wire time) for the byte: its thread sleeps, not spins.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const char c = 0x05;
        if (::write(master, &c, 1) != 1)
            break;
        const auto written = std::chrono::steady_clock::now();
        pollfd p{master, POLLIN, 0};
        char reply = 0;
        if (::poll(&p, 1, 1000) <= 0 || ::read(master, &reply, 1) != 1)
            break;
        if (i >= warmUp)
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - written).count());
    }
    echo.join();
    ::close(slave);
    ::close(master);
#else
    Q_UNUSED(count);
#endif
    return ms;
}

void sortTurnArounds(const std::vector<sim::Simulator::TurnAround> &kept,
                     std::map<std::string, TurnAroundKind> &kinds)
{
    constexpr std::uint8_t ENQ = 0x05, ACK = 0x06, EOT = 0x04, STX = 0x02;
    for (const auto &t : kept) {
        const char *name = nullptr;
        if (t.after == ACK && t.reply == EOT)
            name = "device's ACK -> host's EOT";
        else if (t.after == ENQ && t.reply == ACK)
            name = "device's ENQ -> host's ACK";
        else if (t.reply == ACK)
            name = "answer's checksum -> host's ACK";
        else if (t.after == ACK && t.reply == STX)
            name = "device's ACK -> host's frame";
        else if (t.after == EOT && t.reply == ENQ)
            name = "device's EOT -> host's next ENQ";
        if (!name)
            continue;
        TurnAroundKind &kind = kinds[name];
        kind.name = name;
        kind.ms.push_back(double(t.time.count()) / 1e6);
    }
}

}  // namespace bench
