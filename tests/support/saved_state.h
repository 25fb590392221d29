#pragma once
// What the window leaves in the configuration folder for the next run: the
// settings (saved at every close) and the command window's history. A test
// that left COM2 in the port box, or a command sent, would hand it to every
// later test and run: each starts without them.

#include "app/command_history.h"
#include "frontend/saved_settings.h"

#include <QFile>

inline void forgetSavedState()
{
    QFile::remove(frontend::settingsLocation());
    QFile::remove(app::commandHistoryLocation());
}
