#pragma once
// The device simulator: plays the receipt printer on the master side of a
// pseudo-terminal, so the program talks to a real kernel tty. It shares no
// protocol code with link/: it is the other side of the wire.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

// What the device does with the bytes it receives.
enum class Behaviour {
    Normal,          // ACK to ENQ, then one command exchange per frame
    Busy,            // NAK to every ENQ
    Silent,          // answers nothing at all
    SilentAfterAck,  // ACK to ENQ, then ignores the frame that follows
    Garbage,         // answers ENQ with the garbage byte

    // Faults in the exchange after a good frame; an ENQ between exchanges
    // still gets its ACK, and a bad frame its NAK.
    NoAckToFrame,     // no ACK, no wait for EOT: straight on with ENQ and the answer
    SilentAfterEnq,   // ACK, EOT awaited, ENQ, then nothing (the host's ACK is ignored)
    NoStx,            // the answer goes out without its STX
    CutOffMidAnswer,  // STX and the first two escaped answer bytes, then nothing
    NoEtx,            // STX, the escaped answer, 120 spaces, then nothing
    WrongChecksum,    // the answer's checksum XOR 0xFF
    ExtraAfterEot,    // a normal exchange, then NAK 0x33 after its EOT (line noise)
};

// Which bytes the answer's checksum covers: from after STX up to and
// including ETX either as they go on the wire, escape DLEs included, or
// without the escape DLEs.
enum class ChecksumSpan {
    AsSent,
    Unescaped,
};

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
    bool running() const;

    std::string slavePath() const;
    // Makes dir/name a symlink to the slave (replacing an old link there).
    bool linkInto(const std::string &dir, const std::string &name, std::string *error = nullptr);

    // All setters are safe to call from any thread while the device runs.
    void setSpeed(int bitsPerSecond);  // the only speed at which it answers
    int speed() const;
    void setBehaviour(Behaviour behaviour);
    void setGarbageByte(std::uint8_t byte);
    // The answer bytes (between STX and ETX, unescaped) given to a command.
    // A command with no answer of its own gets {0x55, 0x00}: code "00".
    void setAnswer(std::uint8_t command, Bytes answer);
    void setChecksumSpan(ChecksumSpan span);  // AsSent unless set
    // How long the device waits for each of the host's replies in an
    // exchange (500 ms unless set) before it goes on or gives up.
    void setReplyWait(std::chrono::milliseconds wait);

    // Sees every byte on the line, on the device thread: outgoing or not, and
    // whether an incoming one was dropped for coming at another speed. For
    // logging; it must not call back into the simulator.
    using Trace = std::function<void(bool outgoing, std::uint8_t byte, bool ignored)>;
    void setTrace(Trace trace);

    // What the device saw, for tests.
    int enquiriesSeen() const;          // ENQ bytes taken in at its speed
    int bytesIgnored() const;           // bytes that came at another speed
    std::vector<ReceivedFrame> frames() const;
    void clearLog();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace sim
