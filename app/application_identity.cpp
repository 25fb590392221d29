#include "app/application_identity.h"

#include <QApplication>
#include <QIcon>

namespace app {

void identifyApplication()
{
    QApplication::setApplicationName(QStringLiteral("Tarvelin"));
    QGuiApplication::setDesktopFileName(desktopFileName);
    // The icon the package installs, built into the program so that the
    // window has it wherever the program runs from.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tarvelin.svg")));
}

}  // namespace app
