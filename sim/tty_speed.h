#pragma once
// Reading the line speed a program has set on a tty, by any fd of that tty.

namespace sim::detail {

// The output speed in bits per second, or -1 if it cannot be read.
int ttySpeed(int fd);

// The speed from the termios2 record (c_ospeed). Needed when a program set a
// non-standard rate with BOTHER: plain tcgetattr then reports only BOTHER.
// Lives in its own file because <asm/termbits.h> clashes with <termios.h>.
int ttySpeedTermios2(int fd);

}  // namespace sim::detail
