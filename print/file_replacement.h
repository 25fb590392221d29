#pragma once
// Writing a whole file so that afterwards it holds either all the new bytes
// or, after any failure, exactly what it held before.

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace print {

// Puts `bytes` in the file at `path`, making it if it is missing. The bytes
// go to a temporary file beside it and reach the disk before that file takes
// the old one's place; a failure anywhere (no room, an I/O error, a folder
// that takes no new file, the rename) leaves the old file untouched and
// returns false, with what went wrong in `error` when asked.
bool replaceFile(const QString &path, const QByteArray &bytes,
                 QFileDevice::FileError *error = nullptr);

}  // namespace print
