#pragma once
// The commands typed by hand in this run, for the Up and Down keys of the
// command window: Up goes to older ones, Down back to newer ones and at
// the end to what was being typed before.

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

    // A command that went out; the same one twice in a row is kept once.
    // Recalling starts again from the newest.
    void add(const Entry &entry);
    bool isEmpty() const { return entries_.isEmpty(); }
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

}  // namespace app
