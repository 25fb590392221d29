// The protocol from the device's side: enquiries between exchanges, frames
// taken in, and the exchange that answers a good one.

#include "sim/simulator_impl.h"

namespace sim {

namespace {

// A frame whose end has not come after this much quiet is given up.
constexpr milliseconds kFrameQuiet{100};
// Longest frame taken in; anything longer is a broken sender.
constexpr std::size_t kMaxFrame = 300;

}  // namespace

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
    if (!sendAnswer(wire))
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
    // The noise goes in the EOT's own write: line noise rides on the byte
    // it follows, and a later write could land after the host's next ENQ.
    Bytes end{EOT};
    if (b == Behaviour::ExtraAfterEot) {
        end.reserve(1 + detail::kNoiseAfterEot.size());
        end.insert(end.end(), detail::kNoiseAfterEot.begin(), detail::kNoiseAfterEot.end());
    }
    send(end);
}

}  // namespace sim
