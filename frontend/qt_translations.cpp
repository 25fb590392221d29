#include "frontend/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QTranslator *installQtTranslations(QCoreApplication &app, const QLocale &userLocale)
{
    const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(&app);
    if (translator->load(userLocale, QStringLiteral("qtbase"), QStringLiteral("_"), directory) ||
        translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                         QStringLiteral("_"), directory)) {
        app.installTranslator(translator);
        return translator;
    }
    delete translator;
    return nullptr;
}
