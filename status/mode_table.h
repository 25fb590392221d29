#pragma once

#include <QString>

namespace status {

// The words for a mode code ("00", "A7"), compared as whole texts; empty for
// a code the device is not known to report.
QString modeText(const QString &code);

}  // namespace status
