// The "Образец чека" menu: the sample opened from and saved to a text file,
// the samples worked with last, and the way out of the program.

#include "app/tform1.h"

#include "app/designed_widgets.h"
#include "app/file_dialog_columns.h"
#include "app/sample_questions.h"
#include "app/sample_text.h"
#include "print/sample_file.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>

namespace app {

using designed::setTextFileFilters;

namespace {

// What the save dialog offers for a sample that has no file yet.
const QString newSampleName = QStringLiteral("чек.txt");

// Replaces in the memo each character a sample file cannot keep by "?",
// as one step Ctrl+Z takes back, leaving every other character, the line
// breaks included, where it is.
void putQuestionMarks(QPlainTextEdit &memo)
{
    QTextCursor cursor(memo.document());
    cursor.beginEditBlock();
    for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        // From the end, so that the places still to come stay where they were.
        for (qsizetype i = text.size() - 1; i >= 0; --i) {
            qsizetype from = i;
            if (text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())
                from = i - 1;
            const QStringView character = QStringView(text).sliced(from, i - from + 1);
            i = from;
            if (character.size() == 1 && character[0] == QChar::LineSeparator)
                continue;  // a line break of the sample
            if (print::storableText(character.toString()) == character)
                continue;
            cursor.setPosition(block.position() + int(from));
            cursor.setPosition(block.position() + int(from + character.size()), QTextCursor::KeepAnchor);
            cursor.insertText(QStringLiteral("?"));
        }
    }
    cursor.endEditBlock();
}

}  // namespace

void TForm1::buildSampleMenu()
{
    N1 = menuBar()->addMenu(QStringLiteral("&Образец чека"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = N1->addAction(QStringLiteral("&Открыть"));
    N2->setObjectName(QStringLiteral("N2"));
    N2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    RecentMenu = N1->addMenu(QStringLiteral("&Последние образцы"));
    RecentMenu->setObjectName(QStringLiteral("RecentMenu"));
    N3 = N1->addAction(QStringLiteral("&Сохранить"));
    N3->setObjectName(QStringLiteral("N3"));
    N3->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    SaveAsAction = N1->addAction(QStringLiteral("Сохранить &как…"));
    SaveAsAction->setObjectName(QStringLiteral("SaveAsAction"));
    SaveAsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    N1->addSeparator();
    QuitAction = N1->addAction(QStringLiteral("В&ыход"));
    QuitAction->setObjectName(QStringLiteral("QuitAction"));
    QuitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(N2, &QAction::triggered, this, &TForm1::N2Click);
    connect(N3, &QAction::triggered, this, &TForm1::N3Click);
    connect(SaveAsAction, &QAction::triggered, this, &TForm1::saveAsClick);
    // As the title bar's close: a changed sample is asked about first.
    connect(QuitAction, &QAction::triggered, this, &QWidget::close);
    showRecentSamples();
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
    showFileColumnsInRussian(*dialog);
    if (save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without an extension would be saved without one,
        // and the dialog's own filter would then hide the file.
        dialog->setDefaultSuffix(QStringLiteral("txt"));
        // Qt's own question would ask before saving over the sample's own
        // file too, and in its words: saveSampleAs asks instead.
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        // A name that does not exist is taken too; opening it then fails.
        dialog->setFileMode(QFileDialog::AnyFile);
    }
    return dialog;
}

QString TForm1::sampleFolder() const
{
    // The folder last used, while it is there; else where documents go.
    if (!sampleFolder_.isEmpty() && QFileInfo(sampleFolder_).isDir())
        return sampleFolder_;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void TForm1::N2Click()
{
    // Asked before the dialog, while the user sees the text asked about;
    // "Не сохранять" drops it only once a file has been loaded in its place.
    if (!maySetSampleAside() || closed_)
        return;
    QFileDialog *dialog = OpenDialog1();
    dialog->setDirectory(sampleFolder());
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().value(0).isEmpty())
        return;
    loadSample(dialog->selectedFiles().value(0));
}

void TForm1::openRecentSample(const QString &path)
{
    if (!maySetSampleAside() || closed_)
        return;
    if (!loadSample(path) && !QFileInfo::exists(path)) {
        // Gone since: the list no longer offers it.
        recentSamples_.removeAll(path);
        showRecentSamples();
    }
}

bool TForm1::loadSample(const QString &path)
{
    const print::SampleLoad loaded = print::loadSampleFile(path);
    if (!loaded.ok) {
        showError(loaded.error);
        return false;
    }
    Memo2->setPlainText(loaded.text);
    Memo2->document()->setModified(false);
    setSampleFile(path);
    return true;
}

void TForm1::N3Click()
{
    saveSample();
}

void TForm1::saveAsClick()
{
    saveSampleAs();
}

bool TForm1::saveSample()
{
    // The sample's own file is saved over without a dialog or a question,
    // as in any editor; a sample that has none yet is asked a name for.
    if (sampleFile_.isEmpty())
        return saveSampleAs();
    return writeSample(sampleFile_);
}

bool TForm1::saveSampleAs()
{
    QFileDialog *dialog = SaveDialog1();
    dialog->setDirectory(sampleFile_.isEmpty() ? sampleFolder() : QFileInfo(sampleFile_).absolutePath());
    dialog->selectFile(sampleFile_.isEmpty() ? newSampleName : QFileInfo(sampleFile_).fileName());
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().value(0).isEmpty())
        return false;
    const QString path = dialog->selectedFiles().value(0);
    // Saving again over the sample's own file is the ordinary save; any
    // other file there would lose its text. What is no regular file is not
    // asked about: the save refuses it and says why.
    if (QFileInfo(path).isFile() && !isSampleFile(path) && !askToReplaceFile(this, path))
        return false;
    return writeSample(path);
}

bool TForm1::writeSample(const QString &path)
{
    QString text = sampleText(*Memo2);
    // A character the file cannot keep would be lost in silence: the user
    // is shown where, and may save "?" in its place, as it prints.
    const QList<print::UnstorableLine> unstorable = print::unstorableLines(text);
    if (!unstorable.isEmpty()) {
        QStringList lines;
        for (const print::UnstorableLine &line : unstorable)
            lines << print::describeUnstorable(line);
        if (!askToSaveWithQuestionMarks(this, lines))
            return false;
        text = print::storableText(text);
    }
    const print::SampleSave saved = print::saveSampleFile(path, text);
    if (!saved.ok) {
        showError(saved.error);
        return false;
    }
    // The memo shows what the file now holds.
    if (!unstorable.isEmpty())
        putQuestionMarks(*Memo2);
    // The text written is the text as it stands: nothing ran in between.
    Memo2->document()->setModified(false);
    setSampleFile(path);
    QMessageBox confirmation(QMessageBox::NoIcon, QStringLiteral("Сообщение"),
                             QStringLiteral("Файл «%1» сохранен.").arg(QFileInfo(path).fileName()),
                             QMessageBox::Ok, this);
    confirmation.setObjectName(QStringLiteral("SampleSaved"));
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
    sampleFolder_ = QFileInfo(sampleFile_).absolutePath();
    recentSamples_ = frontend::withRecent(recentSamples_, sampleFile_);
    showRecentSamples();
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

void TForm1::setSampleOpeningEnabled(bool enabled)
{
    N2->setEnabled(enabled);
    RecentMenu->setEnabled(enabled && !recentSamples_.isEmpty());
}

void TForm1::showRecentSamples()
{
    RecentMenu->clear();
    // A name shared by two files is told apart by its folder.
    QStringList names;
    for (const QString &path : recentSamples_)
        names << QFileInfo(path).fileName();
    for (qsizetype i = 0; i < recentSamples_.size(); ++i) {
        const QString &path = recentSamples_[i];
        const QString shown = names.count(names[i]) > 1 ? QDir::toNativeSeparators(path) : names[i];
        // "&1" … "&5": the digit chooses it from the keyboard. An "&" of the
        // name is text.
        QAction *item = RecentMenu->addAction(
            QStringLiteral("&%1 %2").arg(i + 1).arg(QString(shown).replace(QLatin1Char('&'), QLatin1String("&&"))));
        item->setObjectName(QStringLiteral("RecentSample%1").arg(i + 1));
        item->setToolTip(QDir::toNativeSeparators(path));
        item->setStatusTip(QDir::toNativeSeparators(path));
        connect(item, &QAction::triggered, this, [this, path] { openRecentSample(path); });
    }
    if (!recentSamples_.isEmpty()) {
        RecentMenu->addSeparator();
        QAction *clear = RecentMenu->addAction(QStringLiteral("О&чистить список"));
        clear->setObjectName(QStringLiteral("ClearRecentSamples"));
        connect(clear, &QAction::triggered, this, [this] {
            recentSamples_.clear();
            showRecentSamples();
        });
    }
    RecentMenu->setEnabled(!recentSamples_.isEmpty() && N2->isEnabled());
}

}  // namespace app
