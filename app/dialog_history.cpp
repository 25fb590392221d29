#include "app/dialog_history.h"

#include <QSettings>

namespace app {

void keepNoFileDialogHistory()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // A QFileDialog reads and writes its history through
    // QSettings(QSettings::UserScope, "QtProject"), the native format, whose
    // files on Linux go where this path says. Our own settings use the INI
    // format and a path of their own. No folder can be made under
    // /dev/null: the dialogs find nothing to read and write nothing.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
#endif
}

}  // namespace app
