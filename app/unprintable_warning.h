#pragma once
// Before a print run: the lines whose characters the device prints as
// something else, and the operator's choice to print all the same, look at
// the preview first, or stop.

#include "print/unprintable.h"

class QWidget;

namespace app {

enum class UnprintableAnswer { Print, Preview, Cancel };

// Asks in a warning box (object name "UnprintableWarning"); Esc and Enter
// stop, as nothing has been sent yet.
UnprintableAnswer askAboutUnprintable(QWidget *parent, const QList<print::UnprintableLine> &lines);

}  // namespace app
