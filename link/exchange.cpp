// One command exchange: the request frame, the reception of the answer and
// the report of its code.

#include "link/answer_assembler.h"
#include "link/answer_codes.h"
#include "link/control_bytes.h"
#include "link/device_link.h"
#include "link/failure_words.h"
#include "link/hex_text.h"
#include "link/request_frame.h"
#include "link/status_texts.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace devlink {

namespace {

constexpr int enqWaitReads = 50;
constexpr int stxWaitReads = 50;
// After an answer that never ended, the device may still be talking: let
// the line fall quiet so its bytes do not pass for the next reply.
constexpr int maxDrainReads = 512;
// After STX: the longest answer, its checksum and the closing EOT.
constexpr int answerTailBytes = AnswerAssembler::maxBytes + 2;

// How long a burst of bytes from the device may take: twice its wire time
// at the line's speed (10 bits a byte), for a device's own pauses and a
// network's, and one second more. A genuine answer at 2400 bit/s (102
// bytes, 425 ms on the wire) passes with room to spare; a device that
// drips a byte every 150 ms does not hold the line for long.
qint64 burstBoundMs(int bytes, qint32 bitsPerSecond)
{
    const qint64 speed = qMax<qint64>(1, bitsPerSecond);
    const qint64 wireMs = (qint64(bytes) * 10 * 1000 + speed - 1) / speed;
    return 2 * wireMs + 5 * port::Port::readTimeoutMs;
}

// What stands in place of the code of an answer that has none: words of
// their own, with no code's message glued on.
const QString &answerMissing(const Answer &answer)
{
    return answer.refused() ? texts::refusedFrame : answer.damaged() ? texts::damagedAnswer : texts::noAnswer;
}

}  // namespace

quint8 DeviceLink::PasswordByte() const
{
    return passwordByte(password());
}

QByteArray DeviceLink::requestFrame(quint8 command, const QByteArray &data)
{
    return buildRequestFrame(areas_, PasswordByte(), command, data);
}

quint8 DeviceLink::lineAreaChecksum(const QByteArray &frame)
{
    areas_.Obnul2();
    const auto end = std::copy_n(frame.cbegin(), qMin<qsizetype>(frame.size(), areas_.LineArea.size()),
                                 areas_.LineArea.begin());
    const quint8 checksum = areas_.Shet_ks_buff();
    if (end != areas_.LineArea.end())
        *end = checksum;
    return checksum;
}

qint64 DeviceLink::answerBoundMs(qint32 bitsPerSecond)
{
    return burstBoundMs(answerTailBytes, bitsPerSecond);
}

int DeviceLink::settleLine(int bytes)
{
    const qint32 speed = paceSpeed();
    const QDeadlineTimer bound(burstBoundMs(bytes, speed), Qt::PreciseTimer);
    int came = 0;
    for (; came < bytes && !bound.hasExpired(); ++came) {
        // Not cut short by a stop: what is still coming must pass first.
        const bool wasInAnswer = inAnswer_;
        inAnswer_ = true;
        const auto byte = readByte();
        inAnswer_ = wasInAnswer;
        if (!byte)
            break;
    }
    return came;
}

namespace {

// A stop asked for while this stands lets what the device is sending
// finish: leaving it mid-answer would have its bytes taken for the reply to
// the next command's enquiry.
struct InAnswer {
    bool &flag;
    explicit InAnswer(bool &f) : flag(f) { flag = true; }
    ~InAnswer() { flag = false; }
    InAnswer(const InAnswer &) = delete;
    InAnswer &operator=(const InAnswer &) = delete;
};

}  // namespace

Answer DeviceLink::Otwet()
{
    display_.answerAwaited();
    // An answer that did not come whole after a stop was asked for is the
    // stop's: the operator asked for it, and learns that it was done.
    const quint64 readBefore = bytesRead_;
    const InAnswer inAnswer(inAnswer_);
    Answer reception;
    if (const std::optional<Answer::End> end = awaitAnswerStart()) {
        endReception(reception, *end, readBefore);
        return reception;
    }
    reception.started = true;
    receiveAnswerBody(reception, readBefore);
    return reception;
}

void DeviceLink::endReception(Answer &reception, Answer::End end, quint64 readBefore)
{
    if (stop_)
        markInterrupted();
    reception.end = interrupted_ ? Answer::End::Stopped : end;
    reception.heard = bytesRead_ > readBefore;
}

std::optional<Answer::End> DeviceLink::awaitAnswerStart()
{
    // The device acknowledges the frame; the host ends its turn with EOT.
    // A NAK instead refuses the frame: nothing was done, and no answer
    // follows. Until the answer's STX every read waits at most its
    // time-out, so the waits below are bounded by their counts.
    auto byte = readByte();
    if (byte == NAK)
        return Answer::End::FrameRefused;
    bool announced = byte == ENQ;
    if (byte == ACK)
        sendByte(EOT);
    // Then it announces its answer with ENQ. A read that brings nothing is
    // one of the wait's reads, never the byte of an earlier read again.
    for (int i = 0; i < enqWaitReads && !announced && !interrupted_; ++i) {
        byte = readByte();
        if (byte == ENQ)
            announced = true;
        else if (byte == ACK)
            sendByte(EOT);
    }
    if (!announced)
        return Answer::End::NotAnnounced;
    sendByte(ACK);

    bool started = false;
    for (int i = 0; i < stxWaitReads && !started && !interrupted_; ++i)
        started = readByte() == STX;
    if (!started)
        return Answer::End::NoStx;
    return std::nullopt;
}

void DeviceLink::receiveAnswerBody(Answer &reception, quint64 readBefore)
{
    AnswerAssembler answer;
    const auto keepBytes = [&] { reception.bytes = answer.bytes(); };
    // From STX on the device only sends, and each byte it sends would begin
    // a read of its own: the rest has the time the line's pace gives it.
    // A port opened elsewhere (the technician's command on a port as it is)
    // counts at the slowest listed speed: the longest bound.
    const qint32 speed = paceSpeed();
    const QDeadlineTimer until(burstBoundMs(answerTailBytes, speed), Qt::PreciseTimer);
    // Past the bound only what has come already is taken: the device was
    // slow only if its bytes were not there by then (a host held up for a
    // while finds them all waiting).
    const auto nextByte = [&]() -> std::optional<quint8> {
        if (!until.hasExpired())
            return readByte();
        return takeWaitingByte();
    };
    // An answer that did not end as it should may still be coming: let the
    // line fall quiet, so its bytes are not read as the next reply. What is
    // left of an answer is at most the rest of the longest one; an answer
    // without end may be followed by anything.
    const auto endUnsettled = [&](Answer::End end) {
        keepBytes();
        // A stop ends here: at a silent read the line was seen quiet, and a
        // drip it does not wait for beyond the answer's own bound.
        const bool stopping = stop_;
        endReception(reception, end, readBefore);
        lineUnsettled_ = true;
        if (!stopping)
            settleLine(end == Answer::End::NoEtx ? maxDrainReads : answerTailBytes - int(answer.taken()));
    };
    while (!answer.ended() && answer.taken() < AnswerAssembler::maxBytes) {
        const auto byte = nextByte();
        if (!byte)
            return endUnsettled(until.hasExpired() ? Answer::End::TooSlow : Answer::End::CutOff);
        answer.add(*byte);
    }
    keepBytes();
    reception.expectedChecksum = answer.sumAsSent();
    if (!answer.ended())
        return endUnsettled(Answer::End::NoEtx);
    const auto checksum = nextByte();
    if (!checksum)
        return endUnsettled(until.hasExpired() ? Answer::End::TooSlow : Answer::End::NoChecksum);
    reception.checksum = *checksum;
    reception.heard = true;
    reception.end = answer.checksumHolds(*checksum) ? Answer::End::Sound : Answer::End::ChecksumWrong;
    // A damaged answer is acknowledged all the same: the exchange is over
    // either way, and the device must not be left waiting.
    sendByte(ACK);
    readByte();  // the device's closing EOT
}

void DeviceLink::Oshibka2(const Answer &answer)
{
    const std::optional<QString> code = answer.code();
    if (!code) {
        traceOutcome(interrupted_ ? texts::stopped : answerMissing(answer));
        return;
    }
    lastCode_ = *code;
    display_.setLastCode(lastCode_);
    traceOutcome(QStringLiteral("код ") + lastCode_);
}

QString DeviceLink::answerReport(const Answer &answer) const
{
    const std::optional<QString> code = answer.code();
    if (interrupted_ && !code)
        return texts::stopped;
    return code ? codeReport(*code, model_->answerWords) : answerMissing(answer);
}

void DeviceLink::Oshibka(const Answer &answer, const ByteTwoMeaning &meaning)
{
    std::optional<QString> shown;
    if (const std::optional<QString> code = answer.code()) {
        lastCode_ = *code;
        display_.setLastCode(lastCode_);
        if (meaning)
            shown = meaning(answer);
    }
    const QString report = shown.value_or(answerReport(answer));
    display_.setPanel1(report);
    traceOutcome(report);
}

void DeviceLink::reportUnsent(Report report)
{
    // Nothing of an answer is awaited: the device never got the question.
    if (report == Report::Shown)
        display_.setPanel1(texts::unsentFrame);
    traceOutcome(texts::unsentFrame);
}

Exchange DeviceLink::command(const QByteArray &frame, Report report, const ByteTwoMeaning &meaning)
{
    return command([&frame] { return frame; }, report, meaning);
}

Exchange DeviceLink::command(const FrameMaker &makeFrame, Report report, const ByteTwoMeaning &meaning)
{
    Exchange x = exchange(makeFrame, report, meaning);
    x.failure = commandFailure(*this, x);
    return x;
}

Exchange DeviceLink::exchange(const FrameMaker &makeFrame, Report report, const ByteTwoMeaning &meaning)
{
    Exchange x;
    x.enq = Zapros();
    if (!x.enq.ready())
        return x;
    if (stopBeforeFrame()) {
        // Says "Остановлено".
        if (report == Report::Shown)
            Oshibka(x.answer);
        else
            Oshibka2(x.answer);
        return x;
    }
    if (!sendFrame(makeFrame())) {
        reportUnsent(report);
        return x;
    }
    x.sent = true;
    x.answer = Otwet();
    if (report == Report::Shown)
        Oshibka(x.answer, meaning);
    else
        Oshibka2(x.answer);
    return x;
}

}  // namespace devlink
