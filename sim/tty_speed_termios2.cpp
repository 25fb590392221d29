// Only the kernel's own termios definitions here: <termios.h> must not be
// included in this file.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "sim/tty_speed.h"

namespace sim::detail {

int ttySpeedTermios2(int fd)
{
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return -1;
    return static_cast<int>(t.c_ospeed);
}

}  // namespace sim::detail
