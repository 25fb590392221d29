/*
 * Sets the process-wide SIGPIPE disposition to ignore on Unix, and comes down to an empty function
 * elsewhere.
 */
#include "frontend/broken_pipes.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

namespace frontend {

void ignoreBrokenPipes()
{
#ifdef Q_OS_UNIX
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
#endif
}

}  // namespace frontend
