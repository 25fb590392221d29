#pragma once
// What one command brought: the reply to its enquiry, when the frame went
// out the answer, and what became of it.

#include "link/answer.h"
#include "link/enq_reply.h"

namespace devlink {

// What became of a command.
enum class CommandFailure {
    None,           // answered with code 00
    PortClosed,     // the port is closed, or did not open
    DeviceBusy,     // NAK to the enquiry
    NoReply,        // nothing, or a stray byte, in reply to the enquiry
    NoAnswer,       // ACK to the enquiry, then no answer
    DamagedAnswer,  // ACK to the enquiry, then an answer that failed its checksum
    FrameRefused,   // NAK to the frame
    Refused,        // answered with a code other than 00
    NotSent,        // the line did not take the enquiry or the frame
    Stopped,        // a stop request ended it before an answer came
};

struct Exchange {
    EnqReply enq;
    bool sent = false;  // the enquiry got ACK and the frame left whole
    Answer answer;      // as received when sent; none otherwise
    CommandFailure failure = CommandFailure::NoReply;
};

}  // namespace devlink
