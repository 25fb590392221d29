#pragma once
// The device link of one window: the port, what the user sees, and the
// exchange state that every operation shares. It lives on the thread that
// owns the port; only the stop and abandon requests come from elsewhere.

#include "link/display.h"
#include "link/port.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace devlink {

class DeviceLink {
public:
    DeviceLink(Port &port, Display &display);

    Port &port() { return port_; }
    Display &display() { return display_; }

    // Thread-safe. A stop ends a long operation at its next safe point
    // (between tries, lines, passes); it never cuts an exchange in two.
    void requestStop() { stop_ = true; }
    bool stopRequested() const { return stop_; }
    // Thread-safe. The program is closing: every wait from now on returns at
    // once, so the running operation ends within one read time-out.
    void abandon() { abandoned_ = true; stop_ = true; }

    // Called before each operation: forget an old stop request and drop the
    // bytes that came in while no operation was reading.
    void beginOperation();

    bool sendByte(quint8 byte);
    std::optional<quint8> readByte();
    // Sleeps, but wakes early for a stop request.
    void pause(int milliseconds);
    // Tests watch the pauses instead of sleeping through them.
    using Sleeper = std::function<void(int milliseconds)>;
    void setSleeper(Sleeper sleeper) { sleeper_ = std::move(sleeper); }

    // The enquiry: ENQ out, one reply byte in. Sets enqReply.
    void Zapros();

    // The reply to the last enquiry: "06" ready, "15" busy, the hex digits
    // of any other byte, or empty when none came or the port is closed.
    QString enqReply;

private:
    Port &port_;
    Display &display_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> abandoned_{false};
    Sleeper sleeper_;
};

}  // namespace devlink
