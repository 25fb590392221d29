// The "Образец чека" menu: the sample opened from and saved to a text file.

#include "app/tform1.h"

#include "app/designed_widgets.h"
#include "app/sample_questions.h"
#include "app/sample_text.h"
#include "print/sample_file.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>

namespace app {

using designed::setTextFileFilters;

void TForm1::buildSampleMenu()
{
    N1 = menuBar()->addMenu(QStringLiteral("&Образец чека"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = N1->addAction(QStringLiteral("&Открыть"));
    N2->setObjectName(QStringLiteral("N2"));
    N2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    N3 = N1->addAction(QStringLiteral("&Сохранить"));
    N3->setObjectName(QStringLiteral("N3"));
    N3->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(N2, &QAction::triggered, this, &TForm1::N2Click);
    connect(N3, &QAction::triggered, this, &TForm1::N3Click);
}

QFileDialog *TForm1::OpenDialog1()
{
    if (!openDialog_)
        openDialog_ = sampleDialog("OpenDialog1", false);
    return openDialog_;
}

QFileDialog *TForm1::SaveDialog1()
{
    if (!saveDialog_)
        saveDialog_ = sampleDialog("SaveDialog1", true);
    return saveDialog_;
}

QFileDialog *TForm1::sampleDialog(const char *name, bool save)
{
    auto *dialog = new QFileDialog(this);
    dialog->setObjectName(QLatin1String(name));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    setTextFileFilters(*dialog);
    dialog->selectFile(QStringLiteral("*.txt"));
    if (save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        // Qt's own question would ask before saving over the sample's own
        // file too, and in its words: saveSample asks instead.
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        // A name that does not exist is taken too; opening it then fails.
        dialog->setFileMode(QFileDialog::AnyFile);
    }
    return dialog;
}

void TForm1::N2Click()
{
    // Asked before the dialog, while the user sees the text asked about;
    // "Не сохранять" drops it only once a file has been loaded in its place.
    if (!maySetSampleAside() || closed_)
        return;
    QFileDialog *dialog = OpenDialog1();
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().value(0).isEmpty())
        return;
    const QString path = dialog->selectedFiles().value(0);
    const print::SampleLoad loaded = print::loadSampleFile(path);
    if (!loaded.ok) {
        showError(loaded.error);
        return;
    }
    Memo2->setPlainText(loaded.text);
    Memo2->document()->setModified(false);
    setSampleFile(path);
}

void TForm1::N3Click()
{
    saveSample();
}

bool TForm1::saveSample()
{
    QFileDialog *dialog = SaveDialog1();
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().value(0).isEmpty())
        return false;
    const QString path = dialog->selectedFiles().value(0);
    // Saving again over the sample's own file is the ordinary save; any
    // other file there would lose its text. What is no regular file is not
    // asked about: the save refuses it and says why.
    if (QFileInfo(path).isFile() && !isSampleFile(path) && !askToReplaceFile(this, path))
        return false;
    const print::SampleSave saved = print::saveSampleFile(path, sampleText(*Memo2));
    if (!saved.ok) {
        showError(saved.error);
        return false;
    }
    // The text written is the text as it stands: nothing ran in between.
    Memo2->document()->setModified(false);
    setSampleFile(path);
    QMessageBox confirmation(QMessageBox::NoIcon, QStringLiteral("Сообщение"),
                             QStringLiteral("Файл  сохранен."), QMessageBox::Ok, this);
    confirmation.setInformativeText(saved.notice);  // other names that kept the old text
    confirmation.exec();
    return true;
}

bool TForm1::maySetSampleAside()
{
    // Changed is the document's modified flag: an edit sets it, a load or a
    // save clears it. An edit undone back to where the text was loaded or
    // saved counts as unchanged (the undo stack marks that place); the same
    // text typed over again counts as changed.
    if (unattended_ || !Memo2->document()->isModified())
        return true;
    switch (askAboutUnsavedSample(this, QFileInfo(sampleFile_).fileName())) {
    case UnsavedAnswer::Save:
        return saveSample() || unattended_;
    case UnsavedAnswer::Discard:
        return true;
    case UnsavedAnswer::Cancel:
        break;
    }
    // An end from outside may have answered for the user meanwhile.
    return unattended_;
}

void TForm1::setSampleFile(const QString &path)
{
    sampleFile_ = QFileInfo(path).absoluteFilePath();
    showTitle();
}

bool TForm1::isSampleFile(const QString &path) const
{
    // Compared as the files they are: another name of it, through a link
    // or "..", is the same file.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !sampleFile_.isEmpty() && !canonical.isEmpty() &&
           canonical == QFileInfo(sampleFile_).canonicalFilePath();
}

}  // namespace app
