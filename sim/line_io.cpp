// The device's end of the line: each byte in and out, at the speed the
// device answers to and, when asked, at the pace of a real line.

#include "sim/simulator_impl.h"

#include "sim/tty_speed.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace sim {

namespace {

// Pause before looking at the master again after it reported a hang-up, so a
// pty with no slave open cannot spin the thread.
constexpr milliseconds kHangupPause{20};

// A byte on the line: start bit, eight data bits, stop bit.
constexpr long long kBitsPerByte = 10;

}  // namespace

void Simulator::Impl::traceByte(bool outgoing, std::uint8_t byte, bool dropped)
{
    std::lock_guard lock(mutex);
    if (trace)
        trace(outgoing, byte, dropped);
}

void Simulator::Impl::pauseAfterHangup(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    const int ms = static_cast<int>(std::max<long long>(0, std::min(left, kHangupPause).count()));
    pollfd p{wakeRead, POLLIN, 0};
    ::poll(&p, 1, ms);
}

std::chrono::nanoseconds Simulator::Impl::byteTime() const
{
    const int ttyBps = detail::ttySpeed(slave);
    const long long bps = ttyBps > 0 ? ttyBps : speed.load();
    return std::chrono::nanoseconds(kBitsPerByte * 1'000'000'000LL / bps);
}

Simulator::Impl::Got Simulator::Impl::next(std::uint8_t &byte, Clock::time_point deadline)
{
    // Whether the byte had to be waited for, or was there already.
    bool waited = false;
    for (bool first = true;; first = false) {
        if (stopping)
            return Got::Stopped;
        int timeout = -1;
        if (deadline != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return Got::Timeout;
            timeout = static_cast<int>(left.count());
        }
        if (first) {
            // What is there already is taken without a wait.
            if (!arrived.empty()) {
                const Arrived a = arrived.front();
                arrived.pop_front();
                byte = a.byte;
                return took(byte, false, a.atSpeed);
            }
            if (::read(master, &byte, 1) == 1)
                return took(byte, false, atHostSpeed());
            waited = true;
        }
        pollfd p[2] = {{wakeRead, POLLIN, 0}, {master, POLLIN, 0}};
        const int n = ::poll(p, 2, timeout);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Got::Stopped;
        }
        if (p[0].revents)
            return Got::Stopped;
        if (n == 0)
            continue;  // the deadline check above ends the wait

        const ssize_t r = ::read(master, &byte, 1);
        if (r == 1)
            return took(byte, waited, atHostSpeed());
        if (r < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // EIO or end of file: no slave is open. The held slave fd rules that
        // out, but never spin on it.
        pauseAfterHangup(deadline == Clock::time_point::max() ? Clock::now() + kHangupPause
                                                              : deadline);
    }
}

bool Simulator::Impl::atHostSpeed() const
{
    // Termios belong to the tty, not to the fd, so the held slave shows
    // whatever speed the program has set on its own fd.
    return detail::ttySpeed(slave) == speed.load();
}

void Simulator::Impl::takeWhatHasArrived()
{
    // A byte is on the line at the speed set when it was written: the host
    // may close its port, and so change the speed, before a paced device
    // has taken the rest of a frame.
    std::uint8_t byte = 0;
    while (::read(master, &byte, 1) == 1)
        arrived.push_back({byte, atHostSpeed()});
}

Simulator::Impl::Got Simulator::Impl::took(std::uint8_t byte, bool waited, bool atSpeed)
{
    const auto now = Clock::now();
    if (wireTime)
        takeWhatHasArrived();
    const bool reply = replyDue;
    replyDue = false;
    traceByte(false, byte, !atSpeed);
    if (!atSpeed) {
        ++ignored;
        return Got::WrongSpeed;
    }
    if (reply && keepTurnArounds) {
        std::lock_guard lock(mutex);
        turnArounds.push_back({lastOut, byte, now - lastOutAt});
    }
    // The pseudo-terminal hands over the host's bytes at once; a real line
    // delivers each one a byte time after the one before.
    const auto time = std::chrono::nanoseconds(kBitsPerByte * 1'000'000'000LL / speed.load());
    if (wireTime && !sleepUntil(pace.received(now, time, waited)))
        return Got::Stopped;
    return Got::Byte;
}

Simulator::Impl::Got Simulator::Impl::waitFor(std::initializer_list<std::uint8_t> wanted,
                                              milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    std::uint8_t byte = 0;
    for (;;) {
        const Got got = next(byte, deadline);
        if (got == Got::Timeout || got == Got::Stopped)
            return got;
        if (got != Got::Byte)
            continue;
        for (std::uint8_t w : wanted) {
            if (byte == w)
                return Got::Byte;
        }
    }
}

bool Simulator::Impl::send(const Bytes &bytes)
{
    // Checked here as well as where answers are chosen, so that a device
    // switched to silent mid-exchange says nothing more.
    if (behaviour == Behaviour::Silent)
        return true;
    if (!wireTime)
        return write(bytes.data(), bytes.size());

    // Each byte goes to the host when it would be done on the line: the
    // first a byte time from now (or from when the line is free), every
    // other a byte time after the one before it was due, not after the
    // late wake-up that wrote it.
    const auto time = byteTime();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (!sleepUntil(pace.sent(Clock::now(), time, i == 0)) || !write(&bytes[i], 1))
            return false;
    }
    return true;
}

bool Simulator::Impl::sendAnswer(const Bytes &wire)
{
    const milliseconds gap = answerGap;
    // Counted per answer, so that one exchange follows one plan throughout.
    int due = stallIn.load();
    while (due > 0 && !stallIn.compare_exchange_weak(due, due - 1)) {
    }
    const bool stall = due == 1;
    if (gap == milliseconds::zero() && !stall)
        return send(wire);
    const std::size_t after = static_cast<std::size_t>(std::max(0, stallAfter.load()));
    for (std::size_t i = 0; i < wire.size(); ++i) {
        if (!send({wire[i]}))
            return false;
        if (stall && i + 1 == after && !sleepUntil(Clock::now() + stallFor.load()))
            return false;
        if (gap > milliseconds::zero() && i + 1 < wire.size() && !sleepUntil(Clock::now() + gap))
            return false;
    }
    return true;
}

bool Simulator::Impl::sleepUntil(Clock::time_point when)
{
    for (;;) {
        if (stopping)
            return false;
        const auto left = when - Clock::now();
        if (left <= Clock::duration::zero())
            return true;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec timeout{static_cast<time_t>(ns / 1'000'000'000),
                               static_cast<long>(ns % 1'000'000'000)};
        // ppoll, not poll: a byte at 115200 takes 87 us, below poll's
        // millisecond.
        pollfd p{wakeRead, POLLIN, 0};
        if (::ppoll(&p, 1, &timeout, nullptr) > 0)
            return false;
    }
}

bool Simulator::Impl::write(const std::uint8_t *bytes, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        if (stopping)
            return false;
        const ssize_t w = ::write(master, bytes + done, size - done);
        if (w > 0) {
            lastOutAt = Clock::now();
            replyDue = true;
            for (std::size_t i = done; i < done + static_cast<std::size_t>(w); ++i)
                traceByte(true, bytes[i], false);
            done += static_cast<std::size_t>(w);
            lastOut = bytes[done - 1];
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno != EAGAIN)
            return false;
        pollfd p[2] = {{wakeRead, POLLIN, 0}, {master, POLLOUT, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            return false;
        if (p[0].revents)
            return false;
    }
    return true;
}

}  // namespace sim
