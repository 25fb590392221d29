#include "app/interface_language.h"

#include "frontend/qt_translations.h"

#include <QApplication>
#include <QLocale>

namespace app {

void speakRussian(QApplication &app)
{
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    // Under C.UTF-8 or an English locale a Russian window would otherwise
    // get English dates and file types in its dialogs, and under another
    // language that language's buttons.
    QLocale::setDefault(russian);
    frontend::installQtTranslations(app, russian);
}

}  // namespace app
