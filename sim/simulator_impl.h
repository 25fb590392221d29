#pragma once
// The simulator's insides, shared by the files that make up the device;
// simulator.cpp is the face that the rest of the world sees.

#include "sim/control_bytes.h"
#include "sim/device_state.h"
#include "sim/line_pace.h"
#include "sim/simulator.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the device waits for each of the host's replies in an exchange,
// unless told otherwise.
inline constexpr milliseconds kDefaultReplyWait{500};

// What failed and errno's text for it.
std::string errnoText(const char *what);
// Closes fd if it is open and leaves it -1.
void closeFd(int &fd);

struct Simulator::Impl {
    // Configuration, read by the device thread on every byte.
    std::atomic<int> speed;
    std::atomic<Behaviour> behaviour{Behaviour::Normal};
    // Enquiries still to be met with the behaviour before the device works
    // normally again; -1: for ever.
    std::atomic<int> misbehavingEnquiries{-1};
    std::atomic<std::uint8_t> garbage{0x33};
    std::atomic<ChecksumSpan> checksumSpan{ChecksumSpan::AsSent};
    std::atomic<milliseconds> replyWait{kDefaultReplyWait};
    std::atomic<bool> wireTime{false};
    std::atomic<milliseconds> answerGap{milliseconds::zero()};
    // The stalled answer: how many answers until it (0: none), after how
    // many bytes, and for how long.
    std::atomic<int> stallIn{0};
    std::atomic<int> stallAfter{0};
    std::atomic<milliseconds> stallFor{milliseconds::zero()};

    // What the device saw.
    std::atomic<int> enquiries{0};
    std::atomic<int> ignored{0};

    mutable std::mutex mutex;  // guards all below up to the fds
    std::map<std::uint8_t, Bytes> answers;
    std::deque<ReceivedFrame> frames;  // the last keptFrames
    Trace trace;
    std::vector<std::string> links;
    detail::DeviceState state;  // what the device knows about itself
    std::vector<std::string> tape;
    int tapeFd = -1;

    // Closed by the device thread itself on a hang-up; otherwise only touched
    // while it does not run.
    int master = -1;
    int slave = -1;  // held while the pty is open, see open()
    int wakeRead = -1;
    int wakeWrite = -1;
    std::string slavePath;

    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};

    explicit Impl(int bitsPerSecond) : speed(bitsPerSecond) {}

    // The pseudo-terminal (pseudo_terminal.cpp).
    bool open(std::string *error);
    void closeAll();
    void removeLinks();  // with the mutex held
    void hangUp(milliseconds wait);

    // The device thread: the protocol from the device's side
    // (device_protocol.cpp).
    void run();
    bool takeFrame();
    void exchange(const Bytes &frame);
    void logFrame(Bytes bytes, bool checksumOk);

    // Each byte in and out (line_io.cpp).
    enum class Got { Byte, WrongSpeed, Timeout, Stopped };
    Got next(std::uint8_t &byte, Clock::time_point deadline);
    Got took(std::uint8_t byte, bool waited, bool atSpeed);
    bool atHostSpeed() const;
    // Bytes already taken off the pty, each with whether the host's speed
    // was right when it arrived, waiting for their time on a paced line.
    struct Arrived {
        std::uint8_t byte;
        bool atSpeed;
    };
    std::deque<Arrived> arrived;
    void takeWhatHasArrived();
    Got waitFor(std::initializer_list<std::uint8_t> wanted, milliseconds timeout);
    bool send(const Bytes &bytes);
    // An answer's bytes, with the gap and the stall the device is told to play.
    bool sendAnswer(const Bytes &wire);
    bool write(const std::uint8_t *bytes, std::size_t size);
    bool sleepUntil(Clock::time_point when);
    void pauseAfterHangup(Clock::time_point deadline);
    void traceByte(bool outgoing, std::uint8_t byte, bool dropped);
    // A byte's time on the line at the speed the host set (10 bits a byte).
    std::chrono::nanoseconds byteTime() const;
    detail::LinePace pace;  // when the bytes would be done on a real line

    // The host's turn-arounds, while they are kept (guarded by the mutex).
    std::atomic<bool> keepTurnArounds{false};
    std::vector<TurnAround> turnArounds;
    // The device's last byte out and when its write was done; `replyDue`
    // while no byte has come in since.
    std::uint8_t lastOut = 0;
    Clock::time_point lastOutAt;
    bool replyDue = false;

    // The device's side of a command, with the mutex held (device_state.cpp).
    Bytes respond(const Bytes &frame);
    Bytes stateAnswer(std::uint8_t command);
    void carryOut(std::uint8_t command, const Bytes &data);
};

}  // namespace sim
