#pragma once
// A write to a pipe, a FIFO or a socket whose reader has gone raises
// SIGPIPE in the writing thread, which ends the program unless something
// handles it; the write's own error (EPIPE) says all we need. While a
// NoSigpipe lives, SIGPIPE stays blocked in this thread, and one raised
// meanwhile is taken off. The process's handling of signals is left as it
// is: the library does not decide that for the program it is part of.

#ifdef __unix__
#include <csignal>
#include <ctime>
#include <pthread.h>
#endif

namespace port {

class NoSigpipe {
public:
#ifdef __unix__
    NoSigpipe()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~NoSigpipe()
    {
        if (!wasPending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec now{0, 0};
                sigtimedwait(&pipe_, nullptr, &now);
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t pipe_;
    sigset_t old_;
    bool wasPending_ = false;
#endif
    NoSigpipe(const NoSigpipe &) = delete;
    NoSigpipe &operator=(const NoSigpipe &) = delete;
};

}  // namespace port
