#pragma once
// Counts in words, with the Russian noun form the number takes.

#include <QString>

namespace devlink {

// "1 байт", "3 байта", "12 байт", "22 байта".
QString byteCount(qsizetype n);
// "1 чтение", "3 чтения", "11 чтений".
QString readCount(qsizetype n);

}  // namespace devlink
