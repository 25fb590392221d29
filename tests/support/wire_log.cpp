#include "tests/support/wire_log.h"

#include <deque>

namespace {

constexpr std::uint8_t STX = 0x02, ETX = 0x03, EOT = 0x04, ENQ = 0x05, ACK = 0x06, DLE = 0x10, NAK = 0x15;

}  // namespace

sim::Simulator::Trace WireLog::recorder()
{
    return [this](bool outgoing, std::uint8_t byte, bool ignored) {
        std::lock_guard lock(mutex_);
        bytes_.push_back({!outgoing, byte, ignored});
    };
}

std::vector<WireByte> WireLog::bytes() const
{
    std::lock_guard lock(mutex_);
    return bytes_;
}

void WireLog::clear()
{
    std::lock_guard lock(mutex_);
    bytes_.clear();
}

QString brokenHostRule(const std::vector<WireByte> &wire)
{
    // What the host owes the device, in the order the device said what calls
    // for it: the host may read (and answer) later than the device goes on.
    enum class Due { EotForAck, AckForEnq, AckForAnswer };
    std::deque<Due> due;
    // The host's last byte outside a frame, and the device's reply to it
    // when that was an enquiry.
    int lastHostByte = -1;
    int enqReply = -1;
    // The host's frame being sent: its bytes after STX so far.
    bool inFrame = false;
    std::vector<std::uint8_t> frame;
    // After a frame, until the host's next enquiry: the device's side.
    bool exchange = false, deviceSpoke = false, announced = false, answering = false, escaped = false,
         checksumNext = false;
    // ACKs to an enquiry that the host did not take for the reply (it asked
    // again): on a noisy line it read another byte first, and reads the ACK
    // later, in an exchange, where it answers it with EOT.
    int staleAcks = 0;

    const auto where = [&](std::size_t i, const char *rule) {
        return QStringLiteral("%1 at byte %2 of %3").arg(QLatin1String(rule)).arg(i).arg(wire.size());
    };
    for (std::size_t i = 0; i < wire.size(); ++i) {
        const std::uint8_t b = wire[i].value;
        if (wire[i].fromHost) {
            if (inFrame) {
                // The frame ends at an ETX (not before the fourth byte after
                // STX) followed by the XOR of everything after STX up to it.
                std::uint8_t sum = 0;
                for (const std::uint8_t f : frame)
                    sum ^= f;
                const bool end = frame.size() >= 4 && frame.back() == ETX && b == sum;
                frame.push_back(b);
                if (end) {
                    inFrame = false;
                    exchange = true;
                    deviceSpoke = announced = answering = escaped = checksumNext = false;
                }
                continue;
            }
            if (!due.empty()) {
                const Due owed = due.front();
                if (b == EOT && owed != Due::EotForAck && staleAcks > 0) {
                    --staleAcks;
                    lastHostByte = b;
                    continue;
                }
                due.pop_front();
                if (owed == Due::EotForAck && b != EOT)
                    return where(i, "no EOT after the device's ACK to the frame");
                if (owed == Due::AckForEnq && b != ACK)
                    return where(i, "no ACK to the device's ENQ");
                if (owed == Due::AckForAnswer && b != ACK)
                    return where(i, "no ACK to a whole answer");
                lastHostByte = b;
                continue;
            }
            if (b == STX) {
                if (lastHostByte != ENQ || enqReply == -1)
                    return where(i, "a frame without an answered enquiry right before it");
                if (enqReply == NAK)
                    return where(i, "a frame after NAK");
                if (enqReply != ACK)
                    return where(i, "a frame after a reply other than ACK");
                inFrame = true;
                frame.clear();
            } else if (b == ENQ) {
                if (lastHostByte == ENQ && enqReply == ACK)
                    ++staleAcks;
                enqReply = -1;
                exchange = false;
            } else if (b != ACK && b != EOT) {
                return where(i, "a byte that is neither ENQ, ACK, EOT nor a frame");
            }
            lastHostByte = b;
            continue;
        }

        // The device's bytes.
        if (lastHostByte == ENQ && enqReply == -1 && !exchange) {
            enqReply = b;
            continue;
        }
        if (!exchange)
            continue;
        const bool first = !deviceSpoke;
        deviceSpoke = true;
        if (checksumNext) {
            checksumNext = false;
            due.push_back(Due::AckForAnswer);
        } else if (answering) {
            if (escaped)
                escaped = false;
            else if (b == DLE)
                escaped = true;
            else if (b == ETX) {
                answering = false;
                checksumNext = true;
            }
        } else if (first && b == ACK) {
            due.push_back(Due::EotForAck);
        } else if (b == ENQ && !announced) {
            announced = true;
            due.push_back(Due::AckForEnq);
        } else if (b == STX && announced) {
            answering = true;
        }
    }
    if (inFrame)
        return QStringLiteral("a frame cut short at the end");
    if (due.empty())
        return {};
    switch (due.front()) {
    case Due::EotForAck: return QStringLiteral("no EOT after the device's last ACK to the frame");
    case Due::AckForEnq: return QStringLiteral("no ACK to the device's last ENQ");
    case Due::AckForAnswer: return QStringLiteral("no ACK to the last whole answer");
    }
    return {};
}

QString describeWire(const std::vector<WireByte> &wire)
{
    QString text;
    for (const WireByte &b : wire) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QLatin1Char(!b.fromHost ? '<' : b.ignored ? '~' : '>');
        text += QStringLiteral("%1").arg(b.value, 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}
