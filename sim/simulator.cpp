#include "sim/simulator.h"

#include "sim/simulator_impl.h"
#include "sim/state_option.h"
#include "sim/tape.h"
#include "sim/tty_speed.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {

// A frame whose end has not come after this much quiet is given up.
constexpr milliseconds kFrameQuiet{100};
// Longest frame taken in; anything longer is a broken sender.
constexpr std::size_t kMaxFrame = 300;

}  // namespace

void Simulator::Impl::logFrame(Bytes bytes, bool checksumOk)
{
    std::lock_guard lock(mutex);
    if (frames.size() == keptFrames)
        frames.pop_front();
    frames.push_back(ReceivedFrame{std::move(bytes), checksumOk});
}

// Takes in the rest of a frame after its STX. Returns false if stopped.
bool Simulator::Impl::takeFrame()
{
    Bytes frame{STX};
    std::uint8_t sum = 0;  // XOR of every byte after STX taken so far
    for (;;) {
        std::uint8_t byte = 0;
        const Got got = next(byte, Clock::now() + kFrameQuiet);
        if (got == Got::Stopped)
            return false;
        if (got == Got::WrongSpeed)
            return true;  // the frame is lost; the host will time out and retry

        const bool answers = detail::answersFrames(behaviour);
        if (got == Got::Timeout) {
            logFrame(std::move(frame), false);
            if (answers)
                send({NAK});
            return !stopping;
        }

        // The password, command or data may equal ETX, so the end is the
        // first ETX at position 5 or later (STX being 1) that is followed by
        // the XOR of everything up to it.
        const bool end = frame.size() >= 5 && frame.back() == ETX && byte == sum;
        frame.push_back(byte);
        if (frame.size() > kMaxFrame) {
            logFrame(std::move(frame), false);
            if (answers)
                send({NAK});
            return !stopping;
        }
        if (end) {
            logFrame(frame, true);
            if (answers)
                exchange(frame);
            return !stopping && master >= 0;
        }
        sum ^= byte;
    }
}

void Simulator::Impl::exchange(const Bytes &frame)
{
    Bytes answer;
    {
        std::lock_guard lock(mutex);
        answer = respond(frame);
    }
    // Read once, so that one exchange follows one behaviour throughout.
    const Behaviour b = behaviour;
    const milliseconds wait = replyWait;
    const Bytes wire = detail::answerOnWire(answer, b, checksumSpan);

    if (b != Behaviour::NoAckToFrame) {
        if (!send({ACK}))
            return;
        // The host ends its turn with EOT; a device goes on without it.
        if (waitFor({EOT}, wait) == Got::Stopped)
            return;
    }
    if (!send({ENQ}))
        return;
    if (b == Behaviour::SilentAfterEnq)
        return;  // the host's ACK comes to an idle device, which ignores it
    if (waitFor({ACK}, wait) != Got::Byte)
        return;  // host not ready to listen: give the exchange up
    if (!send(wire))
        return;
    if (b == Behaviour::HangUpMidAnswer) {
        hangUp(wait);
        return;
    }
    if (b == Behaviour::CutOffMidAnswer || b == Behaviour::NoEtx)
        return;  // nothing the host says can finish this answer
    // A NAK means the ACK is not coming either, so it ends the wait too.
    if (waitFor({ACK, NAK}, wait) == Got::Stopped)
        return;
    if (!send({EOT}))
        return;
    if (b == Behaviour::ExtraAfterEot)
        send(detail::kNoiseAfterEot);
}

void Simulator::Impl::run()
{
    for (;;) {
        std::uint8_t byte = 0;
        const Got got = next(byte, Clock::time_point::max());
        if (got == Got::Stopped)
            return;
        if (got != Got::Byte)
            continue;
        if (byte == ENQ) {
            ++enquiries;
            // A device that recovers does so at an enquiry, so that each
            // exchange follows one behaviour throughout.
            if (misbehavingEnquiries == 0) {
                behaviour = Behaviour::Normal;
                misbehavingEnquiries = -1;
            } else if (misbehavingEnquiries > 0) {
                --misbehavingEnquiries;
            }
            if (const auto reply = detail::enquiryReply(behaviour.load(), garbage.load()))
                send({*reply});
        } else if (byte == STX) {
            if (!takeFrame())
                return;
        }
        // Anything else between exchanges (a late ACK or EOT) means nothing.
    }
}

Simulator::Simulator(int speed) : d(std::make_unique<Impl>(speed)) {}

Simulator::~Simulator()
{
    stop();
    {
        std::lock_guard lock(d->mutex);
        d->removeLinks();
        closeFd(d->tapeFd);
    }
    d->closeAll();
}

bool Simulator::start(std::string *error)
{
    if (d->running)
        return true;
    if (d->thread.joinable())
        d->thread.join();  // it ended on its own
    if (d->master < 0) {
        // The first start, or one after a hang-up: a new pty.
        if (!d->open(error))
            return false;
    } else {
        // Restarted after stop(): a device that was off heard nothing.
        ::tcflush(d->master, TCIFLUSH);
    }
    // A stop() since the last run must not stop this one at once.
    char drain[64];
    while (::read(d->wakeRead, drain, sizeof drain) > 0) {
    }
    d->stopping = false;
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
    if (!d->thread.joinable())
        return;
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

void Simulator::setMode(std::uint8_t mode)
{
    std::lock_guard lock(d->mutex);
    d->state.mode = mode;
    d->state.codesBeforeCutMode = 0;
}

bool Simulator::setDate(int day, int month, int year)
{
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
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (error)
                *error = errnoText(("open " + path).c_str());
            return false;
        }
    }
    std::lock_guard lock(d->mutex);
    closeFd(d->tapeFd);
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
    d->enquiries = 0;
    d->ignored = 0;
}

}  // namespace sim
