// The whole-or-nothing file replacement: a sync that fails keeps the old
// file, only regular files are replaced, the owner and mode stay, and a
// file with other names says so.

#include "print/file_replacement.h"

#include <QtTest>

#include <QProcess>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The failing disk's sync: fails `failures` times with `failError`, then
// does what fsync does.
int failError = 0;
int failures = 0;
// Counted on failing and passing calls alike, so a test can tell that the replacement really went
// through this function.
int syncCalls = 0;

int failingSync(int fd)
{
    ++syncCalls;
    if (failures > 0) {
        --failures;
        errno = failError;
        return -1;
    }
    // Once the failures are used up the real sync runs, so a caller that tries again succeeds:
    // with EINTR twice, the third call gets here.
    return ::fsync(fd);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A failed QVERIFY or QCOMPARE here returns from this helper only: the test is marked failed, but
// its function goes on.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

struct stat statOf(const QString &path)
{
    // Zeroed first since the result of stat is not checked; stat follows symlinks, so for a link
    // the values are those of its target.
    struct stat s {};
    ::stat(QFile::encodeName(path).constData(), &s);
    return s;
}

// Its presence tells the test program that it is the child started by
// ownerThatCannotBeKeptReplacesNothing(); its value is the path of the file to replace.
constexpr char inUserNamespace[] = "TARVELIN_IN_USER_NAMESPACE";

}  // namespace

class TestFileReplacement : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void failedSyncKeepsTheOldFile_data();
    void failedSyncKeepsTheOldFile();
    void onlyRegularFilesAreReplaced_data();
    void onlyRegularFilesAreReplaced();
    void ownerAndModeAreKept_data();
    void ownerAndModeAreKept();
    void ownerThatCannotBeKeptReplacesNothing();
    void otherNamesKeepTheOldText();

private:
    QString kept(const QString &name) const { return dir_->filePath(name); }
    QStringList entries() const
    {
        // System brings in FIFOs, sockets, device nodes and dangling links, Hidden the dot files,
        // so a leftover temporary file shows whatever its name.
        return QDir(dir_->path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    std::unique_ptr<QTemporaryDir> dir_;
};

// Qt Test runs this before every test function and every data row, so each row starts in an empty
// directory with no failures pending.
void TestFileReplacement::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    failures = 0;
    syncCalls = 0;
}

void TestFileReplacement::cleanup()
{
    // cleanup() runs after a failed test too, so failingSync does not stay in place for the tests
    // that follow.
    print::setDiskSync(nullptr);
    dir_.reset();
}

void TestFileReplacement::failedSyncKeepsTheOldFile_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("times");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<QFileDevice::FileError>("reported");
    // A disk that takes the bytes but fails to write them out: the new file
    // may not be there, so it must not take the old one's place.
    QTest::newRow("I/O error") << EIO << 1 << false << QFileDevice::WriteError;
    QTest::newRow("no room, found at the sync") << ENOSPC << 1 << false << QFileDevice::ResourceError;
    QTest::newRow("quota, found at the sync") << EDQUOT << 1 << false << QFileDevice::ResourceError;
    // Not failures of the disk.
    QTest::newRow("interrupted, then synced") << EINTR << 2 << true << QFileDevice::NoError;
    // fsync reports EINVAL for a file that does not support syncing; one such answer counts as
    // done, while EINTR above has to be repeated until it succeeds.
    QTest::newRow("a file system that cannot sync") << EINVAL << 1 << true << QFileDevice::NoError;
}

void TestFileReplacement::failedSyncKeepsTheOldFile()
{
    QFETCH(int, error);
    QFETCH(int, times);
    QFETCH(bool, replaced);
    QFETCH(QFileDevice::FileError, reported);
    const QString path = kept("sample.txt");
    writeAll(path, "OLD\r\n");
    failError = error;
    failures = times;
    print::setDiskSync(failingSync);

    // A value no row expects: success has to write NoError over it, not merely leave it alone.
    QFileDevice::FileError why = QFileDevice::UnspecifiedError;
    QCOMPARE(print::replaceFile(path, "NEW\r\n", &why), replaced);
    QCOMPARE(why, reported);
    QVERIFY(syncCalls >= times);
    QCOMPARE(readAll(path), replaced ? QByteArray("NEW\r\n") : QByteArray("OLD\r\n"));
    QCOMPARE(entries(), QStringList{"sample.txt"});  // no temporary file left behind
}

void TestFileReplacement::onlyRegularFilesAreReplaced_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("words");
    QTest::newRow("FIFO") << "fifo" << "канал FIFO";
    // Made here, never the machine's own /dev/null: a fault would replace it.
    QTest::newRow("device node") << "device" << "устройство";
    QTest::newRow("symlink to a device node") << "link" << "устройство";
    QTest::newRow("socket") << "socket" << "сокет";
    QTest::newRow("folder") << "folder" << "папка";
}

void TestFileReplacement::onlyRegularFilesAreReplaced()
{
    QFETCH(QString, kind);
    QFETCH(QString, words);
    const QString path = kept("target");
    const QByteArray name = QFile::encodeName(path);
    int listening = -1;
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(name.constData(), 0644), 0);
    } else if (kind == "device" || kind == "link") {
        const QString node = kind == "device" ? path : kept("null");
        if (::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("making a device node needs root");
        if (kind == "link")
            QVERIFY(QFile::link(node, path));
    } else if (kind == "socket") {
        listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path is a short fixed array. Strictly less leaves room for the closing zero, which
        // the zeroed address supplies after the copy.
        QVERIFY(std::size_t(name.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        QCOMPARE(::bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    } else {
        QVERIFY(QDir().mkdir(path));
    }
    // Taken through the link in the link row: a regular file put in place of the link would show
    // as another inode.
    const struct stat before = statOf(path);
    const QStringList entriesBefore = entries();

    const print::Replacement outcome = print::replaceFileWithOutcome(path, "NEW\r\n");

    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.refusal, "не обычный файл, а " + words);
    QCOMPARE(print::specialFileKind(path), words);
    // Still the very thing it was, and nothing left beside it.
    const struct stat after = statOf(path);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_rdev, before.st_rdev);
    QCOMPARE(entries(), entriesBefore);
    if (listening >= 0)
        ::close(listening);
}

void TestFileReplacement::ownerAndModeAreKept_data()
{
    QTest::addColumn<uint>("owner");
    QTest::addColumn<uint>("group");
    QTest::addColumn<uint>("mode");
    // A save as root over a user's file: the user's it stays.
    QTest::newRow("a user's file, 0640") << 1000u << 1000u << 0640u;
    QTest::newRow("another group, shared, set-group-ID") << 1000u << 2345u << 02664u;
    QTest::newRow("private") << 54321u << 54321u << 0600u;
    // Needs no root, since the file is its user's already: this row runs where the ones above may
    // be skipped.
    QTest::newRow("one's own, read-only to others") << uint(::geteuid()) << uint(::getegid()) << 0644u;
}

void TestFileReplacement::ownerAndModeAreKept()
{
    QFETCH(uint, owner);
    QFETCH(uint, group);
    QFETCH(uint, mode);
    const QString path = kept("sample.txt");
    writeAll(path, "OLD\r\n");
    const QByteArray name = QFile::encodeName(path);
    if (::chown(name.constData(), owner, group) != 0)
        QSKIP("giving a file to another user needs root");
    // The mode comes after the owner, since chown may clear the set-group-ID bit that one row asks
    // for.
    QCOMPARE(::chmod(name.constData(), mode), 0);
    // A file overwritten in place would keep this number.
    const ino_t oldFile = statOf(path).st_ino;

    QVERIFY(print::replaceFile(path, "NEW\r\n"));

    const struct stat after = statOf(path);
    QVERIFY(after.st_ino != oldFile);  // a new file took the old one's place
    QCOMPARE(readAll(path), QByteArray("NEW\r\n"));
    QCOMPARE(uint(after.st_uid), owner);
    QCOMPARE(uint(after.st_gid), group);
    // 07777 keeps permission and set-ID bits and drops the file type: 0102664 becomes 02664.
    QCOMPARE(uint(after.st_mode & 07777), mode);
}

// Runs in two processes: the first makes the file and starts this same program inside the
// namespace; the second, told by the variable, does the replacing and checks the refusal. The
// first then checks the file from outside, where the owner's real number shows.
void TestFileReplacement::ownerThatCannotBeKeptReplacesNothing()
{
    // A user's namespace where only this process's own user exists: a file
    // of any other owner cannot be given back to it.
    if (!qEnvironmentVariableIsSet(inUserNamespace)) {
        // Tries the namespace on a command that does nothing first, so a system that lacks unshare
        // or forbids it gives a skip, not a failure.
        QProcess probe;
        probe.start("unshare", {"--user", "--map-root-user", "true"});
        if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
            QSKIP("needs a user namespace (unshare --user)");
        const QString file = kept("sample.txt");
        writeAll(file, "OLD\r\n");
        // Writable by all: the namespace's root has no rights over it.
        if (::chown(QFile::encodeName(file).constData(), 1000, 1000) != 0)
            QSKIP("giving a file to another user needs root");
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0666), 0);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(inUserNamespace, file);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Only the caller's own user is mapped, to root; user 1000 has no number inside. The
        // function name as argument makes the child run just this test.
        child.start("unshare", {"--user", "--map-root-user", "--", QCoreApplication::applicationFilePath(),
                                QTest::currentTestFunction()});
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        // A skipped test exits with 0 as well, so the output is searched for it too.
        QVERIFY2(child.exitCode() == 0 && !output.contains("SKIP   : "), qPrintable(output));
        QCOMPARE(readAll(file), QByteArray("OLD\r\n"));
        QCOMPARE(uint(statOf(file).st_uid), 1000u);
        QCOMPARE(entries(), QStringList{"sample.txt"});
        return;
    }
    const QString file = qEnvironmentVariable(inUserNamespace);
    const print::Replacement outcome = print::replaceFileWithOutcome(file, "NEW\r\n");
    QVERIFY(!outcome.ok);
    QVERIFY2(outcome.refusal.startsWith("новому файлу нельзя оставить прежнего владельца"),
             qPrintable(outcome.refusal));
    QCOMPARE(readAll(file), QByteArray("OLD\r\n"));
}

void TestFileReplacement::otherNamesKeepTheOldText()
{
    const QString path = kept("sample.txt");
    const QString other = kept("also.txt");
    writeAll(path, "OLD\r\n");
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);

    const print::Replacement outcome = print::replaceFileWithOutcome(path, "NEW\r\n");

    QVERIFY(outcome.ok);
    // Two names less the replaced one make 1. After that path has a new file of its own, hence 0
    // below.
    QCOMPARE(outcome.otherNames, 1);
    QCOMPARE(readAll(path), QByteArray("NEW\r\n"));
    // The second name still leads to the old inode; only path was given the new one.
    QCOMPARE(readAll(other), QByteArray("OLD\r\n"));

    // A file of one name has none to tell of.
    QCOMPARE(print::replaceFileWithOutcome(path, "NEWER\r\n").otherNames, 0);
}

QTEST_GUILESS_MAIN(TestFileReplacement)
#include "test_file_replacement.moc"
