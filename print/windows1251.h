#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace print {

// The text as Windows-1251 bytes, the code page receipt samples and the
// device's conversion start from: exactly one byte per character, its
// Windows-1251 byte or "?" where it has none. A surrogate pair is one
// character, and so is a surrogate without its partner. `missing`, when
// given, gets each character without a Windows-1251 form once, in the order
// of first appearance.
QByteArray toWindows1251(QStringView text, QString *missing = nullptr);

// The bytes as Windows-1251 text, one character per byte: the exact inverse
// of toWindows1251, so every byte of a file comes back as it was.
QString fromWindows1251(QByteArrayView bytes);

}  // namespace print
