/*
 * Strips the escapes from an answer byte by byte, keeping both checksums on the way.
 */
#include "link/answer_assembler.h"

#include "link/control_bytes.h"

namespace devlink {

bool AnswerAssembler::add(quint8 byte)
{
    if (ended_)
        return true;
    ++taken_;
    sumAsSent_ ^= byte;
    if (!escaped_ && byte == DLE) {
        escaped_ = true;
        return false;
    }
    // DLE ETX ETX ends at the second ETX; the first is data.
    ended_ = !escaped_ && byte == ETX;
    escaped_ = false;
    sumUnescaped_ ^= byte;
    bytes_.append(char(byte));
    return ended_;
}

}  // namespace devlink
