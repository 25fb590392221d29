/*
 * Sorts the byte read after an enquiry into a kind and keeps it for hex(); no byte gives the
 * defaults.
 */
#include "link/enq_reply.h"

#include "link/control_bytes.h"
#include "link/hex_text.h"

namespace devlink {

EnqReply EnqReply::of(std::optional<quint8> reply)
{
    if (!reply)
        return {};
    const Kind kind = *reply == ACK ? Kind::Ready : *reply == NAK ? Kind::Busy : Kind::Other;
    return {kind, *reply};
}

QString EnqReply::hex() const
{
    return none() ? QString() : hexByte(byte);
}

}  // namespace devlink
