#pragma once
// Qt's own file dialog writes a file's size and date in the system's
// locale, whatever the program's: under C.UTF-8, the default of many
// installs, "8.08 KiB" and "18 Dec" in a Russian window. Its columns are
// also narrower than what they hold ("Тек…ент", "18.12.2…6").

#include <QString>

class QFileDialog;

namespace app {

// "13 байт", "2 байта", "8,08 кБ": a file's size as the dialog shows it.
// Qt's own has one word for every count of bytes ("13 байты").
QString fileSizeInRussian(qint64 bytes);

// Shows the dialog's sizes and dates in the program's locale (Russian), its
// size, type and date columns as wide as their contents, the name column
// taking what is left, in a dialog large enough for all four.
void showFileColumnsInRussian(QFileDialog &dialog);

}  // namespace app
