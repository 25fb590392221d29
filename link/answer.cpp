/*
 * Writes a reception's bytes as hex text and cuts the answer code out of a sound one.
 */
#include "link/answer.h"

#include "link/control_bytes.h"
#include "link/hex_text.h"

namespace devlink {

QString Answer::received() const
{
    if (!started)
        return {};
    QString text = hexByte(STX);
    for (const char b : bytes)
        text += hexByte(quint8(b));
    return text;
}

std::optional<QString> Answer::code() const
{
    if (!sound())
        return std::nullopt;
    // Two digits a byte: in "02050003" byte 2 is "00", at index 4.
    return received().mid(4, 2);
}

}  // namespace devlink
