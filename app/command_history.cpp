#include "app/command_history.h"

#include "frontend/saved_settings.h"
#include "link/hex_text.h"
#include "link/request_frame.h"
#include "print/file_replacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace app {

namespace {

const QString fileName = QStringLiteral("Tarvelin-commands.txt");

// The first line, for whoever opens the file; no command, so never read as one.
const QByteArray heading = QByteArrayLiteral(
    "# Tarvelin, окно «Команда ФР»: команды, отправленные вручную, по одной в строке "
    "(байт команды и данные в hex), последняя внизу\n");

// At most historyFileLimit bytes from the end of a file of `size` bytes
// open for reading, from the start of a line: the byte before them tells
// whether the first is one.
QByteArray tail(QFile &file, qint64 size)
{
    if (size <= historyFileLimit)
        return file.read(historyFileLimit);
    if (!file.seek(size - historyFileLimit - 1))
        return {};
    QByteArray bytes = file.read(historyFileLimit + 1);
    const qsizetype start = bytes.indexOf('\n');
    return start < 0 ? QByteArray() : bytes.mid(start + 1);
}

// The commands in a history file's bytes, oldest first.
QVector<CommandHistory::Entry> entriesOf(const QByteArray &text)
{
    CommandHistory history;
    for (const QByteArray &line : text.split('\n')) {
        // The command byte, then the data: what the window could send.
        const devlink::HexBytes parsed = devlink::parseHexBytes(QString::fromLatin1(line).trimmed());
        if (!parsed.bytes || parsed.bytes->isEmpty() || parsed.bytes->size() - 1 > devlink::maxRequestData)
            continue;
        history.add(CommandHistory::of({quint8(parsed.bytes->at(0)), parsed.bytes->mid(1)}));
    }
    return history.entries();
}

// A history file's bytes.
QByteArray textOf(const QVector<CommandHistory::Entry> &entries)
{
    QByteArray text = heading;
    for (const CommandHistory::Entry &entry : entries) {
        text += entry.command.toLatin1();
        if (!entry.data.isEmpty())
            text += ' ' + entry.data.toLatin1();
        text += '\n';
    }
    return text;
}

}  // namespace

CommandHistory::Entry CommandHistory::of(const devlink::ManualCommand &command)
{
    return {devlink::hexByte(command.command), devlink::spacedHex(command.data)};
}

bool CommandHistory::add(const Entry &entry)
{
    at_ = entries_.size();
    typed_ = {};
    if (!entries_.isEmpty() && entries_.last() == entry)
        return false;
    entries_.append(entry);
    if (entries_.size() > maxEntries)
        entries_.remove(0, entries_.size() - maxEntries);
    at_ = entries_.size();
    return true;
}

std::optional<CommandHistory::Entry> CommandHistory::last() const
{
    if (entries_.isEmpty())
        return std::nullopt;
    return entries_.last();
}

std::optional<CommandHistory::Entry> CommandHistory::older(const Entry &typed)
{
    if (at_ == 0)
        return std::nullopt;
    // Leaving the end saves the fields: with two entries, at_ goes 2, 1, 0, and typed_ is set at
    // 2.
    if (at_ == entries_.size())
        typed_ = typed;
    return entries_[--at_];
}

std::optional<CommandHistory::Entry> CommandHistory::newer()
{
    if (at_ >= entries_.size())
        return std::nullopt;
    ++at_;
    return at_ == entries_.size() ? typed_ : entries_[at_];
}

QString commandHistoryLocation()
{
#ifdef Q_OS_WIN
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/') + fileName;
#else
    return QFileInfo(frontend::settingsLocation()).absolutePath() + QLatin1Char('/') + fileName;
#endif
}

QVector<CommandHistory::Entry> readCommandHistory(const QString &path)
{
    QFile file;
#ifdef Q_OS_UNIX
    // Opened without waiting: a FIFO there would hold the window until
    // something wrote to it.
    const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0)
        return {};
    struct stat opened {};
    if (::fstat(handle, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        !file.open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(handle);
        return {};
    }
    const qint64 size = opened.st_size;
#else
    file.setFileName(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
#endif
    return entriesOf(tail(file, size));
}

QString writeCommandHistory(const QString &path, const QVector<CommandHistory::Entry> &entries)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const print::Replacement replaced = print::replaceFileWithOutcome(path, textOf(entries));
    return replaced.ok ? QString() : print::failureWords(replaced);
}

}  // namespace app
