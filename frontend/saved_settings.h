#pragma once
// The program's settings, shared by the window (which reads them at start
// and writes them at close) and tarvelinctl (which only reads them): the registry key Tarvelin under the current user
// on Windows; on Linux the file Tarvelin.ini in the user's configuration
// folder ($XDG_CONFIG_HOME, else ~/.config). Sections Port and Skor hold
// the port and speed boxes' texts as they were at the last close.

#include "frontend/desk_state.h"
#include "frontend/named_registrars.h"

#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

namespace frontend {

// Where the settings live, for the user: a file path or a registry key.
// Found without reading the file.
QString settingsLocation();

// The settings file is read only where it is a regular file of at most
// this many bytes (a few hundred in use): it is never waited for (a FIFO)
// nor read without end (a link to /dev/zero).
constexpr qint64 settingsFileLimit = 1024 * 1024;

// The password box's text at start. Kept as a setting, never written back:
// the box always starts with it, whatever was typed in the last run.
QString defaultPassword();

struct StoredConnection {
    QString port;
    QString speed;
    QString problem;           // what failed and where, for the user; empty when all went well
    bool unreachable = false;  // the settings could not be read at all
    QList<NamedRegistrar> registrars;  // the ones the user named; none where unreadable
    DeskState desk;                    // the window as it was left; the defaults where unreadable
};

// The saved port and speed texts, each the given default where none is
// saved, or where the settings cannot be read (then `problem` says why).
// Makes the settings place if it is missing, still empty.
StoredConnection readConnection(const QString &defaultPort, const QString &defaultSpeed);
// The same, but leaves the settings place as it is: for a program that only
// reads them (tarvelinctl).
StoredConnection peekConnection(const QString &defaultPort, const QString &defaultSpeed);

struct SettingsWrite {
    bool ok = false;  // both texts are in the settings
    QString problem;  // for the user, when not ok
    QString backup;   // where a settings file that could not be read was kept, if one was
    QString notice;   // for the user, when a backup was made
};

// Saves both texts as they are, keeping every other key as it was, and on
// Linux every other line of the file too (comments included). The file is
// written whole or not at all: a failed write, a full disk included,
// leaves it as it was; what is no regular file is not replaced. A file
// that cannot be read as an INI file is first kept as "<name>.bak".
// With `registrars`, their section is replaced by them (the file is then
// made the user's alone where one holds a password); without, it stays.
// With `desk`, the window's sections are replaced the same way.
SettingsWrite writeConnection(const QString &port, const QString &speed,
                              const std::optional<QList<NamedRegistrar>> &registrars = std::nullopt,
                              const std::optional<DeskState> &desk = std::nullopt);

}  // namespace frontend
