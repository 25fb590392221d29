#include "cli/stop_on_signal.h"

#include "link/device_link.h"

#include <atomic>
#include <csignal>

namespace cli {

namespace {

std::atomic<devlink::DeviceLink *> stoppable{nullptr};
std::atomic<int> received{0};
static_assert(std::atomic<devlink::DeviceLink *>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onStopSignal(int signal)
{
    // Lock-free atomic stores only: safe inside a signal handler.
    received = signal;
    if (devlink::DeviceLink *link = stoppable.load())
        link->requestStop();
#ifndef Q_OS_UNIX
    std::signal(signal, SIG_DFL);  // a second one ends the program
#endif
}

void install(void (*handler)(int))
{
    for (const int signal : {SIGINT, SIGTERM}) {
#ifdef Q_OS_UNIX
        struct sigaction action = {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        // Handled once; a second one ends the program at once. Interrupted
        // waits go on: the stop is taken at the next safe point.
        action.sa_flags = SA_RESTART | (handler == SIG_DFL ? 0 : SA_RESETHAND);
        ::sigaction(signal, &action, nullptr);
#else
        std::signal(signal, handler);
#endif
    }
}

}  // namespace

void stopOnSignals(devlink::DeviceLink &link)
{
    stoppable = &link;
    install(onStopSignal);
}

void stopNoLonger()
{
    install(SIG_DFL);
    stoppable = nullptr;
}

int stopSignal()
{
    return received;
}

}  // namespace cli
