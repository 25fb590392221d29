#pragma once
// When each byte on a real serial line would be done, for a device on a
// pseudo-terminal, which hands bytes over at once. Bytes that follow one
// another without a gap keep to a schedule fixed at the first byte of their
// burst, so a late wake-up for one byte does not push back the bytes after
// it: the device's own sleeping never counts against the host.

#include <chrono>

namespace sim::detail {

class LinePace {
public:
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::nanoseconds;

    // A byte the device took in, read at `now`, that takes byteTime on the
    // line. `waited`: the device had to wait for it, so it came at `now` and
    // starts a burst; otherwise it was there already, and follows straight on
    // the byte before it, or, the first of a reply, the device's own last
    // byte. Returns when the device has it whole.
    Clock::time_point received(Clock::time_point now, Duration byteTime, bool waited);

    // A byte the device sends: the first of a burst starts `now`, or when the
    // device's last byte is done if that is later; every other one follows
    // straight on the one before it. Returns when it is done on the line:
    // the time to write it.
    Clock::time_point sent(Clock::time_point now, Duration byteTime, bool firstOfBurst);

private:
    Clock::time_point inputDone_{};   // the last byte received is done
    Clock::time_point outputDone_{};  // the last byte sent is done
};

}  // namespace sim::detail
