/*
 * Builds a modal warning from the lines that will print differently and turns the button pressed
 * into an answer for the caller. It sends nothing and changes nothing itself, and every way out
 * other than the two named buttons counts as a cancel.
 */
#include "app/unprintable_warning.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace app {

namespace {

// A long sample names its first lines; the count says how many more.
constexpr int linesNamed = 12;

}  // namespace

UnprintableAnswer askAboutUnprintable(QWidget *parent, const QList<print::UnprintableLine> &lines)
{
    QStringList named;
    for (qsizetype i = 0; i < lines.size() && i < linesNamed; ++i)
        named << print::describeUnprintable(lines[i]);
    // With 15 lines, 12 are described and the last entry says 3 more; with exactly 12 there is no
    // such entry.
    if (lines.size() > linesNamed)
        named << QStringLiteral("и ещё строк: %1").arg(lines.size() - linesNamed);

    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(),
                    QStringLiteral("ФР напечатает эти знаки не так, как они видны в образце "
                                   "(их нет в его таблице знаков):"),
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("UnprintableWarning"));
    box.setInformativeText(named.join(QLatin1Char('\n')) +
                           QStringLiteral("\n\nКак они выйдут на бумаге, показывает «Просмотр». "
                                          "Печатать всё равно?"));
    QPushButton *print = box.addButton(QStringLiteral("&Печатать"), QMessageBox::AcceptRole);
    print->setObjectName(QStringLiteral("PrintAnyway"));
    QPushButton *preview = box.addButton(QStringLiteral("Прос&мотр"), QMessageBox::ActionRole);
    preview->setObjectName(QStringLiteral("ShowPreview"));
    QPushButton *cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("DoNotPrint"));
    // The cancel button is both default and escape button, so Enter, Esc and closing the box all
    // lead to the same answer.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // With custom buttons the value returned by exec() does not name the choice, so the clicked
    // button is compared by pointer.
    if (box.clickedButton() == print)
        return UnprintableAnswer::Print;
    if (box.clickedButton() == preview)
        return UnprintableAnswer::Preview;
    return UnprintableAnswer::Cancel;
}

}  // namespace app
