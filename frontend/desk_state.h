#pragma once
// How the user left the window's desk: its size and place, the page shown,
// the folder sample files were last opened from or saved to, and the
// samples worked with last. Kept in the settings beside the port and speed,
// in sections of their own, and read back at the next start.

#include <QRect>
#include <QString>
#include <QStringList>

class QSettings;

namespace frontend {

struct DeskState {
    QRect geometry;       // the window's, without its frame; empty: the designed size, centred
    bool maximized = false;
    int page = 0;         // the page shown at the close
    QString sampleFolder; // empty: none used yet
    QStringList recentSamples;  // newest first, at most recentSampleCount

    bool operator==(const DeskState &) const = default;
};

inline const QString windowSection = QStringLiteral("Window");
inline const QString samplesSection = QStringLiteral("Samples");

// How many samples "Последние образцы" lists.
constexpr int recentSampleCount = 5;

// As the settings hold it; anything missing or unreadable is left at its
// default, and the list is cut to its length.
DeskState deskState(QSettings &settings);
// Replaces both sections with these values.
void putDeskState(QSettings &settings, const DeskState &desk);

// The list with `path` put first, each file once, cut to its length.
QStringList withRecent(const QStringList &recent, const QString &path);

}  // namespace frontend
