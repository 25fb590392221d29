#pragma once
// Names as the system gives them and takes them, and as messages show them.
//
// A file or device name is bytes to the system. One that is no UTF-8 (a
// Windows-1251 name from a share or a FAT stick) would come out of the
// usual decoding with its letters replaced, and lead nowhere when given
// back: such a name is read as Windows-1251 (which has a character for
// nearly every byte, so the name reads as its author wrote it) and kept
// with its bytes, which are what the system gets back for it.
//
// A name put into a message may hold anything a setting or a command line
// can: a line break would forge lines of their own in an error or a log,
// and 100 KB of it would bury the message. Messages show it escaped and
// cut.

#include <QByteArray>
#include <QString>

namespace port {

// The name for bytes the system gave (a command line's argument).
QString nameFromSystem(const QByteArray &bytes);
// The bytes the system takes for a name: those it came as, where it came
// from nameFromSystem, else its UTF-8.
QByteArray nameForSystem(const QString &name);

// The name as a message shows it: control characters as \n, \r, \t or
// \xNN, and no more than `longest` characters, the cut marked with "…".
QString shownName(const QString &name, int longest = 200);

}  // namespace port
