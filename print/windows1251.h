#pragma once

#include <QByteArray>
#include <QStringView>

namespace print {

// The text as Windows-1251 bytes, the code page receipt samples and the
// device's conversion start from. A character with no Windows-1251 form
// becomes "?", one byte per character; `missing`, when given, collects each
// such character once.
QByteArray toWindows1251(QStringView text, QString *missing = nullptr);

}  // namespace print
