// The simulator's face: starting and stopping the device, and the settings
// and observations the program, its tests and tarvelin-sim see.

#include "sim/simulator.h"

#include "sim/simulator_impl.h"
#include "sim/state_option.h"

#include <fcntl.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/stat.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace sim {

Simulator::Simulator(int speed) : d(std::make_unique<Impl>(speed)) {}

Simulator::~Simulator()
{
    // The device thread is joined first, since it uses the descriptors and lists torn down below.
    stop();
    {
        std::lock_guard lock(d->mutex);
        // This needs slavePath to tell its own links from others, so it runs before closeAll(),
        // which clears that path. Links survive a plain stop(); they go here or at a hang-up.
        d->removeLinks();
        closeFd(d->tapeFd);
    }
    d->closeAll();
}

bool Simulator::start(std::string *error)
{
    if (d->running)
        return true;
    // A hang-up clears running while its thread is still joinable. Assigning a new std::thread
    // over a joinable one would terminate the program, so the old one is joined first.
    if (d->thread.joinable())
        d->thread.join();  // it ended on its own
    // hangUp() leaves master at -1 but keeps the wake pipe, which open() then reuses. stop()
    // closes nothing, so a restart after it keeps the same slave path and its links.
    if (d->master < 0) {
        // The first start, or one after a hang-up: a new pty.
        if (!d->open(error))
            return false;
    } else {
        // Restarted after stop(): a device that was off heard nothing.
        ::tcflush(d->master, TCIFLUSH);
    }
    d->arrived.clear();
    // A stop() since the last run must not stop this one at once.
    char drain[64];
    while (::read(d->wakeRead, drain, sizeof drain) > 0) {
    }
    d->stopping = false;
    // Set before the thread exists: set afterwards, it could overwrite the false left by a run
    // that had already ended.
    d->running = true;
    try {
        d->thread = std::thread([this] {
#ifdef __linux__
            // Sleeps end when asked, not up to 50 us later (the default
            // slack): a byte at 115200 takes 87 us.
            ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
            d->run();
            d->running = false;
        });
    } catch (const std::system_error &e) {
        d->running = false;
        if (error)
            *error = e.what();
        return false;
    }
    return true;
}

void Simulator::stop()
{
    // Tests the thread rather than running: after a hang-up running is already false, yet the
    // thread still has to be joined.
    if (!d->thread.joinable())
        return;
    // The flag goes before the wake byte, so a thread woken by the pipe finds it set.
    d->stopping = true;
    const char wake = 1;
    [[maybe_unused]] const ssize_t w = ::write(d->wakeWrite, &wake, 1);
    d->thread.join();
    d->running = false;
}

bool Simulator::running() const
{
    return d->running;
}

std::string Simulator::slavePath() const
{
    return d->slavePath;
}

bool Simulator::linkInto(const std::string &dir, const std::string &name, std::string *error)
{
    if (d->slavePath.empty()) {
        if (error)
            *error = "the simulator is not started";
        return false;
    }
    if (name.empty() || name.find('/') != std::string::npos) {
        if (error)
            *error = "bad link name: \"" + name + "\"";
        return false;
    }
    const std::string link = dir + "/" + name;
    struct stat st {};
    // lstat() looks at the link itself, dangling or not; stat() would follow it to the old pty, or
    // fail once that is gone.
    if (::lstat(link.c_str(), &st) == 0) {
        // Replace an old link, but never a real file someone put there.
        if (!S_ISLNK(st.st_mode)) {
            if (error)
                *error = link + " exists and is not a symlink";
            return false;
        }
        if (::unlink(link.c_str()) != 0) {
            if (error)
                *error = errnoText(("unlink " + link).c_str());
            return false;
        }
    }
    if (::symlink(d->slavePath.c_str(), link.c_str()) != 0) {
        if (error)
            *error = errnoText(("symlink " + link).c_str());
        return false;
    }
    std::lock_guard lock(d->mutex);
    // Remembered for removeLinks(). Linking the same name twice lists it twice; at removal the
    // second entry finds no link to read and is passed over.
    d->links.push_back(link);
    return true;
}

void Simulator::setSpeed(int bitsPerSecond)
{
    d->speed = bitsPerSecond;
}

int Simulator::speed() const
{
    return d->speed;
}

void Simulator::setBehaviour(Behaviour behaviour)
{
    d->misbehavingEnquiries = -1;
    d->behaviour = behaviour;
}

void Simulator::setBehaviourFor(Behaviour behaviour, int enquiries)
{
    // A negative count becomes -1, the mark for no limit, so -5 acts like setBehaviour(). The
    // count is stored before the behaviour, so a thread that reads the new behaviour finds its
    // count already in place.
    d->misbehavingEnquiries = enquiries < 0 ? -1 : enquiries;
    d->behaviour = behaviour;
}

void Simulator::setGarbageByte(std::uint8_t byte)
{
    d->garbage = byte;
}

void Simulator::setAnswer(std::uint8_t command, Bytes answer)
{
    std::lock_guard lock(d->mutex);
    d->answers[command] = std::move(answer);
}

void Simulator::setChecksumSpan(ChecksumSpan span)
{
    d->checksumSpan = span;
}

void Simulator::setReplyWait(std::chrono::milliseconds wait)
{
    d->replyWait = wait;
}

void Simulator::setWireTime(bool on)
{
    d->wireTime = on;
}

void Simulator::setAnswerGap(std::chrono::milliseconds gap)
{
    d->answerGap = gap;
}

void Simulator::stallAnswer(int nth, int afterBytes, std::chrono::milliseconds pause)
{
    d->stallAfter = afterBytes;
    d->stallFor = pause;
    // Stored last because it arms the stall: a thread that sees the new count also finds the new
    // position and pause.
    d->stallIn = nth;
}

void Simulator::setMode(std::uint8_t mode)
{
    std::lock_guard lock(d->mutex);
    d->state.mode = mode;
    // Without this, a cut still counting down would later replace the mode just set.
    d->state.codesBeforeCutMode = 0;
}

bool Simulator::setDate(int day, int month, int year)
{
    // Checked before anything is stored, so 31.02 leaves the old date whole. The lock then keeps
    // the device thread from answering with the new day and the old month.
    if (!validDate(day, month, year))
        return false;
    std::lock_guard lock(d->mutex);
    d->state.dateSet = true;
    d->state.day = day;
    d->state.month = month;
    d->state.year = year;
    return true;
}

bool Simulator::setTime(int hour, int minute)
{
    if (!validTime(hour, minute))
        return false;
    std::lock_guard lock(d->mutex);
    d->state.timeSet = true;
    d->state.hour = hour;
    d->state.minute = minute;
    return true;
}

bool Simulator::setSerialNumber(const std::string &digits)
{
    if (!validSerialNumber(digits))
        return false;
    std::lock_guard lock(d->mutex);
    d->state.serial = digits;
    return true;
}

void Simulator::setModelCode(std::uint8_t code)
{
    std::lock_guard lock(d->mutex);
    d->state.model = code;
}

bool Simulator::setShiftCount(int count)
{
    if (count < 0 || count > 9999)
        return false;
    std::lock_guard lock(d->mutex);
    d->state.shifts = count;
    return true;
}

void Simulator::setPassword(std::uint8_t password)
{
    std::lock_guard lock(d->mutex);
    d->state.password = password;
}

bool Simulator::setCutDelay(int answers)
{
    if (answers < 0)
        return false;
    std::lock_guard lock(d->mutex);
    d->state.cutDelay = answers;
    return true;
}

void Simulator::setCutMode(std::uint8_t mode)
{
    std::lock_guard lock(d->mutex);
    d->state.cutMode = mode;
}

std::vector<std::string> Simulator::tape() const
{
    std::lock_guard lock(d->mutex);
    return d->tape;
}

void Simulator::clearTape()
{
    std::lock_guard lock(d->mutex);
    d->tape.clear();
}

bool Simulator::setTapePath(const std::string &path, std::string *error)
{
    int fd = -1;
    if (!path.empty()) {
        // Opened before the lock is taken and before the old file is closed: a failure leaves the
        // old file in use, and a slow open does not hold up the device thread.
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (error)
                *error = errnoText(("open " + path).c_str());
            return false;
        }
    }
    std::lock_guard lock(d->mutex);
    closeFd(d->tapeFd);
    // With an empty path fd is still -1, which ends the copying to a file.
    d->tapeFd = fd;
    return true;
}

void Simulator::setTrace(Trace trace)
{
    std::lock_guard lock(d->mutex);
    d->trace = std::move(trace);
}

void Simulator::keepTurnArounds(bool on)
{
    std::lock_guard lock(d->mutex);
    d->turnArounds.clear();
    d->keepTurnArounds = on;
}

std::vector<Simulator::TurnAround> Simulator::turnArounds() const
{
    std::lock_guard lock(d->mutex);
    return d->turnArounds;
}

int Simulator::enquiriesSeen() const
{
    return d->enquiries;
}

int Simulator::bytesIgnored() const
{
    return d->ignored;
}

std::vector<ReceivedFrame> Simulator::frames() const
{
    std::lock_guard lock(d->mutex);
    return {d->frames.begin(), d->frames.end()};
}

void Simulator::clearLog()
{
    std::lock_guard lock(d->mutex);
    d->frames.clear();
    // The two counters are atomics outside the mutex's guard, so a byte taken in during this call
    // may still be counted after the reset. The tape and the turn-arounds are not touched.
    d->enquiries = 0;
    d->ignored = 0;
}

}  // namespace sim
