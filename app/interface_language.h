#pragma once
// The program speaks Russian whatever the system's locale: its own texts
// are Russian, and so are Qt's (buttons of message boxes, the file dialog,
// context menus) and the dates, sizes and file types Qt writes.

class QApplication;

namespace app {

// Call once the QApplication exists, before the first window.
void speakRussian(QApplication &app);

}  // namespace app
