#pragma once
// Qt's own texts (file dialogs, the text context menu, message box
// buttons) in the user's language, so that they do not stand in English
// inside a Russian window.

#include <QLocale>

class QCoreApplication;
class QTranslator;

namespace frontend {

// Loads Qt's translation for the user's locale, or the Russian one when Qt
// has none for it (a C or POSIX locale included), and installs it in the
// application, which owns it. Null when neither is installed on this
// machine: Qt then speaks English. Our own Russian words for what Qt's
// translation leaves out (a folder in the file dialog's "Type" column) are
// installed in any case.
QTranslator *installQtTranslations(QCoreApplication &app, const QLocale &userLocale = QLocale::system());

}  // namespace frontend
