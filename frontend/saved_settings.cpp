#include "frontend/saved_settings.h"

#include "print/file_replacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <optional>

namespace {

const QString passwordKey = QStringLiteral("Parol/default");
const QString builtInPassword = QStringLiteral("30");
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

#ifndef Q_OS_WIN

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

// The INI text with both texts set, every other key as it was; in `clean`
// whether the old text read as INI without a fault. QSettings does the
// merging, on a copy in a folder of its own beside the file: writing the
// file itself, it would put an empty file in its place on a full disk and
// report success. What it wrote is read back on a path it has never seen
// (it keeps what it read of each path) and must hold every key.
std::optional<QByteArray> merged(const QString &file, const QByteArray &old, const QString &port,
                                 const QString &speed, bool *clean, QFileDevice::FileError *error)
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
        expected = valuesOf(settings);
        settings.sync();
    }
    QByteArray text;
    const QString check = work.filePath(QStringLiteral("check.ini"));
    if (!readWhole(copy, &text) || !print::replaceFile(check, text, error))
        return std::nullopt;
    const QSettings written(check, QSettings::IniFormat);
    if (written.status() != QSettings::NoError || valuesOf(written) != expected) {
        *error = QFileDevice::ResourceError;  // cut short: the disk took part of it only
        return std::nullopt;
    }
    return text;
}

SettingsWrite writeIni(const QString &file, const QString &port, const QString &speed)
{
    const QFileInfo info(file);
    QByteArray old;
    if (info.isDir() || (info.exists() && !readWhole(file, &old)))
        return notSaved(describe(QSettings::AccessError), file);
    QDir().mkpath(info.absolutePath());

    bool clean = true;
    QFileDevice::FileError error = QFileDevice::NoError;
    const std::optional<QByteArray> text = merged(file, old, port, speed, &clean, &error);
    if (!text)
        return notSaved(describe(error), file);

    SettingsWrite result{true, {}, {}, {}};
    if (!clean) {
        // Whatever the user or another program wrote there is kept as it was.
        result.backup = file + QStringLiteral(".bak");
        if (!print::replaceFile(result.backup, old, &error))
            return notSaved(describe(error), result.backup);
        result.notice = QStringLiteral("Файл настроек %1 не удалось разобрать.\n"
                                       "Он сохранён как %2, порт и скорость записаны в новый файл.")
                            .arg(file, result.backup);
    }
    if (!print::replaceFile(file, *text, &error))
        return notSaved(describe(error), file);
    return result;
}

#endif

}  // namespace

std::unique_ptr<QSettings> openSettings()
{
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Tarvelin"),
                                       QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("Tarvelin"));
#endif
}

QString settingsLocation()
{
    return openSettings()->fileName();
}

QString defaultPassword()
{
    return openSettings()->value(passwordKey, builtInPassword).toString();
}

StoredConnection peekConnection(const QString &defaultPort, const QString &defaultSpeed)
{
    const auto settings = openSettings();
    const StoredConnection stored{settings->value(portKey, defaultPort).toString(),
                                  settings->value(speedKey, defaultSpeed).toString(), {}, false};
    if (settings->status() != QSettings::NoError)
        return {defaultPort, defaultSpeed,
                QStringLiteral("Не удалось прочитать настройки (%1): %2.\n"
                               "Порт и скорость взяты по умолчанию.")
                    .arg(describe(settings->status()), settings->fileName()),
                settings->status() == QSettings::AccessError};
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

SettingsWrite writeConnection(const QString &port, const QString &speed)
{
#ifdef Q_OS_WIN
    const auto settings = openSettings();
    settings->setValue(portKey, port);
    settings->setValue(speedKey, speed);
    settings->sync();
    if (settings->status() != QSettings::NoError)
        return notSaved(describe(settings->status()), settings->fileName());
    return {true, {}, {}, {}};
#else
    return writeIni(settingsLocation(), port, speed);
#endif
}
