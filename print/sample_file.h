#pragma once
// Receipt sample files: plain text, one receipt line per text line, in
// Windows-1251 with CR LF, the format existing samples use.

#include <QString>

namespace print {

// The memo refuses texts longer than this many characters: a receipt
// sample is a few hundred.
constexpr qsizetype sampleCapacity = 1'000'000;

struct SampleLoad {
    bool ok = false;
    QString text;   // lines separated by "\n"
    QString error;  // for the user, when not ok
};

// Reads a sample. CR LF, a lone CR and a lone LF each end a line. A file
// with a UTF-8 byte-order mark, or valid UTF-8 with multi-byte sequences in
// it (as Linux editors write), is read as UTF-8; any other as Windows-1251.
SampleLoad loadSampleFile(const QString &path);

struct SampleSave {
    bool ok = false;
    QString error;      // for the user, when not ok
    QString unstorable; // characters without a Windows-1251 form, each once
};

// Writes the text (lines separated by "\n") as Windows-1251 with CR LF,
// byte for byte. Writes nothing when a character cannot be stored, and
// replaces an old file only once the new one is complete.
SampleSave saveSampleFile(const QString &path, const QString &text);

}  // namespace print
