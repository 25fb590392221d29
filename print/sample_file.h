#pragma once
// Receipt sample files: plain text, one receipt line per text line, in
// Windows-1251 with CR LF, the format existing samples use.

#include <QList>
#include <QString>

class QIODevice;

namespace print {

// The memo refuses texts longer than this many characters: a receipt
// sample is a few hundred.
constexpr qsizetype sampleCapacity = 1'000'000;

// No file longer than this can hold a text the memo takes, in any of the
// encodings read: UTF-16 with its mark gives the fewest characters for its
// bytes, two bytes a character and four for a CR LF that becomes one line
// break. A longer file is refused from its size, without being read.
constexpr qint64 sampleFileLimit = 4 * qint64(sampleCapacity) + 2;

struct SampleLoad {
    bool ok = false;
    QString text;          // lines separated by "\n"
    QString error;         // for the user, when not ok
    bool tooLong = false;  // not ok for its size: it was there to be read
};

// Reads a sample. CR LF, a lone CR and a lone LF each end a line. A file is
// read as UTF-16 when it starts with a UTF-16 byte-order mark (as Windows
// Notepad writes it), as UTF-8 when it has a UTF-8 mark or multi-byte
// sequences in it (as Linux editors write); but only where the whole file is
// that encoding without a fault. Any other file is Windows-1251, every byte
// a character.
// Opening never waits: a named pipe (FIFO) is refused, with its reason in
// the error, unless `pipes` says to wait for its writer as standard input
// does (tarvelinctl, which has no window to freeze); a terminal or other
// device gives what it holds at once.
enum class Pipes { Refused, WaitedFor };
SampleLoad loadSampleFile(const QString &path, Pipes pipes = Pipes::Refused);
// The same for a device already open for reading, such as standard input,
// read to its end; `name` stands for it in an error.
SampleLoad readSample(QIODevice &device, const QString &name);

// The text of a sample file's bytes by the rules above, its lines separated
// by "\n". Reads no file: loadSampleFile's decoding on its own.
QString decodeSampleBytes(const QByteArray &bytes);

// A line of a sample, counted from 1, that holds characters a sample file
// cannot keep (they have no Windows-1251 form), each once in its order.
struct UnstorableLine {
    int line = 0;
    QString characters;
};
QList<UnstorableLine> unstorableLines(const QString &text);
// "строка 3: ✓ Σ": a character that shows nothing by itself by its code.
QString describeUnstorable(const UnstorableLine &line);
// The text as a file keeps it: "?" in place of each such character.
QString storableText(const QString &text);

struct SampleSave {
    bool ok = false;
    QString error;      // for the user, when not ok
    QString unstorable; // characters without a Windows-1251 form, each once
    // Saved, but the old file had further names (hard links), which still
    // show its old text: for the user; empty otherwise.
    QString notice;
};

// Writes the text (lines separated by "\n") as Windows-1251 with CR LF,
// byte for byte. Writes nothing when a character cannot be stored, and
// replaces an old file only once the new one is complete on the disk: a
// failed write (a full disk included) leaves the old file as it was. Only a
// regular file is replaced, keeping its owner and permissions: a pipe, a
// device or a folder at the path is refused, and the error says why.
SampleSave saveSampleFile(const QString &path, const QString &text);

}  // namespace print
