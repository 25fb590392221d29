#include "print/file_replacement.h"

#include "port/system_names.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace print {

namespace {

std::atomic<DiskSync> diskSync{nullptr};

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
    const DiskSync sync = diskSync.load();
    int result;
    do
        result = sync ? sync(file.handle()) : ::fsync(file.handle());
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

#ifdef Q_OS_UNIX

QString kindInWords(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return QStringLiteral("папка");
    if (S_ISFIFO(mode))
        return QStringLiteral("канал FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("устройство");
    if (S_ISSOCK(mode))
        return QStringLiteral("сокет");
    return QStringLiteral("не файл");
}

// The new file takes the old one's owner and group (a save as root over a
// user's file must leave it the user's) and its mode, the bits Qt does not
// copy included. Empty when done; otherwise why not, for the user.
QString keepOwnerAndMode(int handle, const struct stat &old)
{
    struct stat now {};
    if (::fstat(handle, &now) != 0)
        return QStringLiteral("не удалось узнать владельца нового файла");
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(handle, old.st_uid, old.st_gid) != 0)
        return QStringLiteral("новому файлу нельзя оставить прежнего владельца (uid %1, gid %2)")
            .arg(old.st_uid)
            .arg(old.st_gid);
    // After the owner: a change of owner clears the set-ID bits.
    if (::fchmod(handle, old.st_mode & 07777) != 0)
        return QStringLiteral("новому файлу нельзя оставить прежние права");
    return {};
}

#endif

}  // namespace

QString specialFileKind(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat s {};
    if (::stat(port::nameForSystem(path).constData(), &s) != 0)
        return {};
    return kindInWords(s.st_mode);
#else
    return QFileInfo(path).isDir() ? QStringLiteral("папка") : QString();
#endif
}

Replacement replaceFileWithOutcome(const QString &path, const QByteArray &bytes)
{
    Replacement outcome;
#ifdef Q_OS_UNIX
    // What is there now, through a symlink as QSaveFile follows it. A pipe
    // or a device would be swapped for a regular file (as root even
    // /dev/full itself): never replace anything but a regular file.
    struct stat old {};
    const bool exists = ::stat(QFile::encodeName(path).constData(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        outcome.error = QFileDevice::OpenError;
        outcome.refusal = QStringLiteral("не обычный файл, а %1").arg(kindInWords(old.st_mode));
        return outcome;
    }
#endif
    QSaveFile file(path);
    const auto fail = [&](QFileDevice::FileError why, const QString &refusal = {}) {
        outcome.systemError = errno;
        file.cancelWriting();  // the temporary file goes with the object
        outcome.error = why == QFileDevice::NoError || why == QFileDevice::UnspecifiedError ? QFileDevice::WriteError
                                                                                          : why;
        outcome.refusal = refusal;
        return outcome;
    };
    // Unbuffered: with QSaveFile's own buffer, a write error met only when
    // commit() flushes it is kept to itself, and the empty or cut file takes
    // the old one's place all the same.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.error());
#ifdef Q_OS_UNIX
    if (exists) {
        if (const QString why = keepOwnerAndMode(file.handle(), old); !why.isEmpty())
            return fail(QFileDevice::PermissionsError, why);
        outcome.otherNames = qint64(old.st_nlink) - 1;
    }
#endif
    if (file.write(bytes) != bytes.size()) {
        // A short write sets no error of its own; errno tells why the rest failed.
        return fail(file.error() != QFileDevice::NoError ? file.error() : fromErrno());
    }
    if (const QFileDevice::FileError synced = syncToDisk(file); synced != QFileDevice::NoError)
        return fail(synced);
    if (!file.commit())
        return fail(file.error());
    outcome.ok = true;
    outcome.error = QFileDevice::NoError;
    return outcome;
}

QString failureWords(const Replacement &replaced)
{
    if (!replaced.refusal.isEmpty())
        return replaced.refusal;
    switch (replaced.error) {
    case QFileDevice::ResourceError: return QStringLiteral("на диске нет места");
    case QFileDevice::OpenError: return QStringLiteral("файл не создаётся");
    case QFileDevice::PermissionsError: return QStringLiteral("нет прав");
    default: return QStringLiteral("ошибка записи");
    }
}

bool replaceFile(const QString &path, const QByteArray &bytes, QFileDevice::FileError *error)
{
    const Replacement outcome = replaceFileWithOutcome(path, bytes);
    if (error)
        *error = outcome.error;
    return outcome.ok;
}

void setDiskSync(DiskSync sync)
{
    diskSync = sync;
}

}  // namespace print
