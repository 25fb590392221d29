#pragma once
// Writing a whole file so that afterwards it holds either all the new bytes
// or, after any failure, exactly what it held before.

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace print {

struct Replacement {
    bool ok = false;
    QFileDevice::FileError error = QFileDevice::NoError;  // when not ok
    // When not ok because what is at the path may not be replaced by a
    // file: why, for the user ("не обычный файл, а канал FIFO").
    QString refusal;
    int systemError = 0;  // the system's error number behind it, where one is known
    // Further names (hard links) the replaced file had. They keep its old
    // bytes: the new file is a file of its own.
    qint64 otherNames = 0;
};

// Puts `bytes` in the file at `path`, making it if it is missing. The bytes
// go to a temporary file beside it and reach the disk before that file takes
// the old one's place; a failure anywhere (no room, an I/O error, a folder
// that takes no new file, the rename) leaves the old file untouched.
// Only a regular file is replaced (a symlink's target where the path is a
// symlink): a pipe, a device, a socket or a folder is refused and left as
// it is. The new file keeps the old one's owner and permissions; where the
// owner cannot be kept, nothing is replaced.
Replacement replaceFileWithOutcome(const QString &path, const QByteArray &bytes);
// Why a replacement failed, in the user's words: the refusal, or "на диске
// нет места", "нет прав" and the like.
QString failureWords(const Replacement &replaced);

// The same, telling only whether it went through and, when asked, what
// went wrong.
bool replaceFile(const QString &path, const QByteArray &bytes,
                 QFileDevice::FileError *error = nullptr);

// What a path names, where that is no regular file: "папка", "канал FIFO",
// "устройство", "сокет"; empty for a regular file and for nothing at all.
// Follows symlinks.
QString specialFileKind(const QString &path);

// How the written bytes are made to reach the disk: fsync(2). A test puts
// in one that fails as a failing disk would (a tmpfs never fails it); it
// returns 0, or -1 with errno set. nullptr puts fsync back.
using DiskSync = int (*)(int fd);
void setDiskSync(DiskSync sync);

}  // namespace print
