#include "frontend/saved_settings.h"

#include "frontend/named_registrars.h"

#include "link/device_model.h"
#include "link/hex_text.h"
#include "port/system_error_words.h"
#include "print/file_replacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace frontend {

namespace {

const QString passwordKey = QStringLiteral("Parol/default");
// Until the settings say otherwise, the password a new device answers to.
const QString builtInPassword = devlink::hexByte(devlink::standardModel.factoryPassword);
const QString portKey = QStringLiteral("Port/prt");
const QString speedKey = QStringLiteral("Skor/skt");

QString describe(QSettings::Status status)
{
    return status == QSettings::FormatError ? QStringLiteral("неверный формат")
                                            : QStringLiteral("нет доступа");
}

SettingsWrite notSaved(const QString &why, const QString &where)
{
    return {false, QStringLiteral("Не удалось сохранить порт и скорость (%1): %2.").arg(why, where), {}, {}};
}

StoredConnection notRead(const QString &why, const QString &where, const QString &defaultPort,
                         const QString &defaultSpeed, bool unreachable)
{
    return {defaultPort, defaultSpeed,
            QStringLiteral("Не удалось прочитать настройки (%1): %2.\n"
                           "Порт и скорость взяты по умолчанию.")
                .arg(why, where),
            unreachable, {}, {}};
}

#ifndef Q_OS_WIN

// QSettings reads its file as it is made, with a plain open() and to the
// end: a FIFO there would hold the program at its start until something
// writes to it, and a link to /dev/zero would be read until memory runs
// out. So the path is found through a format of our own that QSettings
// names in the same folder (the one it keeps for INI files, which a test
// may have moved) under another extension, never there to be read.
bool readNothing(QIODevice &, QSettings::SettingsMap &)
{
    return true;
}

bool writeNothing(QIODevice &, const QSettings::SettingsMap &)
{
    return false;
}

QString settingsFilePath()
{
    static const QSettings::Format probe =
        QSettings::registerFormat(QStringLiteral("tarvelin-where"), readNothing, writeNothing);
    const QSettings where(probe, QSettings::UserScope, QStringLiteral("Tarvelin"));
    return QFileInfo(where.fileName()).path() + QStringLiteral("/Tarvelin.ini");
}

// The settings file as it can be read: opened without waiting, a regular
// file only, and no more than the limit.
struct SettingsBytes {
    QByteArray bytes;
    QString problem;  // why it cannot be read, for the user; empty when it can (or is missing)
};

SettingsBytes readSettingsBytes(const QString &path)
{
    SettingsBytes read;
    const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0) {
        // Said as it is: a loop of links or a name too long is no denial.
        if (errno == EACCES || errno == EPERM)
            read.problem = QStringLiteral("нет доступа");
        else if (errno != ENOENT)
            read.problem = port::errnoWords(errno);
        return read;
    }
    struct stat opened {};
    const QString tooLong = QStringLiteral("файл больше %1 КБ").arg(settingsFileLimit / 1024);
    if (::fstat(handle, &opened) != 0) {
        read.problem = QStringLiteral("нет доступа");
    } else if (!S_ISREG(opened.st_mode)) {
        const QString kind = print::specialFileKind(path);
        read.problem = QStringLiteral("не обычный файл, а %1").arg(kind.isEmpty() ? QStringLiteral("не файл") : kind);
    } else if (opened.st_size > settingsFileLimit) {
        read.problem = tooLong;
    } else {
        QFile file;
        if (!file.open(handle, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
            read.problem = QStringLiteral("нет доступа");
        } else {
            // One that grew since is read no further than the limit.
            read.bytes = file.read(settingsFileLimit + 1);
            if (file.error() != QFileDevice::NoError)
                read.problem = QStringLiteral("нет доступа");
            else if (read.bytes.size() > settingsFileLimit)
                read.problem = tooLong;
        }
    }
    ::close(handle);
    if (!read.problem.isEmpty())
        read.bytes.clear();
    return read;
}

// UTF-16, as Windows Notepad saves "Unicode": with its byte-order mark, or
// without it, a Latin letter and its NUL byte first. An INI file starts
// with neither. QSettings reads no key of it.
bool isUtf16(const QByteArray &bytes)
{
    return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")
           || (bytes.size() >= 2 && (bytes[0] == '\0') != (bytes[1] == '\0'));
}

// The settings as QSettings reads them, once the file has been found fit
// to be read; or why not.
struct OpenedSettings {
    std::unique_ptr<QSettings> settings;
    QString problem;
    // A file there to be read, only in the wrong encoding: the close
    // replaces it (keeping it as .bak), as it does any file it cannot parse.
    bool replaceable = false;
};

OpenedSettings readableSettings()
{
    const QString path = settingsFilePath();
    const SettingsBytes read = readSettingsBytes(path);
    if (!read.problem.isEmpty())
        return {nullptr, read.problem, false};
    if (isUtf16(read.bytes))
        return {nullptr, QStringLiteral("неверный формат: UTF-16"), true};
    return {std::make_unique<QSettings>(path, QSettings::IniFormat), {}, false};
}

QString describe(QFileDevice::FileError error)
{
    return error == QFileDevice::ResourceError ? QStringLiteral("нет места на диске")
                                               : QStringLiteral("нет доступа");
}

using Values = QMap<QString, QVariant>;

Values valuesOf(const QSettings &settings)
{
    Values values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

bool isUtf8(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);  // decodes only when taken
    return !utf8.hasError();
}

bool readWhole(const QString &path, QByteArray *bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

// The INI text read back from a file of its own, on a path QSettings has
// never seen (it keeps what it read of each path): whether it holds
// exactly the expected values.
bool holds(const QTemporaryDir &work, const QString &name, const QByteArray &text, const Values &expected,
           QFileDevice::FileError *error)
{
    const QString check = work.filePath(name);
    if (!print::replaceFile(check, text, error))
        return false;
    const QSettings written(check, QSettings::IniFormat);
    return written.status() == QSettings::NoError && valuesOf(written) == expected;
}

// One line of an INI text: its bytes without the line end, and the end.
struct IniLine {
    QByteArray text;
    QByteArray end;
};

QList<IniLine> iniLines(const QByteArray &text)
{
    QList<IniLine> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        qsizetype next = end;
        if (next < text.size() && text[next] == '\r')
            ++next;
        if (next < text.size() && text[next] == '\n' && (next == end || text[next - 1] == '\r'))
            ++next;
        lines.append({text.mid(start, end - start), text.mid(end, next - end)});
        start = next;
    }
    return lines;
}

// The section a line opens ("Port" for "[Port]"), or nothing.
std::optional<QByteArray> sectionOf(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    if (!trimmed.startsWith('[') || !trimmed.endsWith(']'))
        return std::nullopt;
    return trimmed.mid(1, trimmed.size() - 2).trimmed();
}

bool setsKey(const QByteArray &line, const QByteArray &key)
{
    const qsizetype equals = line.indexOf('=');
    return equals > 0 && line.left(equals).trimmed() == key;
}

// A value line that ends in an unpaired backslash goes on in the next line.
bool goesOn(const QByteArray &line)
{
    qsizetype backslashes = 0;
    for (qsizetype i = line.size() - 1; i >= 0 && line[i] == '\\'; --i)
        ++backslashes;
    return backslashes % 2 == 1;
}

// The INI text with the line `key=...` of `section` put in, every other
// byte as it was: the user's comments, order and layout stay. A key that
// is there has its line replaced; a missing one goes after the last line
// of its section, a missing section at the end.
QByteArray withLine(const QByteArray &text, const QByteArray &section, const QByteArray &key,
                    const QByteArray &line)
{
    QList<IniLine> lines = iniLines(text);
    const QByteArray eol = text.contains("\r\n") ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    std::optional<QByteArray> current;
    qsizetype lastInSection = -1;
    bool replaced = false;
    bool continued = false;  // the line is part of the value above it...
    bool dropped = false;    // ...whose line was replaced: it goes with it
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (continued) {
            continued = goesOn(lines[i].text);
            if (dropped)
                lines.removeAt(i--);
            dropped = dropped && continued;
            continue;
        }
        if (const auto opened = sectionOf(lines[i].text)) {
            current = opened;
            if (*current == section)
                lastInSection = i;
            continue;
        }
        const bool comment = lines[i].text.trimmed().startsWith(';');
        if (!comment)
            continued = goesOn(lines[i].text);
        if (current != section)
            continue;
        if (!lines[i].text.trimmed().isEmpty())
            lastInSection = i;
        if (!comment && setsKey(lines[i].text, key)) {
            lines[i].text = line;
            replaced = true;
            dropped = continued;
        }
    }
    if (!replaced && lastInSection >= 0) {
        if (lines[lastInSection].end.isEmpty())
            lines[lastInSection].end = eol;
        lines.insert(lastInSection + 1, {line, eol});
    }
    QByteArray result;
    for (const IniLine &l : lines)
        result += l.text + l.end;
    if (!replaced && lastInSection < 0) {
        if (!result.isEmpty() && !result.endsWith('\n') && !result.endsWith('\r'))
            result += eol;
        if (!result.isEmpty() && !result.endsWith(eol + eol))
            result += eol;
        result += '[' + section + ']' + eol + line + eol;
    }
    return result;
}

// The line QSettings wrote for `key` of `section` in its own text (the
// value as it escapes it), or nothing where it wrote none.
std::optional<QByteArray> lineOf(const QByteArray &written, const QByteArray &section, const QByteArray &key)
{
    std::optional<QByteArray> current;
    for (const IniLine &line : iniLines(written)) {
        if (const auto opened = sectionOf(line.text))
            current = opened;
        else if (current == section && line.text.startsWith(key + '='))
            return line.text;
    }
    return std::nullopt;
}

// The lines of `section` in an INI text, its header first, without the
// empty lines that end it; empty when there is no such section.
QList<IniLine> sectionLines(const QByteArray &text, const QByteArray &section)
{
    QList<IniLine> found;
    std::optional<QByteArray> current;
    for (const IniLine &line : iniLines(text)) {
        if (const auto opened = sectionOf(line.text))
            current = opened;
        if (current == section)
            found.append(line);
    }
    while (!found.isEmpty() && found.last().text.trimmed().isEmpty())
        found.removeLast();
    return found;
}

// The INI text with `section` replaced by `block` (its lines as QSettings
// wrote them), where it stood or else at the end; every other line as it
// was. An empty block removes the section.
QByteArray withSection(const QByteArray &text, const QByteArray &section, const QList<IniLine> &block)
{
    const QByteArray eol = text.contains("\r\n") ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    QByteArray blockText;
    for (const IniLine &line : block)
        blockText += line.text + eol;
    QByteArray result;
    bool placed = false;
    bool inSection = false;  // the lines read now are the section's
    for (const IniLine &line : iniLines(text)) {
        if (const auto opened = sectionOf(line.text)) {
            if (inSection && !blockText.isEmpty())
                result += eol;  // the old section's closing empty line went with it
            inSection = *opened == section;
            if (inSection && !placed) {
                result += blockText;
                placed = true;
            }
        }
        if (!inSection)
            result += line.text + line.end;
    }
    if (!placed && !blockText.isEmpty()) {
        if (!result.isEmpty() && !result.endsWith('\n') && !result.endsWith('\r'))
            result += eol;
        if (!result.isEmpty() && !result.endsWith(eol + eol))
            result += eol;
        result += blockText;
    }
    return result;
}

// The INI text with both texts set, every other key as it was; in `clean`
// whether the old text read as INI without a fault. QSettings does the
// merging, on a copy in a folder of its own beside the file: writing the
// file itself, it would put an empty file in its place on a full disk and
// report success. Its text, read back, must hold every key; but where the
// old text was clean, the old text with only the two lines changed is
// taken, so that the user's comments (which QSettings drops) stay.
std::optional<QByteArray> merged(const QString &file, const QByteArray &old, const QString &port,
                                 const QString &speed, const std::optional<QList<NamedRegistrar>> &registrars,
                                 const std::optional<DeskState> &desk, bool *clean, QFileDevice::FileError *error)
{
    *error = QFileDevice::WriteError;
    const QFileInfo info(file);
    QTemporaryDir work(info.absoluteFilePath() + QStringLiteral("-XXXXXX"));
    if (!work.isValid())
        return std::nullopt;
    const QString copy = work.filePath(QStringLiteral("settings.ini"));
    if (!print::replaceFile(copy, old, error))
        return std::nullopt;

    Values expected;
    {
        QSettings settings(copy, QSettings::IniFormat);
        settings.allKeys();  // reads every section, which tells a format error
        // QSettings reads what is no UTF-8 as U+FFFD, and would write that back.
        *clean = settings.status() == QSettings::NoError && isUtf8(old);
        settings.setValue(portKey, port);
        settings.setValue(speedKey, speed);
        if (registrars)
            putNamedRegistrars(settings, *registrars);
        if (desk)
            putDeskState(settings, *desk);
        expected = valuesOf(settings);
        settings.sync();
    }
    QByteArray rewritten;
    if (!readWhole(copy, &rewritten))
        return std::nullopt;

    if (*clean) {
        const auto portLine = lineOf(rewritten, "Port", "prt");
        const auto speedLine = lineOf(rewritten, "Skor", "skt");
        if (portLine && speedLine) {
            QByteArray edited = withLine(withLine(old, "Port", "prt", *portLine), "Skor", "skt", *speedLine);
            QStringList replaced;
            if (registrars)
                replaced << registrarsSection;
            if (desk)
                replaced << windowSection << samplesSection;
            for (const QString &name : replaced) {
                const QByteArray section = name.toLatin1();
                edited = withSection(edited, section, sectionLines(rewritten, section));
            }
            if (holds(work, QStringLiteral("edited.ini"), edited, expected, error))
                return edited;
        }
    }
    if (!holds(work, QStringLiteral("check.ini"), rewritten, expected, error)) {
        if (*error == QFileDevice::NoError)
            *error = QFileDevice::ResourceError;  // cut short: the disk took part of it only
        return std::nullopt;
    }
    return rewritten;
}

// A file that holds a registrar's password is the user's alone: made so
// before the password is written into it (its replacement keeps the mode).
bool makePrivate(const QString &file)
{
    const QByteArray path = QFile::encodeName(file);
    struct stat s {};
    if (::stat(path.constData(), &s) != 0) {
        const int handle = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
        if (handle < 0)
            return false;
        ::close(handle);
        return true;
    }
    return (s.st_mode & 077) == 0 || ::chmod(path.constData(), s.st_mode & 07700) == 0;
}

bool holdsPassword(const std::optional<QList<NamedRegistrar>> &registrars)
{
    return registrars && std::any_of(registrars->begin(), registrars->end(),
                                     [](const NamedRegistrar &r) { return !r.password.isEmpty(); });
}

SettingsWrite writeIni(const QString &file, const QString &port, const QString &speed,
                       const std::optional<QList<NamedRegistrar>> &registrars, const std::optional<DeskState> &desk)
{
    const SettingsBytes read = readSettingsBytes(file);
    if (!read.problem.isEmpty())
        return notSaved(read.problem, file);
    const QByteArray &old = read.bytes;
    QDir().mkpath(QFileInfo(file).absolutePath());

    // Nothing of a UTF-16 file reads as keys: the new file starts empty.
    const bool utf16 = isUtf16(old);
    bool clean = true;
    QFileDevice::FileError error = QFileDevice::NoError;
    const std::optional<QByteArray> text =
        merged(file, utf16 ? QByteArray() : old, port, speed, registrars, desk, &clean, &error);
    clean = clean && !utf16;
    if (!text)
        return notSaved(describe(error), file);

    SettingsWrite result{true, {}, {}, {}};
    if (!clean) {
        // Whatever the user or another program wrote there is kept as it was.
        result.backup = file + QStringLiteral(".bak");
        const print::Replacement kept = print::replaceFileWithOutcome(result.backup, old);
        if (!kept.ok)
            return notSaved(kept.refusal.isEmpty() ? describe(kept.error) : kept.refusal, result.backup);
        result.notice = QStringLiteral("Файл настроек %1 не удалось разобрать.\n"
                                       "Он сохранён как %2, порт и скорость записаны в новый файл.")
                            .arg(file, result.backup);
    }
    if (holdsPassword(registrars) && !makePrivate(file))
        return notSaved(QStringLiteral("нет доступа"), file);
    const print::Replacement replaced = print::replaceFileWithOutcome(file, *text);
    if (!replaced.ok)
        return notSaved(replaced.refusal.isEmpty() ? describe(replaced.error) : replaced.refusal, file);
    return result;
}

#endif

#ifdef Q_OS_WIN
std::unique_ptr<QSettings> openSettings()
{
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Tarvelin"), QSettings::NativeFormat);
}
#endif

}  // namespace

QString settingsLocation()
{
#ifdef Q_OS_WIN
    return openSettings()->fileName();
#else
    return settingsFilePath();
#endif
}

QString defaultPassword()
{
#ifdef Q_OS_WIN
    return openSettings()->value(passwordKey, builtInPassword).toString();
#else
    // A file that cannot be read is told with the port and speed.
    const OpenedSettings opened = readableSettings();
    return opened.settings ? opened.settings->value(passwordKey, builtInPassword).toString() : builtInPassword;
#endif
}

StoredConnection peekConnection(const QString &defaultPort, const QString &defaultSpeed)
{
#ifdef Q_OS_WIN
    const auto settings = openSettings();
#else
    const OpenedSettings opened = readableSettings();
    if (!opened.settings)
        return notRead(opened.problem, settingsLocation(), defaultPort, defaultSpeed, !opened.replaceable);
    const std::unique_ptr<QSettings> &settings = opened.settings;
#endif
    StoredConnection stored{settings->value(portKey, defaultPort).toString(),
                            settings->value(speedKey, defaultSpeed).toString(), {}, false, {}, {}};
    stored.registrars = namedRegistrars(*settings);
    stored.desk = deskState(*settings);
    if (settings->status() != QSettings::NoError)
        return notRead(describe(settings->status()), settings->fileName(), defaultPort, defaultSpeed,
                       settings->status() == QSettings::AccessError);
    return stored;
}

StoredConnection readConnection(const QString &defaultPort, const QString &defaultSpeed)
{
    const StoredConnection stored = peekConnection(defaultPort, defaultSpeed);
    if (!stored.problem.isEmpty())
        return stored;
#ifndef Q_OS_WIN
    // The settings place exists from the first start on, still empty.
    const QString file = settingsLocation();
    if (!QFileInfo::exists(file)) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile(file).open(QIODevice::WriteOnly);
    }
#endif
    return stored;
}

SettingsWrite writeConnection(const QString &port, const QString &speed,
                              const std::optional<QList<NamedRegistrar>> &registrars,
                              const std::optional<DeskState> &desk)
{
#ifdef Q_OS_WIN
    const auto settings = openSettings();
    settings->setValue(portKey, port);
    settings->setValue(speedKey, speed);
    if (registrars)
        putNamedRegistrars(*settings, *registrars);
    if (desk)
        putDeskState(*settings, *desk);
    settings->sync();
    if (settings->status() != QSettings::NoError)
        return notSaved(describe(settings->status()), settings->fileName());
    return {true, {}, {}, {}};
#else
    return writeIni(settingsLocation(), port, speed, registrars, desk);
#endif
}

}  // namespace frontend
