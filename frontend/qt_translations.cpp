#include "frontend/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace frontend {

namespace {

// What Qt's Russian leaves in English: the file dialog's "Type" column
// names a folder through a context (QAbstractFileIconProvider) that its
// translation does not hold. Asked after Qt's own translation, so it
// answers only where that one has nothing.
class OwnQtWords final : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char *context, const char *sourceText, const char * = nullptr,
                      int = -1) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0 || !sourceText)
            return {};
        static const struct {
            const char *english;
            const char *russian;
        } words[] = {
            {"Folder", "Папка"},     {"File Folder", "Папка"}, {"Drive", "Диск"},
            {"Shortcut", "Ярлык"},   {"Alias", "Псевдоним"},   {"Unknown", "Неизвестно"},
        };
        for (const auto &word : words)
            if (qstrcmp(sourceText, word.english) == 0)
                return QString::fromUtf8(word.russian);
        return {};
    }
    bool isEmpty() const override { return false; }
};

}  // namespace

QTranslator *installQtTranslations(QCoreApplication &app, const QLocale &userLocale)
{
    // Installed first, so asked last.
    app.installTranslator(new OwnQtWords(&app));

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

}  // namespace frontend
