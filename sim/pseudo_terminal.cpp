// The device's pseudo-terminal: opening it with its slave held in raw mode,
// the links that name it, and pulling it away as a cable would be.

#include "sim/simulator_impl.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

std::string errnoText(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

void closeFd(int &fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

bool Simulator::Impl::open(std::string *error)
{
    auto fail = [&](const char *what) {
        if (error)
            *error = errnoText(what);
        closeAll();
        return false;
    };

    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return fail("posix_openpt");
    if (::grantpt(master) != 0)
        return fail("grantpt");
    if (::unlockpt(master) != 0)
        return fail("unlockpt");
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0)
        return fail("ptsname_r");
    slavePath = name;

    // Holding the slave open keeps the master from reading EIO while the
    // program has the port closed, and making it raw right away means the
    // slave never echoes the device's bytes back, even before the program
    // sets up the port itself.
    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        return fail("open slave");
    termios t{};
    if (::tcgetattr(slave, &t) != 0)
        return fail("tcgetattr slave");
    ::cfmakeraw(&t);
    if (::tcsetattr(slave, TCSANOW, &t) != 0)
        return fail("tcsetattr slave");
    if (::tcgetattr(master, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(master, TCSANOW, &t);
    }

    const int flags = ::fcntl(master, F_GETFL);
    if (flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail("fcntl master");

    if (wakeRead < 0) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
            return fail("pipe2");
        wakeRead = pipeFds[0];
        wakeWrite = pipeFds[1];
    }
    return true;
}

void Simulator::Impl::closeAll()
{
    closeFd(wakeWrite);
    closeFd(wakeRead);
    closeFd(slave);
    closeFd(master);
    slavePath.clear();
}

void Simulator::Impl::removeLinks()
{
    for (const std::string &link : links) {
        // Only a link that still points at this device is ours to remove.
        char target[256];
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == slavePath)
            ::unlink(link.c_str());
    }
    links.clear();
}

void Simulator::Impl::hangUp(milliseconds wait)
{
    // Closing the pty throws away what the host has not read yet, which a
    // pulled cable does not do to bytes already delivered; so first wait
    // (at most as long as for a reply) until the host has taken them. Poll,
    // not FIONREAD: it pushes the kernel's pending input through first, so
    // "nothing to read" on the held slave means the host has read it all.
    const auto deadline = Clock::now() + wait;
    for (;;) {
        pollfd p{slave, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || Clock::now() >= deadline)
            break;
        if (!sleepUntil(Clock::now() + milliseconds(1)))
            return;  // stopped: stop() and the destructor see to the rest
    }

    // In this order, so that a host that sees the line drop finds the device
    // already gone: no longer running, and no link left to open.
    running = false;
    {
        std::lock_guard lock(mutex);
        removeLinks();
    }
    // Both ends: with the held slave still open the host would see no hang-up.
    closeFd(slave);
    closeFd(master);
}

}  // namespace sim
