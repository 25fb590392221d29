#pragma once
// The questions asked before the receipt sample's text, or a file's, is
// lost: unsaved text about to be set aside, a file about to be replaced.

#include <QString>
#include <QStringList>

class QWidget;

namespace app {

enum class UnsavedAnswer { Save, Discard, Cancel };

// Asks in a warning box (object name "UnsavedSample") whether to save the
// changed sample first; `fileName` names its file, empty for none. Enter
// saves, which only opens the save dialog; Esc, the title bar's close and a
// box closed without a button cancel: only "Не сохранять" drops the text.
UnsavedAnswer askAboutUnsavedSample(QWidget *parent, const QString &fileName);

// Asks (object name "ReplaceFile") whether the file at `path` may be
// replaced. Enter and Esc keep it: its old text cannot be got back.
bool askToReplaceFile(QWidget *parent, const QString &path);

// Asks (object name "UnstorableSample") whether to save a sample whose
// lines, as `lines` names them ("строка 3: ✓ Σ"), hold characters a sample
// file cannot keep, with "?" in their place. Enter and Esc save nothing.
bool askToSaveWithQuestionMarks(QWidget *parent, const QStringList &lines);

}  // namespace app
