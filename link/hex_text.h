#pragma once
// Device bytes travel through the program as two-digit upper-case hex texts
// ("06", "8C") and are compared as texts, not numbers.

#include <QString>
#include <QtGlobal>

namespace devlink {

QString hexByte(quint8 byte);

// The value of a hex text as the password box holds it: one trailing "h" or
// "H" is allowed, lower-case digits count; anything else that is no hex
// digit (a space, a sign, "0x") makes the whole value 0, as does an empty
// text.
qint64 HexToInt(const QString &text);

// The byte a frame carries for the password box's text: the low 8 bits of
// its value ("1FF" is FF).
quint8 passwordByte(const QString &text);

}  // namespace devlink
