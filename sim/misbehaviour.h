#pragma once
// The ways the device can behave, faults included, and what each does to its
// side of an exchange: the reply to an enquiry, whether a frame gets an
// exchange at all, and the answer as it goes on the wire.

#include "sim/bytes.h"

#include <cstdint>
#include <optional>

namespace sim {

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
    // ACK, EOT awaited, ENQ, ACK awaited, STX and the first two escaped
    // answer bytes, then the pty is closed and the link removed, as if the
    // cable were pulled: the device is gone until start() is called again.
    HangUpMidAnswer,
};

// Which bytes the answer's checksum covers: from after STX up to and
// including ETX either as they go on the wire, escape DLEs included, or
// without the escape DLEs.
enum class ChecksumSpan {
    AsSent,
    Unescaped,
};

namespace detail {

// Whether a good frame gets an exchange at all (the other behaviours keep
// quiet after it).
bool answersFrames(Behaviour b);
// The device's reply to an enquiry between exchanges; none from a silent one.
std::optional<std::uint8_t> enquiryReply(Behaviour b, std::uint8_t garbage);
// The answer bytes (unescaped) as the device puts them on the line: STX, the
// escaped answer, ETX and the checksum, or what the behaviour leaves of them.
Bytes answerOnWire(const Bytes &answer, Behaviour b, ChecksumSpan span);

// What ExtraAfterEot leaves on the line after its EOT.
extern const Bytes kNoiseAfterEot;

}  // namespace detail

}  // namespace sim
