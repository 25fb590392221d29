/*
 * Shows the operator which sample lines will print differently, as a shortened list in a
 * three-button box, and turns the index of the button pressed into an answer.
 */
#include "app/unprintable_warning.h"

#include "app/question_box.h"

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
    // With 15 lines the box names 12 and adds a count of 3; with exactly 12 there is no count
    // line.
    if (lines.size() > linesNamed)
        named << QStringLiteral("и ещё строк: %1").arg(lines.size() - linesNamed);

    const int given =
        ask(parent, {"UnprintableWarning",
                     QStringLiteral("ФР напечатает эти знаки не так, как они видны в образце "
                                    "(их нет в его таблице знаков):"),
                     named.join(QLatin1Char('\n')) +
                         QStringLiteral("\n\nКак они выйдут на бумаге, показывает «Просмотр». Печатать всё равно?"),
                     {{QStringLiteral("&Печатать"), "PrintAnyway", QMessageBox::AcceptRole},
                      {QStringLiteral("Прос&мотр"), "ShowPreview", QMessageBox::ActionRole},
                      {QStringLiteral("Отмена"), "DoNotPrint", QMessageBox::RejectRole}},
                     2, 2});
    // The indexes follow the order of the button list above, so reordering the buttons means
    // changing this line too; anything but 0 or 1 counts as Cancel.
    return given == 0 ? UnprintableAnswer::Print : given == 1 ? UnprintableAnswer::Preview : UnprintableAnswer::Cancel;
}

}  // namespace app
