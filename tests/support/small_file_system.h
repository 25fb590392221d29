#pragma once
// A real, small file system that a test can fill up: a full disk is then a
// real ENOSPC from the kernel, not a mock.
//
// Mounting needs a mount namespace of the test's own: ownMountNamespace()
// runs the calling test function (and its data row) again in a child
// process under `unshare` (as root a new mount namespace, otherwise also a
// new user namespace), where the tmpfs is mounted. What the child mounts no
// other process sees, and it goes when the child ends, however it ends.

#include "tests/support/own_namespace.h"

#include <QtTest>

#include <QProcess>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

class SmallFileSystem {
public:
    static constexpr qint64 page = 4096;

    // Mounts a tmpfs of `size` bytes on a fresh folder.
    explicit SmallFileSystem(qint64 size = 64 * 1024)
    {
        if (!folder_.isValid()) {
            why_ = QStringLiteral("no temporary folder");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(size) + ",mode=0700";
        if (::mount("tmpfs", QFile::encodeName(folder_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData()) != 0) {
            why_ = QStringLiteral("mount -t tmpfs: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        mounted_ = true;
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(folder_.path()).constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool mounted() const { return mounted_; }
    QString why() const { return why_; }
    QString path() const { return folder_.path(); }
    QString filePath(const QString &name) const { return folder_.filePath(name); }

    qint64 freeBytes() const
    {
        struct statvfs s {};
        if (::statvfs(QFile::encodeName(folder_.path()).constData(), &s) != 0)
            return -1;
        return qint64(s.f_bavail) * qint64(s.f_frsize);
    }

    // Fills the file system with a filler file, as dd would, until only
    // `leave` bytes (whole pages) are free. True when it is so.
    bool fill(qint64 leave = 0)
    {
        const QByteArray filler = QFile::encodeName(filePath(QStringLiteral(".filler")));
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(page, '\0');
        while (::write(fd, block.constData(), std::size_t(block.size())) > 0) {
        }
        const bool full = errno == ENOSPC;
        const off_t size = ::lseek(fd, 0, SEEK_END);
        const bool shrunk = leave == 0 || (size >= leave && ::ftruncate(fd, size - leave) == 0);
        ::close(fd);
        return full && shrunk && freeBytes() == leave;
    }
    // Takes the filler away again.
    void makeRoom() { QFile::remove(filePath(QStringLiteral(".filler"))); }

    // The names in the folder but the filler's.
    QStringList entries() const
    {
        QStringList names = QDir(path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral(".filler"));
        return names;
    }

private:
    QTemporaryDir folder_;
    bool mounted_ = false;
    QString why_;
};

// Runs the rest of the test function where a tmpfs can be mounted: in a
// mount namespace of its own, or here as root where there is none.
#define TARVELIN_WITH_OWN_MOUNTS()                                                             \
    TARVELIN_IN_OWN_NAMESPACES(QStringList{QStringLiteral("--mount")}, "TARVELIN_OWN_MOUNT_NAMESPACE", \
                               QStringLiteral("a full file system (a tmpfs)"), true)
