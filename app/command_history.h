#pragma once
// The commands typed by hand, for the Up and Down keys of the command
// window: Up goes to older ones, Down back to newer ones and at the end to
// what was being typed before. Kept from run to run in a text file of its
// own, one command a line as the window shows it ("4C 41 10 03"), the
// newest last.

#include "link/manual_command.h"

#include <QString>
#include <QVector>

#include <optional>

namespace app {

class CommandHistory {
public:
    struct Entry {
        QString command;
        QString data;
        bool operator==(const Entry &) const = default;
    };
    // The newest this many are kept, here and in the file.
    static constexpr qsizetype maxEntries = 100;

    // A command as the history keeps it: hex digits in pairs, upper case,
    // the data's bytes apart, so that "4c" and "4C" are one command.
    static Entry of(const devlink::ManualCommand &command);

    // A command that went out; the same one twice in a row is kept once.
    // Recalling starts again from the newest. False when it was kept once.
    bool add(const Entry &entry);
    bool isEmpty() const { return entries_.isEmpty(); }
    const QVector<Entry> &entries() const { return entries_; }
    std::optional<Entry> last() const;

    // Up: the next older entry; `typed` is what the fields hold now, given
    // back by newer() past the newest. Nothing when there is no older one.
    std::optional<Entry> older(const Entry &typed);
    std::optional<Entry> newer();

private:
    QVector<Entry> entries_;
    qsizetype at_ = 0;  // entries_.size() while not recalling
    Entry typed_;
};

// Where the history is kept: beside the settings file on Linux
// (Tarvelin-commands.txt next to Tarvelin.ini); on Windows, whose settings
// are in the registry, in the user's application data folder.
QString commandHistoryLocation();

// No more of a history file's end is read than this: a hundred of the
// longest commands take some 17 KB.
constexpr qint64 historyFileLimit = 64 * 1024;

// The history in the file, oldest first: none where the file is missing
// or no regular file (it is never waited for, as a FIFO would be, nor read
// without end, as a link to /dev/zero would be). Of a longer file only its
// last historyFileLimit bytes are read. Lines that are no command in hex
// are skipped.
QVector<CommandHistory::Entry> readCommandHistory(const QString &path);
// Replaces the file with the entries, its folder made if need be: whole, or
// not at all, the old file left as it was. Why not, in the user's words;
// empty when written.
QString writeCommandHistory(const QString &path, const QVector<CommandHistory::Entry> &entries);

}  // namespace app
