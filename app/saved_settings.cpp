#include "app/saved_settings.h"

namespace {
const QString passwordKey = QStringLiteral("Parol/default");
const QString builtInPassword = QStringLiteral("30");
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

QString defaultPassword()
{
    return openSettings()->value(passwordKey, builtInPassword).toString();
}
