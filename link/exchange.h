#pragma once
// What one command brought: the reply to its enquiry and, when the frame
// went out, the answer.

#include "link/answer.h"
#include "link/enq_reply.h"

namespace devlink {

struct Exchange {
    EnqReply enq;
    bool sent = false;  // the enquiry got ACK and the frame left whole
    Answer answer;      // as received when sent; none otherwise
};

}  // namespace devlink
