/*
 * Asks two modal questions, each guarding text that would otherwise be lost. Both functions build
 * a warning box with their own captions, choose the buttons for Enter and Esc, block in exec() and
 * then see which button was clicked. Losing text takes a click on the one button that says so;
 * every other way out keeps it or saves it first.
 */
#include "app/sample_questions.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace app {

// No button has a mnemonic: a box takes a mnemonic's letter without Alt,
// and a cashier still typing when a box comes up would answer it.

UnsavedAnswer askAboutUnsavedSample(QWidget *parent, const QString &fileName)
{
    const QString text = fileName.isEmpty()
                             ? QStringLiteral("Сохранить изменённый образец чека?")
                             : QStringLiteral("Сохранить изменения в образце чека «%1»?").arg(fileName);
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), text, QMessageBox::NoButton,
                    parent);
    box.setObjectName(QStringLiteral("UnsavedSample"));
    box.setInformativeText(QStringLiteral("Если не сохранить, изменения будут потеряны."));
    QPushButton *save = box.addButton(QStringLiteral("Сохранить"), QMessageBox::AcceptRole);
    save->setObjectName(QStringLiteral("SaveSample"));
    QPushButton *discard = box.addButton(QStringLiteral("Не сохранять"), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("DiscardSample"));
    QPushButton *cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("KeepSample"));
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    // The return value is ignored: for custom buttons it is an opaque number, so the clicked
    // button is compared by pointer instead.
    box.exec();
    if (box.clickedButton() == save)
        return UnsavedAnswer::Save;
    if (box.clickedButton() == discard)
        return UnsavedAnswer::Discard;
    // Reached by the cancel button and also when clickedButton() is null.
    return UnsavedAnswer::Cancel;
}

bool askToReplaceFile(QWidget *parent, const QString &path)
{
    // Splits the path between the two texts: for "/home/user/a.txt" the question names "a.txt" and
    // the line below gives "/home/user". A relative path is shown with its full folder.
    const QFileInfo file(path);
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(),
                    QStringLiteral("Файл «%1» уже существует. Заменить его?").arg(file.fileName()),
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("ReplaceFile"));
    box.setInformativeText(QStringLiteral("Папка: %1\nЕсли заменить, прежний текст файла будет потерян.")
                               .arg(QDir::toNativeSeparators(file.absolutePath())));
    QPushButton *replace = box.addButton(QStringLiteral("Заменить"), QMessageBox::AcceptRole);
    replace->setObjectName(QStringLiteral("Replace"));
    QPushButton *keep = box.addButton(QStringLiteral("Не заменять"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("KeepFile"));
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    // True for the replace button alone; a null clickedButton() compares unequal and so keeps the
    // file.
    return box.clickedButton() == replace;
}

}  // namespace app
