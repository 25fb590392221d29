#pragma once

namespace app {

// Keeps Qt's own file dialogs from writing their history (the folders last
// visited) to Qt's shared settings, QtProject.conf in the user's
// configuration folder, and from reading another program's history there:
// the program writes nothing but its own settings and the samples the user
// saves. Call before the first file dialog is made.
void keepNoFileDialogHistory();

}  // namespace app
