#pragma once
// Who the program is to the desktop: its name, the desktop file that
// describes it (the task bar finds the program's icon through it), and the
// icon of its windows.

#include <QString>

namespace app {

// The desktop file's name without ".desktop", as it is installed.
inline const QString desktopFileName = QStringLiteral("tarvelin");

// Call once the QApplication exists.
void identifyApplication();

}  // namespace app
