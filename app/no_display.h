#pragma once

namespace app {
// A window needs a display. Without one Qt ends the program with English
// words and SIGABRT; this says so in Russian on standard error, points at
// tarvelinctl, and ends with a status of its own.

// The exit status of a window started without a display.
constexpr int noDisplayExitStatus = 3;

// Watches the making of the application object: keep it alive around that
// alone. Qt's own messages of that time are kept back and passed on
// afterwards, unless it ends for want of a display.
class NoDisplayGuard {
public:
    NoDisplayGuard();
    ~NoDisplayGuard();
    NoDisplayGuard(const NoDisplayGuard &) = delete;
    NoDisplayGuard &operator=(const NoDisplayGuard &) = delete;
};

// What the program says then, one paragraph.
const char *noDisplayMessage();

}  // namespace app
