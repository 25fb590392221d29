/*
 * Words the questions and hands each to ask(), which returns an index into the answers listed. The
 * order of the answers, the two indices after them (Enter, then Esc) and the comparison with the
 * result therefore hang together: moving an answer means changing all three.
 */
#include "app/sample_questions.h"

#include "app/question_box.h"

#include <QDir>
#include <QFileInfo>

namespace app {

// No button has a mnemonic: a box takes a mnemonic's letter without Alt,
// and a cashier still typing when a box comes up would answer it.

UnsavedAnswer askAboutUnsavedSample(QWidget *parent, const QString &fileName)
{
    const QString text = fileName.isEmpty()
                             ? QStringLiteral("Сохранить изменённый образец чека?")
                             : QStringLiteral("Сохранить изменения в образце чека «%1»?").arg(fileName);
    const int given = ask(parent, {"UnsavedSample", text,
                                   QStringLiteral("Если не сохранить, изменения будут потеряны."),
                                   {{QStringLiteral("Сохранить"), "SaveSample", QMessageBox::AcceptRole},
                                    {QStringLiteral("Не сохранять"), "DiscardSample", QMessageBox::DestructiveRole},
                                    {QStringLiteral("Отмена"), "KeepSample", QMessageBox::RejectRole}},
                                   0, 2});
    // Cancel takes whatever is neither 0 nor 1, so also the 2 that ask() returns for a box closed
    // unanswered.
    return given == 0 ? UnsavedAnswer::Save : given == 1 ? UnsavedAnswer::Discard : UnsavedAnswer::Cancel;
}

bool askToReplaceFile(QWidget *parent, const QString &path)
{
    const QFileInfo file(path);
    // True needs answer 0 to be given; Enter, Esc and an unanswered box all give 1. absolutePath()
    // completes a relative path, so the folder is shown in full.
    return ask(parent, {"ReplaceFile", QStringLiteral("Файл «%1» уже существует. Заменить его?").arg(file.fileName()),
                        QStringLiteral("Папка: %1\nЕсли заменить, прежний текст файла будет потерян.")
                            .arg(QDir::toNativeSeparators(file.absolutePath())),
                        {{QStringLiteral("Заменить"), "Replace", QMessageBox::AcceptRole},
                         {QStringLiteral("Не заменять"), "KeepFile", QMessageBox::RejectRole}},
                        1, 1}) == 0;
}

bool askToSaveWithQuestionMarks(QWidget *parent, const QStringList &lines)
{
    // Nothing is converted here: true only lets the caller go on. Each entry of `lines` gets a row
    // of its own above the question, and an empty list would still ask, with no characters named.
    return ask(parent, {"UnstorableSample",
                        QStringLiteral("Этих знаков нет в кодировке образцов чека (Windows-1251), "
                                       "файл не может их сохранить:"),
                        lines.join(QLatin1Char('\n')) +
                            QStringLiteral("\n\nСохранить образец с «?» на их месте? Так они и напечатаются."),
                        {{QStringLiteral("Сохранить с «?»"), "SaveWithQuestionMarks", QMessageBox::AcceptRole},
                         {QStringLiteral("Отмена"), "DoNotSave", QMessageBox::RejectRole}},
                        1, 1}) == 0;
}

}  // namespace app
