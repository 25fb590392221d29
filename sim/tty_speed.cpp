#include "sim/tty_speed.h"

#include <termios.h>

namespace sim::detail {

namespace {

struct Rate {
    speed_t code;
    int bitsPerSecond;
};

// The codes glibc's cfgetospeed() returns: on Linux they are the CBAUD bits,
// not the rate itself, so they have to be mapped.
constexpr Rate kRates[] = {
    {B50, 50},         {B75, 75},           {B110, 110},         {B134, 134},
    {B150, 150},       {B200, 200},         {B300, 300},         {B600, 600},
    {B1200, 1200},     {B1800, 1800},       {B2400, 2400},       {B4800, 4800},
    {B9600, 9600},     {B19200, 19200},     {B38400, 38400},     {B57600, 57600},
    {B115200, 115200}, {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
    {B576000, 576000}, {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000},
    {B1500000, 1500000}, {B2000000, 2000000},
};

}  // namespace

int ttySpeed(int fd)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return -1;
    const speed_t code = ::cfgetospeed(&t);
    for (const Rate &r : kRates) {
        if (r.code == code)
            return r.bitsPerSecond;
    }
    // BOTHER (a rate set by number) or a code this table lacks.
    return ttySpeedTermios2(fd);
}

}  // namespace sim::detail
