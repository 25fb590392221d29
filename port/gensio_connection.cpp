#include "port/gensio_connection.h"

#include "port/gensio_connection_state.h"
#include "port/no_sigpipe.h"

#include <QDeadlineTimer>

#include <gensio/gensio.h>
#include <gensio/gensio_addr.h>
#include <gensio/gensio_os_funcs_public.h>
#include <gensio/sergensio.h>
#ifndef _WIN32
#include <gensio/gensio_unix.h>
#else
#include <gensio/gensio_win.h>
#endif

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

namespace port {

namespace {

// One set of gensio's operating-system functions for the whole process,
// made once and kept: gensio keeps process-wide locks that it makes with
// the first set it is given.
gensio_os_funcs *processOsFuncs(int *error)
{
    static gensio_os_funcs *os = nullptr;
    static int result = 0;
    static std::once_flag once;
    std::call_once(once, [] { result = gensio_default_os_hnd(0, &os); });
    *error = result;
    return os;
}

// Each connection's own event loop, on the thread that uses it: with one
// loop for all, connections served at once on threads of their own woke
// each other late (a thread's wait on the shared loop ended at its own
// time-out, a close after a whole second), so none was really served
// apart from the others. A loop outlives its connection: gensio may still
// have work in it for a connection it freed (a close the far end never
// answered), so it is kept for the next connection instead of freed. There
// are never more than connections open at once.
std::mutex idleLoopsLock;
// Never destroyed: what gensio still keeps in an idle loop stays its own
// until the process ends, after every static destructor.
std::vector<gensio_os_funcs *> &idleLoops = *new std::vector<gensio_os_funcs *>;

int takeLoop(gensio_os_funcs **loop)
{
    {
        const std::lock_guard lock(idleLoopsLock);
        if (!idleLoops.empty()) {
            *loop = idleLoops.back();
            idleLoops.pop_back();
            return 0;
        }
    }
    int err = 0;
    if (!processOsFuncs(&err))
        return err ? err : GE_NOMEM;
#ifndef _WIN32
    return gensio_unix_funcs_alloc(nullptr, 0, loop);
#else
    return gensio_win_funcs_alloc(loop);
#endif
}

void giveBackLoop(gensio_os_funcs *loop)
{
    const std::lock_guard lock(idleLoopsLock);
    idleLoops.push_back(loop);
}

}  // namespace

GensioConnection::GensioConnection() : state_(std::make_unique<State>()) {}

GensioConnection::~GensioConnection()
{
    const NoSigpipe noSigpipe;
    State &s = *state_;
    s.close();
    if (s.waiter)
        gensio_os_funcs_free_waiter(s.os, s.waiter);
    if (s.os)
        giveBackLoop(s.os);
}

int GensioConnection::open(const QList<HostAddress> &addresses, quint16 port, bool rfc2217, int timeoutMs,
                           const std::function<bool()> &stopped)
{
    const NoSigpipe noSigpipe;
    State &s = *state_;
    if (s.io)
        return GE_INUSE;
    int err = 0;
    if (!s.os) {
        err = takeLoop(&s.os);
        if (err) {
            s.os = nullptr;
            return err;
        }
    }
    if (!s.waiter) {
        s.waiter = gensio_os_funcs_alloc_waiter(s.os);
        if (!s.waiter)
            return GE_NOMEM;
    }
    // The addresses as they are: gensio looks nothing up (host_lookup.h).
    gensio_addr *all = nullptr;
    for (const HostAddress &address : addresses) {
        gensio_addr *one = nullptr;
        err = gensio_addr_create(s.os, address.ipv6 ? GENSIO_NETTYPE_IPV6 : GENSIO_NETTYPE_IPV4,
                                 address.raw.constData(), gensiods(address.raw.size()), port, &one);
        if (err)
            break;
        if (!all) {
            all = one;
            continue;
        }
        gensio_addr *both = gensio_addr_cat(all, one);
        gensio_addr_free(all);
        gensio_addr_free(one);
        all = both;
        if (!all) {
            err = GE_NOMEM;
            break;
        }
    }
    if (!err && !all)
        err = GE_INVAL;
    gensio *tcp = nullptr;
    const char *const tcpArgs[] = {"nodelay", nullptr};
    if (!err)
        err = gensio_terminal_alloc("tcp", all, tcpArgs, s.os, State::onEvent, &s, &tcp);
    if (all)
        gensio_addr_free(all);
    if (!err && rfc2217) {
        const char *const telnetArgs[] = {"rfc2217", nullptr};
        err = gensio_filter_alloc("telnet", tcp, telnetArgs, s.os, State::onEvent, &s, &s.io);
        if (err)
            gensio_free(tcp);
    } else if (!err) {
        s.io = tcp;
    }
    if (err) {
        s.io = nullptr;
        return err;
    }
    s.opening = true;
    err = gensio_open(s.io, State::onOpened, &s);
    if (err) {
        s.opening = false;
        gensio_free(s.io);
        s.io = nullptr;
        return err;
    }
    // In slices, so that a stop asked for meanwhile ends the wait.
    constexpr qint64 sliceMs = 50;
    const QDeadlineTimer until(timeoutMs, Qt::PreciseTimer);
    bool interrupted = false;
    while (s.opening && !until.hasExpired()) {
        if (stopped && stopped()) {
            interrupted = true;
            break;
        }
        s.waitUntil([&s] { return !s.opening; }, qMin(sliceMs, until.remainingTime()));
    }
    if (s.opening) {
        s.close();
        return interrupted ? GE_INTERRUPTED : GE_TIMEDOUT;
    }
    if (s.openResult) {
        gensio_free(s.io);
        s.io = nullptr;
        return s.openResult;
    }
    s.serial = gensio_to_sergensio(s.io);
    gensio_set_read_callback_enable(s.io, true);
    return 0;
}

bool GensioConnection::hasLineControl() const
{
    return state_->serial != nullptr;
}

int GensioConnection::setLine(unsigned speed, bool speedOnly, int timeoutMs, Line *answered)
{
    const NoSigpipe noSigpipe;
    State &s = *state_;
    if (!s.serial)
        return GE_NOTSUP;
    if (s.error)
        return s.error;
    while (!s.requests.empty() && s.requests.front().answered)
        s.requests.pop_front();

    using Setter = int (*)(sergensio *, unsigned, sergensio_done, void *);
    auto ask = [&s](Setter setter, unsigned value) {
        s.requests.push_back({&s});
        State::LineRequest *request = &s.requests.back();
        if (const int err = setter(s.serial, value, State::onLineAnswer, request)) {
            request->error = err;
            request->answered = true;
        }
        return request;
    };
    std::vector<State::LineRequest *> asked{ask(sergensio_baud, speed)};
    if (!speedOnly) {
        asked.push_back(ask(sergensio_datasize, 8));
        asked.push_back(ask(sergensio_parity, SERGENSIO_PARITY_NONE));
        asked.push_back(ask(sergensio_stopbits, 1));
        asked.push_back(ask(sergensio_flowcontrol, SERGENSIO_FLOWCONTROL_NONE));
        sergensio_dtr(s.serial, SERGENSIO_DTR_ON, nullptr, nullptr);
        sergensio_rts(s.serial, SERGENSIO_RTS_ON, nullptr, nullptr);
    }
    const auto allAnswered = [&asked] {
        return std::all_of(asked.begin(), asked.end(), [](const auto *r) { return r->answered; });
    };
    s.waitUntil([&] { return s.error || allAnswered(); }, timeoutMs);
    if (s.error)
        return s.error;
    if (!allAnswered())
        return GE_TIMEDOUT;
    for (const auto *request : asked) {
        if (request->error)
            return request->error;
    }
    if (answered) {
        *answered = Line{};
        answered->speed = asked[0]->answer;
        if (!speedOnly) {
            answered->dataBits = asked[1]->answer;
            answered->parity = asked[2]->answer;
            answered->stopBits = asked[3]->answer;
            answered->flowControl = asked[4]->answer;
        }
    }
    return 0;
}

void GensioConnection::purgeFarEnd()
{
    const NoSigpipe noSigpipe;
    State &s = *state_;
    if (s.serial && !s.error)
        sergensio_flush(s.serial, SERGENSIO_FLUSH_RCV_XMIT_BUFFERS);
}

int GensioConnection::write(const QByteArray &bytes, int timeoutMs, qsizetype *taken)
{
    const NoSigpipe noSigpipe;
    State &s = *state_;
    qsizetype done = 0;
    struct Tell {
        qsizetype *taken;
        const qsizetype &done;
        ~Tell()
        {
            if (taken)
                *taken = done;
        }
    } tell{taken, done};
    if (!s.io)
        return GE_NOTREADY;
    if (s.error)
        return s.error;
    // The time runs afresh whenever gensio takes some of the bytes.
    QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    while (done < bytes.size()) {
        gensiods count = 0;
        if (const int err = gensio_write(s.io, &count, bytes.constData() + done, gensiods(bytes.size() - done),
                                         nullptr)) {
            // The write only finds the connection unusable; the far end's
            // closing, waiting to be read, says why.
            s.serviceNow();
            s.fail(err);
            return s.error;
        }
        if (count > 0) {
            done += qsizetype(count);
            deadline.setRemainingTime(timeoutMs, Qt::PreciseTimer);
            continue;
        }
        s.writeReady = false;
        gensio_set_write_callback_enable(s.io, true);
        s.waitUntil([&s] { return s.writeReady || s.error; }, deadline.remainingTime());
        if (s.error)
            return s.error;
        if (!s.writeReady) {
            gensio_set_write_callback_enable(s.io, false);
            return GE_TIMEDOUT;
        }
    }
    // Taken into gensio's buffer; let it go out on the socket now, not only
    // at the next wait.
    s.serviceNow();
    return 0;
}

std::optional<quint8> GensioConnection::read(int timeoutMs)
{
    const NoSigpipe noSigpipe;
    State &s = *state_;
    if (s.input.empty() && s.io && !s.error)
        s.waitUntil([&s] { return !s.input.empty() || s.error; }, timeoutMs);
    return s.takeByte();
}

std::optional<quint8> GensioConnection::readArrived()
{
    const NoSigpipe noSigpipe;
    State &s = *state_;
    if (s.input.empty() && s.io && !s.error)
        s.serviceNow();
    return s.takeByte();
}

void GensioConnection::awaitInput(int timeoutMs)
{
    const NoSigpipe noSigpipe;
    State &s = *state_;
    if (s.io)
        s.waitUntil([&s] { return !s.input.empty() || s.error; }, timeoutMs);
}

void GensioConnection::awaitEnd(int timeoutMs)
{
    const NoSigpipe noSigpipe;
    State &s = *state_;
    if (s.io)
        s.waitUntil([&s] { return s.error != 0; }, timeoutMs);
}

void GensioConnection::discardInput()
{
    const NoSigpipe noSigpipe;
    State &s = *state_;
    if (!s.io)
        return;
    // A byte read from the socket reaches us one loop pass later: stop only
    // after two quiet passes.
    for (int pass = 0, quiet = 0; pass < 16 && quiet < 2; ++pass) {
        s.serviceNow();
        quiet = s.input.empty() ? quiet + 1 : 0;
        s.input.clear();
        s.resumeReading();
    }
}

QByteArray GensioConnection::takeInput()
{
    const NoSigpipe noSigpipe;
    State &s = *state_;
    QByteArray bytes(qsizetype(s.input.size()), Qt::Uninitialized);
    std::copy(s.input.begin(), s.input.end(), bytes.begin());
    s.input.clear();
    s.resumeReading();
    return bytes;
}

bool GensioConnection::hasInput() const
{
    return !state_->input.empty();
}

int GensioConnection::error() const
{
    return state_->error;
}

QString GensioConnection::errorText(int error)
{
    // gensio's own texts are English; these are ours, by its error numbers.
    switch (error) {
    case GE_NOERR: return QStringLiteral("ошибки нет");
    case GE_NOMEM: return QStringLiteral("не хватает памяти");
    case GE_NOTSUP: return QStringLiteral("операция не поддерживается");
    case GE_INVAL: return QStringLiteral("недопустимые данные");
    case GE_NOTFOUND: return QStringLiteral("не найдено");
    case GE_EXISTS: return QStringLiteral("уже существует");
    case GE_OUTOFRANGE: return QStringLiteral("значение вне допустимого диапазона");
    case GE_INCONSISTENT: return QStringLiteral("несовместимые параметры");
    case GE_NODATA: return QStringLiteral("нет данных");
    case GE_OSERR: return QStringLiteral("ошибка системы");
    case GE_INUSE: return QStringLiteral("уже используется");
    case GE_INPROGRESS: return QStringLiteral("операция уже идёт");
    case GE_NOTREADY: return QStringLiteral("соединение не готово");
    case GE_TOOBIG: return QStringLiteral("значение слишком велико");
    case GE_TIMEDOUT: return QStringLiteral("время ожидания истекло");
    case GE_RETRY: return QStringLiteral("повторите позже");
    case GE_PROTOERR: return QStringLiteral("ошибка протокола");
    case GE_COMMERR: return QStringLiteral("ошибка связи");
    case GE_IOERR: return QStringLiteral("ошибка ввода-вывода");
    case GE_REMCLOSE: return QStringLiteral("удалённая сторона закрыла соединение");
    case GE_HOSTDOWN: return QStringLiteral("узел недоступен");
    case GE_CONNREFUSE: return QStringLiteral("в соединении отказано");
    case GE_DATAMISSING: return QStringLiteral("данные неполны");
    case GE_AUTHREJECT: return QStringLiteral("проверка подлинности не пройдена");
    case GE_ADDRINUSE: return QStringLiteral("адрес уже занят");
    case GE_INTERRUPTED: return QStringLiteral("прервано сигналом");
    case GE_SHUTDOWN: return QStringLiteral("соединение закрывается");
    case GE_LOCALCLOSED: return QStringLiteral("соединение закрыто с этой стороны");
    case GE_PERM: return QStringLiteral("доступ запрещён");
    case GE_APPERR: return QStringLiteral("ошибка программы");
    case GE_UNKNOWN_NAME_ERROR: return QStringLiteral("неизвестная ошибка поиска имени");
    case GE_NAME_ERROR: return QStringLiteral("имя не найдено на сервере имён");
    case GE_NAME_SERVER_FAILURE: return QStringLiteral("сбой сервера имён");
    case GE_NAME_INVALID: return QStringLiteral("неверные сведения сервера имён");
    case GE_NAME_NET_NOT_UP: return QStringLiteral("сетевой адрес для этого имени недоступен");
    default:
        // Certificates and keys: nothing this program uses.
        return QStringLiteral("ошибка gensio %1").arg(error);
    }
}

}  // namespace port
