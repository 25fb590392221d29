// Any timeline of device bytes and silences after a request frame, fed to
// the answer reception. Whatever comes, the reception reads a bounded
// number of times, sends only the acknowledgements the exchange calls for,
// and keeps exactly the answer that was on the wire: the bytes after STX
// with their escapes removed, up to the ETX no DLE escapes, under a
// checksum that holds. Its code is answer byte 2 and nothing else.

#include "link/answer_codes.h"
#include "link/control_bytes.h"
#include "link/device_link.h"
#include "tests/fuzz/fuzz_require.h"
#include "tests/fuzz/hex_digits.h"
#include "tests/fuzz/quiet_display.h"
#include "tests/fuzz/timeline_port.h"

#include <algorithm>
#include <cstdint>

using devlink::ACK;
using devlink::DLE;
using devlink::ENQ;
using devlink::EOT;
using devlink::ETX;
using devlink::STX;
using End = devlink::Answer::End;

namespace {

void require(bool holds, const char *what)
{
    fuzzRequire(holds, "reception", what);
}

// The reads of one exchange: the first, the ENQ wait's 50, the STX wait's
// 50, at most 100 answer bytes, the checksum and the closing EOT.
constexpr int firstAndEnqWait = 1 + 50;
constexpr int stxWait = 50;
constexpr int answerReads = 100;
constexpr int boundWithoutDrain = firstAndEnqWait + stxWait + answerReads + 2;
// After an answer that did not end as it should, the line is read until it
// falls quiet: at most the rest of the longest answer (its checksum and EOT
// counted) after one cut short, at most this many after one without end.
constexpr int drainReads = 512;
constexpr int answerTail = answerReads + 2;

// What the wire says, read by the protocol's rules on the timeline itself.
struct Expected {
    End end = End::NotAnnounced;
    int announcedAt = -1;  // the read that brought ENQ
    int stxAt = -1;        // the read that brought STX
    int checksumAt = -1;   // the read that brought the checksum
    int reads = 0;         // how many reads the reception makes
    HexDigits hex;         // "02" and the unescaped answer bytes so far
    std::uint8_t sumWire = 0, sumData = 0;
};

// The reads up to `at` and those of the draining after it: until a silent
// read, which counts, or `limit` of them.
int drainedFrom(const TimelinePort &port, int at, int limit)
{
    int drained = 0;
    while (drained < limit && port.entry(at + drained) != TimelinePort::silence)
        ++drained;
    return at + (drained < limit ? drained + 1 : limit);
}

void expect(const TimelinePort &port, Expected &x)
{
    x.hex.clear();
    // A NAK to the frame refuses it: nothing follows.
    if (port.entry(0) == devlink::NAK) {
        x.end = End::FrameRefused;
        x.reads = 1;
        return;
    }
    for (int i = 0; i < firstAndEnqWait; ++i) {
        if (port.entry(i) == ENQ) {
            x.announcedAt = i;
            break;
        }
    }
    if (x.announcedAt < 0) {
        x.end = End::NotAnnounced;
        x.reads = firstAndEnqWait;
        return;
    }
    int at = x.announcedAt + 1;
    for (int i = 0; i < stxWait; ++i, ++at) {
        if (port.entry(at) == STX) {
            x.stxAt = at++;
            break;
        }
    }
    if (x.stxAt < 0) {
        x.end = End::NoStx;
        x.reads = at;
        return;
    }
    x.hex.add(STX);
    bool escaped = false, ended = false;
    for (int taken = 0; taken < answerReads && !ended; ++taken, ++at) {
        const int b = port.entry(at);
        if (b == TimelinePort::silence) {
            x.end = End::CutOff;
            x.reads = drainedFrom(port, at + 1, answerTail - taken);
            return;
        }
        x.sumWire ^= std::uint8_t(b);
        if (!escaped && b == DLE) {
            escaped = true;
            continue;
        }
        ended = !escaped && b == ETX;
        escaped = false;
        x.sumData ^= std::uint8_t(b);
        x.hex.add(std::uint8_t(b));
    }
    if (!ended) {
        x.end = End::NoEtx;
        x.reads = drainedFrom(port, at, drainReads);
        return;
    }
    const int checksum = port.entry(at);
    if (checksum == TimelinePort::silence) {
        x.end = End::NoChecksum;
        x.reads = drainedFrom(port, at + 1, answerTail - (at - x.stxAt - 1));
        return;
    }
    x.checksumAt = at;
    x.end = checksum == x.sumWire || checksum == x.sumData ? End::Sound : End::ChecksumWrong;
    x.reads = at + 2;  // and the closing EOT
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static TimelinePort port;
    static Expected x;
    port.load(data, size);
    x = Expected{};
    expect(port, x);

    QuietDisplay display;
    devlink::DeviceLink link(port, display);
    const devlink::Answer answer = link.Otwet();
    link.Oshibka(answer);

    const int reads = port.reads();
    const bool drains = answer.end == End::NoEtx || answer.end == End::CutOff || answer.end == End::NoChecksum;
    require(reads <= boundWithoutDrain + (drains ? drainReads : 0), "unbounded reading");
    require(reads == x.reads, "read more or less than the exchange calls for");
    require(answer.end == x.end, "the reception ended other than the wire says");

    // The host's bytes: an EOT after each ACK before the announcement, one
    // ACK to the announcing ENQ, and one to an answer with its checksum.
    int eots = 0, acks = 0;
    for (int i = 0; i < port.sentCount(); ++i) {
        const TimelinePort::Sent &s = port.sent(i);
        if (s.byte == EOT) {
            ++eots;
            require(port.entry(s.afterRead) == ACK, "EOT not after an ACK");
            require(x.announcedAt < 0 || s.afterRead < x.announcedAt, "EOT after the announcement");
        } else if (s.byte == ACK) {
            ++acks;
            const int want = acks == 1 ? x.announcedAt : x.checksumAt;
            require(acks <= 2 && s.afterRead == want, "ACK where none is due");
        } else {
            require(false, "sent a byte other than EOT and ACK");
        }
    }
    int acksBefore = 0;
    // Only the reads made count: a refused frame ends it at its NAK.
    const int beforeAnnouncement = std::min(x.reads, x.announcedAt < 0 ? firstAndEnqWait : x.announcedAt);
    for (int i = 0; i < beforeAnnouncement; ++i)
        acksBefore += port.entry(i) == ACK;
    require(eots == acksBefore, "not one EOT for each ACK");
    require(acks == (x.announcedAt >= 0) + (x.checksumAt >= 0), "an acknowledgement missing");

    // The answer, and what the reception kept of it.
    const bool sound = x.end == End::Sound;
    const QString answerHex = answer.hex();
    require(answerHex.isEmpty() != sound, "an answer kept without a sound one on the wire");
    if (sound)
        require(answerHex == x.hex.view(), "the answer is not the wire's bytes unescaped");
    require(answerHex.size() <= 2 + 2 * answerReads, "answer longer than 100 bytes");
    require(answer.damaged() == (x.end == End::ChecksumWrong), "damage reported wrongly");
    if (x.stxAt >= 0)
        require(answer.received() == x.hex.view(), "the kept reception is not what came");
    require(answer.checksum.has_value() == (x.checksumAt >= 0), "checksum kept wrongly");

    // The code: answer byte 2, or the old one and a report of no answer.
    if (sound) {
        const QString code = answerHex.mid(4, 2);
        require(answer.code() == code, "the answer's code is not answer byte 2");
        require(link.lastCode() == code, "last code is not answer byte 2");
        require(display.lastCode == code, "the shown code is not answer byte 2");
        require(display.panel1 == code + QLatin1Char('-') + devlink::answerMessage(code),
                "panel 1 is not the code and its message");
    } else {
        require(link.lastCode() == QStringLiteral("ошибка"), "last code changed without an answer");
        require(display.panel1 == (answer.refused()   ? QStringLiteral("ФР отверг команду (NAK)")
                                   : answer.damaged() ? QStringLiteral("Ответ ФР искажен")
                                                      : QStringLiteral("Нет ответа от ФР")),
                "no answer, and panel 1 does not say so");
    }
    require(display.memo1Clears == 1, "state memo not emptied once");
    return 0;
}
