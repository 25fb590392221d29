#pragma once

class QPlainTextEdit;

// Characters without a space between them, beyond which the memo wraps
// anywhere (see below).
constexpr int longWord = 1000;

// Makes the memo wrap at word boundaries, and a word longer than a row
// where the row ends, so that no displayed line, and so no printed one, is
// wider than a row.
//
// Qt lays a word longer than a row out in time that grows with the square
// of its length (a word of 1,000,000 characters takes minutes). While the
// text holds a word longer than longWord characters, the memo therefore
// wraps anywhere, which breaks such a word at the same places in linear
// time; it goes back to word boundaries when no such word is left.
void wrapWithinRows(QPlainTextEdit &memo);
