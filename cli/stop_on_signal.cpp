#include "cli/stop_on_signal.h"

#include "link/device_link.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace cli {

namespace {

enum class Phase { Running, Over };

// What the handler may touch: lock-free atomics and the pipe's write end.
std::atomic<int> received{0};
std::atomic<Phase> phase{Phase::Over};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<Phase>::is_always_lock_free);
// Written by the handler, read by the watcher. Never closed: a handler
// running on another thread must not meet a closed or reused descriptor.
int wakePipe[2] = {-1, -1};

constexpr char stopByte = 's';
constexpr char endByte = 'e';

// The watcher: takes the stop to the link from a plain thread, where a
// lock may be taken. A handler must not: the stop takes the link's lock,
// which the interrupted thread may hold.
std::thread watcher;
// The link the signals stop: its flag is set by the handler itself.
std::atomic<devlink::DeviceLink *> stopping{nullptr};

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onStopSignal(int signal)
{
    const int savedErrno = errno;
    int none = 0;
    // The first signal is the one the exit status tells.
    const bool first = received.compare_exchange_strong(none, signal);
    if (phase.load() == Phase::Running) {
        if (devlink::DeviceLink *link = stopping.load())
            link->flagStop();
        const char byte = stopByte;
        [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
    } else if (first) {
        // Nothing is open any more and no stop was asked for: the default,
        // an end at once.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
    // Else the second of a pair that already stopped the run: the program
    // is writing what it has to say and ends with the first's status.
    errno = savedErrno;
}

bool makeWakePipe()
{
    if (wakePipe[0] >= 0)
        return true;
    if (::pipe2(wakePipe, O_CLOEXEC) != 0)
        return false;
    // A storm of signals fills the pipe; the handler must never wait on it.
    ::fcntl(wakePipe[1], F_SETFL, ::fcntl(wakePipe[1], F_GETFL) | O_NONBLOCK);
    return true;
}

void watch(devlink::DeviceLink *link)
{
    for (;;) {
        char byte = 0;
        const ssize_t got = ::read(wakePipe[0], &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || byte == endByte)
            return;
        link->requestStop();
    }
}

}  // namespace

void stopOnSignals(devlink::DeviceLink &link)
{
    if (!makeWakePipe())
        return;  // the signals keep their default: an end at once
    stopping = &link;
    // The watcher takes no signal: they go to the threads that handle them.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (const int signal : stopSignals)
        sigaddset(&blocked, signal);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    try {
        watcher = std::thread(watch, &link);
    } catch (const std::system_error &) {
        // The flag alone stops the run: a pause under way then ends at its
        // own time instead of at once.
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    phase = Phase::Running;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Kept for every signal, not reset after the first: a supervisor's
    // second must not end the program mid-exchange. Interrupted waits go
    // on: the stop is taken at the next safe point.
    action.sa_flags = SA_RESTART;
    for (const int signal : stopSignals)
        ::sigaction(signal, &action, nullptr);
}

void stopNoLonger()
{
    phase = Phase::Over;
    stopping = nullptr;
    if (!watcher.joinable())
        return;
    // A stop byte still in the pipe goes to the link before this one: it
    // lives until the watcher has ended.
    const char byte = endByte;
    while (::write(wakePipe[1], &byte, 1) < 0 && (errno == EINTR || errno == EAGAIN))
        std::this_thread::yield();
    watcher.join();
}

int stopSignal()
{
    return received;
}

}  // namespace cli
