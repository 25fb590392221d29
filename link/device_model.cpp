/*
 * Reads single answer bytes from hex text, two digits per byte.
 */
#include "link/device_model.h"

#include "link/hex_text.h"

namespace devlink {

QString answerByteHex(const QString &answerHex, int k)
{
    return answerHex.mid(2 * k, 2);
}

QString stateCodeMode(const QString &answerHex, const DeviceModel &model)
{
    const QString code = answerByteHex(answerHex, model.stateCode.mode);
    // With the standard layout, 00001002 gives 02: byte 2 is the mark.
    return code == hexByte(model.stateCode.shiftedMark) ? answerByteHex(answerHex, model.stateCode.mode + 1) : code;
}

}  // namespace devlink
