#pragma once

class QWidget;

// A logout or a `kill` ends the program through its window's close, as a
// click on the title bar would: the port is closed and the settings saved.
// Unix: SIGTERM, SIGHUP and SIGINT; elsewhere nothing is needed.
void closeOnTerminationSignals(QWidget &window);
