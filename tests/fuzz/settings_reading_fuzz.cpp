// Any bytes as the settings file Tarvelin.ini, read as both fronts read it
// at start: the port, the speed and the password. Each is the default
// where the file does not name its key, never longer than the file; a
// settings file that cannot be read gives the defaults and says why; and a
// file of plain lines (sections, key=value with plain values) gives exactly
// the last value of each key in its section.

#include "frontend/saved_settings.h"
#include "tests/fuzz/fuzz_require.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdint>

namespace {

void require(bool holds, const char *what)
{
    fuzzRequire(holds, "settings reading", what);
}

const QString defaultPort = QStringLiteral("COM1");
const QString defaultSpeed = QStringLiteral("115200");
const QString defaultPasswordText = QStringLiteral("30");

// A file of plain lines only: "[Section]", "key=value" with letters for
// names and a value of letters, digits and "./:_-", or nothing. Such a
// file holds, for each section and key, its last value.
bool plainValues(const QByteArray &bytes, QHash<QString, QString> *values)
{
    static const QRegularExpression section(QStringLiteral("^\\[([A-Za-z]+)\\]$"));
    static const QRegularExpression entry(QStringLiteral("^([A-Za-z]+)=([A-Za-z0-9./:_-]+)$"));
    QString current;
    for (const QByteArray &raw : bytes.split('\n')) {
        const QString line = QString::fromLatin1(raw);
        if (line.isEmpty())
            continue;
        if (const auto m = section.match(line); m.hasMatch()) {
            current = m.captured(1);
            continue;
        }
        const auto m = entry.match(line);
        if (!m.hasMatch() || current.isEmpty())
            return false;
        values->insert(current + QLatin1Char('/') + m.captured(1), m.captured(2));
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // One file for every input, each with a modification time of its own:
    // QSettings keeps what it read of a path, and reads it again only when
    // its size or time changed. (A path for each input would grow that
    // cache without end.)
    static QTemporaryDir root;
    static qint64 run = 0;
    static const bool placed = [] {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root.path());
        return true;
    }();
    require(placed, "no settings folder");
    const QString file = root.filePath(QStringLiteral("Tarvelin.ini"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile out(file);
        require(out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size() && out.flush() &&
                    out.setFileTime(QDateTime::fromSecsSinceEpoch(1'000'000'000 + ++run, Qt::UTC),
                                    QFileDevice::FileModificationTime),
                "the test could not write the file");
    }
    require(frontend::settingsLocation() == file, "the settings are not read from the file under test");

    const frontend::StoredConnection stored = frontend::peekConnection(defaultPort, defaultSpeed);
    const QString password = frontend::defaultPassword();

    require(stored.port.size() <= qMax<qsizetype>(bytes.size(), defaultPort.size()) &&
                stored.speed.size() <= qMax<qsizetype>(bytes.size(), defaultSpeed.size()) &&
                password.size() <= qMax<qsizetype>(bytes.size(), defaultPasswordText.size()),
            "a value longer than the file");
    if (!stored.problem.isEmpty())
        require(stored.port == defaultPort && stored.speed == defaultSpeed, "an unreadable file's values taken");
    // A key the file does not name cannot be read from it.
    if (!bytes.contains("prt"))
        require(stored.port == defaultPort, "a port from a file that names none");
    if (!bytes.contains("skt"))
        require(stored.speed == defaultSpeed, "a speed from a file that names none");
    if (!bytes.contains("default"))
        require(password == defaultPasswordText, "a password from a file that names none");

    QHash<QString, QString> values;
    if (plainValues(bytes, &values)) {
        require(stored.problem.isEmpty(), "a plain file not read");
        require(stored.port == values.value(QStringLiteral("Port/prt"), defaultPort), "not the file's port");
        require(stored.speed == values.value(QStringLiteral("Skor/skt"), defaultSpeed), "not the file's speed");
        require(password == values.value(QStringLiteral("Parol/default"), defaultPasswordText),
                "not the file's password");
    }
    return 0;
}
