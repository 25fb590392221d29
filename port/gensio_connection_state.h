#pragma once
// What a gensio connection keeps between gensio's callbacks and the calls
// that wait for them: its bytes in, its line requests, its open and close.
// For gensio_connection.cpp alone.

#include "port/gensio_connection.h"

#include <QDeadlineTimer>

#include <gensio/gensio.h>
#include <gensio/sergensio.h>

#include <algorithm>
#include <deque>
#include <optional>

namespace port {

// What is kept of the received bytes before the rest is left waiting in
// the socket: a far end that floods cannot fill the memory.
inline constexpr std::size_t inputLimit = 64 * 1024;
// How long a close may take before the connection is freed regardless.
inline constexpr int closeTimeoutMs = 1000;

inline gensio_time gensioTime(qint64 nanoseconds)
{
    return {nanoseconds / 1'000'000'000, int32_t(nanoseconds % 1'000'000'000)};
}

struct GensioConnection::State {
    struct LineRequest {
        State *state = nullptr;
        unsigned answer = 0;
        int error = 0;
        bool answered = false;
    };

    gensio_os_funcs *os = nullptr;
    gensio_waiter *waiter = nullptr;
    gensio *io = nullptr;
    sergensio *serial = nullptr;
    bool opening = false;
    int openResult = 0;
    bool closing = false;
    bool writeReady = false;
    bool readingPaused = false;
    int error = 0;
    std::deque<quint8> input;
    // Line setting requests, answered or not: a late answer lands here,
    // never in memory that is gone. They live as long as the connection.
    std::deque<LineRequest> requests;

    void wake() { gensio_os_funcs_wake(os, waiter); }

    void fail(int err)
    {
        if (!error)
            error = err;
    }

    // Runs the event loop until done() or the time is up; returns done().
    template <typename Done>
    bool waitUntil(Done done, qint64 timeoutMs)
    {
        const QDeadlineTimer deadline(qMax<qint64>(0, timeoutMs), Qt::PreciseTimer);
        while (!done()) {
            const qint64 left = deadline.remainingTimeNSecs();
            if (left <= 0)
                return done();
            gensio_time time = gensioTime(left);
            gensio_os_funcs_wait(os, waiter, 1, &time);
        }
        return true;
    }

    // Lets the event loop do what is pending now, without waiting.
    void serviceNow()
    {
        gensio_time zero{0, 0};
        gensio_os_funcs_service(os, &zero);
    }

    // The first byte received and not yet read, if any.
    std::optional<quint8> takeByte()
    {
        if (input.empty())
            return std::nullopt;
        const quint8 byte = input.front();
        input.pop_front();
        resumeReading();
        return byte;
    }

    void resumeReading()
    {
        if (readingPaused && io && input.size() < inputLimit / 2) {
            readingPaused = false;
            gensio_set_read_callback_enable(io, true);
        }
    }

    void close()
    {
        if (!io)
            return;
        closing = gensio_close(io, onClosed, this) == 0;
        // An open still under way reports first, whatever the close does.
        waitUntil([this] { return !closing && !opening; }, closeTimeoutMs);
        gensio_free(io);
        io = nullptr;
        serial = nullptr;
    }

    static int onEvent(gensio *io, void *user, int event, int err, unsigned char *buf,
                       gensiods *count, const char *const *)
    {
        auto *state = static_cast<State *>(user);
        switch (event) {
        case GENSIO_EVENT_READ:
            if (err) {
                state->fail(err);
                gensio_set_read_callback_enable(io, false);
            } else {
                const std::size_t room = inputLimit - std::min(inputLimit, state->input.size());
                const gensiods taken = std::min<gensiods>(*count, room);
                state->input.insert(state->input.end(), buf, buf + taken);
                if (taken < *count) {
                    // The rest is offered again once reading resumes.
                    state->readingPaused = true;
                    gensio_set_read_callback_enable(io, false);
                }
                *count = taken;
            }
            state->wake();
            return 0;
        case GENSIO_EVENT_WRITE_READY:
            state->writeReady = true;
            gensio_set_write_callback_enable(io, false);
            state->wake();
            return 0;
        default:
            // Modem and line state reports, purge notices: nothing we use.
            return GE_NOTSUP;
        }
    }

    static void onOpened(gensio *, int err, void *user)
    {
        auto *state = static_cast<State *>(user);
        state->opening = false;
        state->openResult = err;
        state->wake();
    }

    static void onClosed(gensio *, void *user)
    {
        auto *state = static_cast<State *>(user);
        state->closing = false;
        state->wake();
    }

    static void onLineAnswer(sergensio *, int err, unsigned value, void *user)
    {
        auto *request = static_cast<LineRequest *>(user);
        request->error = err;
        request->answer = value;
        request->answered = true;
        request->state->wake();
    }
};

}  // namespace port
