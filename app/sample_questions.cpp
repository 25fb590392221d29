#include "app/sample_questions.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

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
    box.exec();
    if (box.clickedButton() == save)
        return UnsavedAnswer::Save;
    if (box.clickedButton() == discard)
        return UnsavedAnswer::Discard;
    return UnsavedAnswer::Cancel;
}
