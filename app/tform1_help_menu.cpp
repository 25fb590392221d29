// The "Справка" menu: what the program is, and where it keeps what it keeps.

#include "app/tform1.h"

#include "app/command_history.h"
#include "frontend/command_line.h"
#include "frontend/saved_settings.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QMessageBox>

namespace app {

// Adds the help menu with its single item and answers that item with a modal box. The box's text
// is put together afresh at each opening, so it tells of the log file and the chosen registrar's
// log as they stand at that moment.
void TForm1::buildHelpMenu()
{
    HelpMenu = menuBar()->addMenu(QStringLiteral("Спр&авка"));
    HelpMenu->setObjectName(QStringLiteral("HelpMenu"));
    AboutAction = HelpMenu->addAction(QStringLiteral("&О программе"));
    AboutAction->setObjectName(QStringLiteral("AboutAction"));
    connect(AboutAction, &QAction::triggered, this, &TForm1::showAbout);
}

void TForm1::showAbout()
{
    // Read once, so that the test for an empty path and the path shown below agree.
    const QString traceFile = traceFilePath();
    QMessageBox box(QMessageBox::Information, QStringLiteral("О программе"),
                    QStringLiteral("%1 %2").arg(QApplication::applicationName(), frontend::programVersion()),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("AboutBox"));
    // Takes the place of the Information icon given to the constructor.
    box.setIconPixmap(windowIcon().pixmap(64, 64));
    // Each arg() fills the lowest-numbered marker left, so the calls go by number, not by place in
    // the text: the command history, %4, stands second but is filled last. The log file's own %1
    // is filled before that sentence goes in as %3.
    box.setInformativeText(
        QStringLiteral("Работа с фискальным регистратором через последовательный порт: поиск, "
                       "состояние, печать образца чека, отрезка.\n\n"
                       "Настройки: %1\n"
                       "Команды, набранные вручную: %4\n"
                       "Журнал обмена: в памяти программы, последние %2 событий; %3\n"
                       "Ошибки при закрытии извне: в стандартный поток ошибок (журнал сеанса).")
            .arg(QDir::toNativeSeparators(frontend::settingsLocation()))
            .arg(QLocale().toString(trace().capacity()))
            .arg(traceFile.isEmpty() ? QStringLiteral("в файл не пишется («Сервис» → «Журнал в файл…»).")
                                     : QStringLiteral("пишется в файл %1.").arg(QDir::toNativeSeparators(traceFile)))
            .arg(QDir::toNativeSeparators(commandHistoryLocation())));
    // Lets the user select the paths with the mouse to copy them.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

}  // namespace app
