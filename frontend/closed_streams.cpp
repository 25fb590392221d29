/*
 * Fills closed descriptors among 0 to 2 at start, and keeps for later writers whether 1 was among
 * them.
 */
#include "frontend/closed_streams.h"

#include <QtGlobal>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace frontend {

namespace {
bool outputClosed = false;
}  // namespace

void guardStandardStreams()
{
#ifndef Q_OS_WIN
    // Going upwards fills lower gaps first: with 0 and 1 closed, open() gives 0, then 1.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number is this one.
        const int placeholder = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (placeholder >= 0 && placeholder != fd)
            ::close(placeholder);
        if (fd == 1)
            outputClosed = true;
    }
#endif
}

bool standardOutputWasClosed()
{
    return outputClosed;
}

}  // namespace frontend
