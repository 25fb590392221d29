#pragma once

namespace app {

class TForm1;

// A logout or a `kill` ends the program through its window's close: the
// port is closed and the settings saved as at a click on the title bar,
// but nobody is asked anything (TForm1::closeUnattended).
// Unix: SIGTERM, SIGHUP and SIGINT; elsewhere nothing is needed.
void closeOnTerminationSignals(TForm1 &window);

}  // namespace app
