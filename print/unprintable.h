#pragma once
// Characters the device prints as something else than the memo shows. The
// device's character table is known for what the conversion to its code
// moves (the Russian letters А to я) and for ASCII; every other byte goes
// out unchanged and comes out as whatever the device has there: Ё, №,
// quotation marks, dashes, €, ° and the like. A character with no byte at
// all, and a control character, go out as "?". The operator is told before
// printing, in the window and by tarvelinctl; what is sent stays the same.

#include "print/print_run.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace print {

// Whether the device prints the character as the memo shows it: printable
// ASCII (0x20 to 0x7E), a Russian letter А to я, or the no-break space
// (printed as the blank it shows). A TAB of the sample reaches a line as
// blanks (print/paper_lines.h); one that does not prints as "?".
bool printsAsShown(char32_t character);

// A line holding characters that print as something else.
struct UnprintableLine {
    int line = 0;        // counted from 1, as the print run counts its lines
    QString characters;  // each such character once, in the order they first stand
};

// The lines, as the print run takes them (marks and all), that hold
// characters printing as something else. The characters a fiscal-sign
// line's sign takes the place of do not print at all and are not named.
QList<UnprintableLine> unprintableLines(const QVector<MarkedLine> &lines);
// The same for lines each marked by its own first character.
QList<UnprintableLine> unprintableLines(const QStringList &lines);

// "№ — « Ё » ё € °": the characters, each shown as itself, or as U+XXXX
// where it shows nothing by itself (a control or format character, a
// space, a combining mark).
QString namedCharacters(const QString &characters);

// The character the device prints in its place: "╣" for "№", "?" for one
// without a Windows-1251 form or a control character.
QChar printedInstead(char32_t character);

// "№ → ╣, Ё → и": each character, named as namedCharacters names it, and
// what the paper shows in its place.
QString charactersAndPrinted(const QString &characters);

// "строка 1: № → ╣, Ё → и": the line, its characters and what they become.
QString describeUnprintable(const UnprintableLine &line);

}  // namespace print
