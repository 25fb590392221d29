/*
 * Keeps the port and speed between runs and supplies the default password, from the registry on
 * Windows and from an INI file elsewhere. Each function opens the store afresh through
 * openSettings. Errors come back as text to show: readConnection puts it beside the default
 * values, writeConnection returns it, and an empty string means success.
 */
#include "app/saved_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString passwordKey = QStringLiteral("Parol/default");
const QString builtInPassword = QStringLiteral("30");
const QString portKey = QStringLiteral("Port/prt");
const QString speedKey = QStringLiteral("Skor/skt");

// Call only once NoError is ruled out: any status but FormatError is worded as no access.
QString describe(QSettings::Status status)
{
    return status == QSettings::FormatError ? QStringLiteral("неверный формат")
                                            : QStringLiteral("нет доступа");
}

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

StoredConnection readConnection(const QString &defaultPort, const QString &defaultSpeed)
{
    const auto settings = openSettings();
    // Each key falls back by itself: a stored port without a stored speed comes back with the
    // default speed.
    StoredConnection stored{settings->value(portKey, defaultPort).toString(),
                            settings->value(speedKey, defaultSpeed).toString(), {}};
    // On an error both values are replaced, so a read one is never paired with a default.
    if (settings->status() != QSettings::NoError) {
        stored = {defaultPort, defaultSpeed,
                  QStringLiteral("Не удалось прочитать настройки (%1): %2.\n"
                                 "Порт и скорость взяты по умолчанию.")
                      .arg(describe(settings->status()), settings->fileName())};
        return stored;
    }
#ifndef Q_OS_WIN
    // The settings place exists from the first start on, still empty.
    const QString file = settings->fileName();
    // Only for a missing file: opening with WriteOnly would empty an existing one.
    if (!QFileInfo::exists(file)) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile(file).open(QIODevice::WriteOnly);
    }
#endif
    return stored;
}

QString writeConnection(const QString &port, const QString &speed)
{
    const auto settings = openSettings();
    settings->setValue(portKey, port);
    settings->setValue(speedKey, speed);
    // setValue only changes the values in memory; sync writes them out, so a failed write shows in
    // the status below.
    settings->sync();
    if (settings->status() == QSettings::NoError)
        return {};
    return QStringLiteral("Не удалось сохранить порт и скорость (%1): %2.")
        .arg(describe(settings->status()), settings->fileName());
}
