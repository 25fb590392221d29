#pragma once
// A real, small file system that a test can fill up: a full disk is then a
// real ENOSPC from the kernel, not a mock.
//
// Mounting needs a mount namespace of the test's own: ownMountNamespace()
// runs the calling test function (and its data row) again in a child
// process under `unshare` (as root a new mount namespace, otherwise also a
// new user namespace), where the tmpfs is mounted. What the child mounts no
// other process sees, and it goes when the child ends, however it ends.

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

namespace own_mounts {

constexpr char insideVariable[] = "TARVELIN_OWN_MOUNT_NAMESPACE";

enum class Outcome { RunHere, Done, Skip };

struct Run {
    Outcome outcome;
    bool passed = false;
    QString report;  // the child's output, or why no tmpfs can be had
};

// RunHere where this process may mount (it is the child, or it is root on a
// machine without `unshare`); Skip where nothing can; otherwise runs the
// calling test function and data row in the child and says how it went.
inline Run ownMountNamespace()
{
    if (qEnvironmentVariableIsSet(insideVariable))
        return {Outcome::RunHere, false, {}};
    const bool root = ::geteuid() == 0;
    const QStringList unshare = root ? QStringList{QStringLiteral("--mount")}
                                     : QStringList{QStringLiteral("--user"), QStringLiteral("--map-root-user"),
                                                   QStringLiteral("--mount")};
    QProcess probe;
    probe.start(QStringLiteral("unshare"), unshare + QStringList{QStringLiteral("true")});
    const bool canUnshare = probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit &&
                            probe.exitCode() == 0;
    if (!canUnshare) {
        if (root)
            return {Outcome::RunHere, false, {}};  // mounts here, and unmounts at the end
        return {Outcome::Skip, false,
                QStringLiteral("a full file system needs a tmpfs: neither mount (not root) nor an "
                               "unprivileged user namespace (unshare --user) is permitted here")};
    }

    QString test = QString::fromLatin1(QTest::currentTestFunction());
    if (const char *row = QTest::currentDataTag())
        test += QLatin1Char(':') + QString::fromUtf8(row);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(insideVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                unshare + QStringList{QStringLiteral("--"), QCoreApplication::applicationFilePath(), test});
    const bool finished = child.waitForFinished(300000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    const bool passed = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                        !output.contains(QStringLiteral("SKIP   : "));
    return {Outcome::Done, passed, QStringLiteral("%1 in a mount namespace of its own:\n%2").arg(test, output)};
}

}  // namespace own_mounts

// Runs the rest of the test function where a tmpfs can be mounted.
#define TARVELIN_WITH_OWN_MOUNTS()                                                   \
    do {                                                                             \
        const own_mounts::Run run_ = own_mounts::ownMountNamespace();                \
        if (run_.outcome == own_mounts::Outcome::Skip)                               \
            QSKIP(qPrintable(run_.report));                                          \
        if (run_.outcome == own_mounts::Outcome::Done) {                             \
            QVERIFY2(run_.passed, qPrintable(run_.report));                          \
            return;                                                                  \
        }                                                                            \
    } while (false)
