#pragma once
// The program's settings: the registry key Tarvelin under the current user
// on Windows, the file ~/.config/Tarvelin.ini elsewhere.

#include <QSettings>
#include <QString>

#include <memory>

std::unique_ptr<QSettings> openSettings();

// The password box's text at start. Kept as a setting, never written back:
// the box always starts with it, whatever was typed in the last run.
QString defaultPassword();
