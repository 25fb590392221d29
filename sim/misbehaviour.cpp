// How the device's behaviours, faults included, shape its side of an
// exchange.

#include "sim/misbehaviour.h"

#include "sim/control_bytes.h"

#include <algorithm>

namespace sim::detail {

namespace {

// What NoEtx sends after the answer: more than the host reads after STX
// before it gives up looking for the ETX.
constexpr std::size_t kNoEtxFill = 120;
constexpr std::uint8_t kFill = 0x20;

}  // namespace

const Bytes kNoiseAfterEot{NAK, 0x33};

bool answersFrames(Behaviour b)
{
    switch (b) {
    case Behaviour::Busy:
    case Behaviour::Silent:
    case Behaviour::SilentAfterAck:
        return false;
    case Behaviour::Normal:
    case Behaviour::Garbage:
    case Behaviour::NoAckToFrame:
    case Behaviour::SilentAfterEnq:
    case Behaviour::NoStx:
    case Behaviour::CutOffMidAnswer:
    case Behaviour::NoEtx:
    case Behaviour::WrongChecksum:
    case Behaviour::ExtraAfterEot:
    case Behaviour::HangUpMidAnswer:
        return true;
    }
    return true;
}

std::optional<std::uint8_t> enquiryReply(Behaviour b, std::uint8_t garbage)
{
    switch (b) {
    case Behaviour::Normal:
    case Behaviour::SilentAfterAck:
    case Behaviour::NoAckToFrame:
    case Behaviour::SilentAfterEnq:
    case Behaviour::NoStx:
    case Behaviour::CutOffMidAnswer:
    case Behaviour::NoEtx:
    case Behaviour::WrongChecksum:
    case Behaviour::ExtraAfterEot:
    case Behaviour::HangUpMidAnswer:
        return ACK;
    case Behaviour::Busy:
        return NAK;
    case Behaviour::Garbage:
        return garbage;
    case Behaviour::Silent:
        return std::nullopt;
    }
    return std::nullopt;
}

Bytes answerOnWire(const Bytes &answer, Behaviour b, ChecksumSpan span)
{
    Bytes escaped;
    for (std::uint8_t byte : answer) {
        if (byte == DLE || byte == ETX)
            escaped.push_back(DLE);
        escaped.push_back(byte);
    }
    const Bytes &summed = span == ChecksumSpan::Unescaped ? answer : escaped;
    std::uint8_t sum = ETX;
    for (std::uint8_t byte : summed)
        sum ^= byte;
    if (b == Behaviour::WrongChecksum)
        sum ^= 0xFF;

    Bytes wire;
    // Room for the longest shape first: besides saving copies, GCC 12 at
    // -O3 then sees no growth of a one-byte buffer and no false bounds
    // warning in insert.
    wire.reserve(escaped.size() + 3 + kNoEtxFill);
    if (b != Behaviour::NoStx)
        wire.push_back(STX);
    if (b == Behaviour::CutOffMidAnswer || b == Behaviour::HangUpMidAnswer) {
        wire.insert(wire.end(), escaped.begin(), escaped.begin() + std::min<std::size_t>(2, escaped.size()));
    } else if (b == Behaviour::NoEtx) {
        wire.insert(wire.end(), escaped.begin(), escaped.end());
        wire.insert(wire.end(), kNoEtxFill, kFill);
    } else {
        wire.insert(wire.end(), escaped.begin(), escaped.end());
        wire.push_back(ETX);
        wire.push_back(sum);
    }
    return wire;
}

}  // namespace sim::detail
