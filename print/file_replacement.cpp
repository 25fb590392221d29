#include "print/file_replacement.h"

#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

namespace print {

namespace {

QFileDevice::FileError fromErrno()
{
#ifdef Q_OS_UNIX
    if (errno == ENOSPC || errno == EDQUOT)
        return QFileDevice::ResourceError;
#endif
    return QFileDevice::WriteError;
}

// Makes the written bytes reach the disk, so that a file system that finds
// no room only when it writes them out says so now, not after the rename.
// QSaveFile's commit syncs too but does not look at the result.
QFileDevice::FileError syncToDisk(QSaveFile &file)
{
#ifdef Q_OS_UNIX
    int result;
    do
        result = ::fsync(file.handle());
    while (result == -1 && errno == EINTR);
    if (result == 0 || errno == EINVAL || errno == ENOTSUP)
        return QFileDevice::NoError;  // synced, or a file system that cannot sync
    return fromErrno();
#else
    // Windows reports a full disk at the write itself.
    Q_UNUSED(file);
    return QFileDevice::NoError;
#endif
}

}  // namespace

bool replaceFile(const QString &path, const QByteArray &bytes, QFileDevice::FileError *error)
{
    QSaveFile file(path);
    const auto fail = [&](QFileDevice::FileError why) {
        file.cancelWriting();  // the temporary file goes with the object
        if (error)
            *error = why == QFileDevice::NoError || why == QFileDevice::UnspecifiedError
                         ? QFileDevice::WriteError
                         : why;
        return false;
    };
    // Unbuffered: with QSaveFile's own buffer, a write error met only when
    // commit() flushes it is kept to itself, and the empty or cut file takes
    // the old one's place all the same.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.error());
    if (file.write(bytes) != bytes.size()) {
        // A short write sets no error of its own; errno tells why the rest failed.
        return fail(file.error() != QFileDevice::NoError ? file.error() : fromErrno());
    }
    if (const QFileDevice::FileError synced = syncToDisk(file); synced != QFileDevice::NoError)
        return fail(synced);
    if (!file.commit())
        return fail(file.error());
    if (error)
        *error = QFileDevice::NoError;
    return true;
}

}  // namespace print
