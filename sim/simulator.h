#pragma once
// The device simulator: plays the receipt printer on the master side of a
// pseudo-terminal, so the program talks to a real kernel tty. It shares no
// protocol code with link/: it is the other side of the wire.

#include "sim/bytes.h"
#include "sim/misbehaviour.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// One frame the device took in, as it came over the line.
struct ReceivedFrame {
    Bytes bytes;          // STX .. checksum, exactly as received
    bool checksumOk = false;
};

class Simulator {
public:
    explicit Simulator(int speed = 115200);
    ~Simulator();  // stops the thread, removes the link, closes the pty
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Opens the pseudo-terminal, holds its slave open in raw mode and starts
    // the device thread. On failure returns false and says why.
    bool start(std::string *error = nullptr);
    void stop();
    bool running() const;  // false after a stop() or a hang-up

    std::string slavePath() const;
    // Makes dir/name a symlink to the slave (replacing an old link there).
    bool linkInto(const std::string &dir, const std::string &name, std::string *error = nullptr);

    // All setters are safe to call from any thread while the device runs.
    void setSpeed(int bitsPerSecond);  // the only speed at which it answers
    int speed() const;
    void setBehaviour(Behaviour behaviour);
    // The behaviour for the next `enquiries` enquiries (ENQ between
    // exchanges) and the exchanges that follow them; from the one after, the
    // device works normally again, as one that recovers.
    void setBehaviourFor(Behaviour behaviour, int enquiries);
    void setGarbageByte(std::uint8_t byte);
    // The answer bytes (between STX and ETX, unescaped) given to a command,
    // whatever the frame's password and the device's state. Commands without
    // one are answered from the state (see below); any other gets
    // {0x55, 0x00}: code "00".
    void setAnswer(std::uint8_t command, Bytes answer);
    void setChecksumSpan(ChecksumSpan span);  // AsSent unless set
    // How long the device waits for each of the host's replies in an
    // exchange (500 ms unless set) before it goes on or gives up.
    void setReplyWait(std::chrono::milliseconds wait);

    // When set, each byte the device sends or takes in waits for the time it
    // takes on a real line at the speed the host set (10 bits a byte): a
    // byte that follows straight on another is done a byte time after the
    // one before it was due, however late the device woke for that one.
    // Off unless set.
    void setWireTime(bool on);

    // A device slow to send its answers: a pause of `gap` after each byte of
    // an answer (STX to checksum). Zero (unless set) sends them at once.
    void setAnswerGap(std::chrono::milliseconds gap);
    // One answer held up on its way, as by a link that stalls once: the
    // `nth` answer from now (1: the next) pauses for `pause` after its first
    // `afterBytes` bytes. Each call replaces the one before.
    void stallAnswer(int nth, int afterBytes, std::chrono::milliseconds pause);

    // The host's turn-around, as the device sees it: the device's last byte
    // before the host's next one, that byte of the host's, and the time from
    // the device's write of the one to its read of the other.
    struct TurnAround {
        std::uint8_t after = 0;
        std::uint8_t reply = 0;
        std::chrono::nanoseconds time{};
    };
    // Kept while on (off unless set); switching either way forgets those kept.
    void keepTurnArounds(bool on);
    std::vector<TurnAround> turnArounds() const;

    // The device's state, which answers these commands unless setAnswer()
    // gave them an answer of their own:
    //   0x45 state code: 55, mode, 00.
    //   0x3F device state: 30 bytes, the date, time, serial number, model,
    //        mode and shift count among them; numbers in packed decimal.
    //   Any command whose frame does not carry the password: 55 8C.
    // A setter given a value out of range returns false and changes nothing.
    void setMode(std::uint8_t mode);  // 0x01 unless set; ends a pending cut change
    // Two-digit year, 2000..2099. Until set, the date and time are the
    // computer's local ones at each answer; the seconds always read 00.
    bool setDate(int day, int month, int year);
    bool setTime(int hour, int minute);
    bool setSerialNumber(const std::string &digits);  // 8 digits, "00123456" unless set
    void setModelCode(std::uint8_t code);             // 0x1B unless set
    bool setShiftCount(int count);                    // 0..9999, 42 unless set
    void setPassword(std::uint8_t password);          // 0x30 unless set
    // After a cut, the next `answers` state codes still report the mode from
    // before it, as a device busy cutting does; then the mode becomes
    // cutMode. 1 and 0x02 unless set; 0 changes the mode at the cut.
    bool setCutDelay(int answers);
    void setCutMode(std::uint8_t mode);

    // The paper tape: one line for each print or cut command the device
    // carried out, i.e. answered with code 00 ("P|", "D|", "F|" or "B|" and
    // the text in UTF-8, or "--- cut ---").
    std::vector<std::string> tape() const;
    void clearTape();  // the lines kept in memory only, never the file
    // Also appends each line to this file (created if need be), written
    // through at once. An empty path stops that. On failure keeps the file
    // it had and says why.
    bool setTapePath(const std::string &path, std::string *error = nullptr);

    // Sees every byte on the line, on the device thread: outgoing or not, and
    // whether an incoming one was dropped for coming at another speed. For
    // logging; it must not call back into the simulator.
    using Trace = std::function<void(bool outgoing, std::uint8_t byte, bool ignored)>;
    void setTrace(Trace trace);

    // What the device saw, for tests.
    int enquiriesSeen() const;          // ENQ bytes taken in at its speed
    int bytesIgnored() const;           // bytes that came at another speed
    // The last keptFrames frames taken in, oldest first: a device that runs
    // for days keeps no more.
    static constexpr std::size_t keptFrames = 10'000;
    std::vector<ReceivedFrame> frames() const;
    void clearLog();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace sim
