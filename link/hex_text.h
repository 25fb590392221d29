#pragma once
// Device bytes travel through the program as two-digit upper-case hex texts
// ("06", "8C") and are compared as texts, not numbers.

#include <QString>
#include <QtGlobal>

namespace devlink {

QString hexByte(quint8 byte);

}  // namespace devlink
