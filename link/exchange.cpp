// One command exchange: the request frame, the reception of the answer and
// the report of its code.

#include "link/answer_assembler.h"
#include "link/answer_codes.h"
#include "link/control_bytes.h"
#include "link/device_link.h"
#include "link/hex_text.h"
#include "link/request_frame.h"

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
    return 2 * wireMs + 5 * Port::readTimeoutMs;
}

const QString noAnswer = QStringLiteral("Нет ответа от ФР");
const QString damagedAnswer = QStringLiteral("Ответ ФР искажен");
const QString stopped = QStringLiteral("Остановлено");
const QString unsentFrame = QStringLiteral("Запрос не отправлен");

}  // namespace

quint8 DeviceLink::PasswordByte() const
{
    return quint8(HexToInt(display_.passwordText()) & 0xFF);
}

QByteArray buildRequestFrame(FrameAreas &areas, quint8 password, quint8 command, const QByteArray &data)
{
    areas.Obnul();
    std::size_t at = 0;
    areas.CmdArea[at++] = password;
    areas.CmdArea[at++] = command;
    for (const char b : data.left(maxRequestData))
        areas.CmdArea[at++] = quint8(b);
    areas.CmdArea[at] = ETX;

    QByteArray frame;
    frame.append(char(STX)).append('\0').append(char(password)).append(char(command));
    frame.append(data).append(char(ETX)).append(char(areas.Shet_ks()));
    return frame;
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

Answer DeviceLink::Otwet()
{
    display_.clearMemo1();
    Answer reception;
    const auto endAs = [&](Answer::End end) {
        reception.end = interrupted_ ? Answer::End::Stopped : end;
        return reception;
    };

    // The device acknowledges the frame; the host ends its turn with EOT.
    // Until the answer's STX every read waits at most its time-out, so the
    // waits below are bounded by their counts.
    auto byte = readByte();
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
        return endAs(Answer::End::NotAnnounced);
    sendByte(ACK);

    bool started = false;
    for (int i = 0; i < stxWaitReads && !started && !interrupted_; ++i)
        started = readByte() == STX;
    if (!started)
        return endAs(Answer::End::NoStx);

    AnswerAssembler answer;
    reception.started = true;
    const auto keepBytes = [&] { reception.bytes = answer.bytes(); };
    // From STX on the device only sends, and each byte it sends would begin
    // a read of its own: the rest has the time the line's pace gives it.
    // A port opened elsewhere (the technician's command on a port as it is)
    // counts at the slowest listed speed: the longest bound.
    const qint32 speed = portSpeed_ > 0 ? portSpeed_ : 2400;
    const QDeadlineTimer until(burstBoundMs(answerTailBytes, speed), Qt::PreciseTimer);
    while (!answer.ended() && answer.taken() < AnswerAssembler::maxBytes) {
        if (until.hasExpired()) {
            keepBytes();
            return endAs(Answer::End::TooSlow);
        }
        byte = readByte();
        if (!byte) {
            keepBytes();
            return endAs(Answer::End::CutOff);  // no answer
        }
        answer.add(*byte);
    }
    keepBytes();
    reception.expectedChecksum = answer.sumAsSent();
    if (!answer.ended()) {
        endAs(Answer::End::NoEtx);
        const QDeadlineTimer drain(burstBoundMs(maxDrainReads, speed), Qt::PreciseTimer);
        for (int i = 0; i < maxDrainReads && !drain.hasExpired() && readByte(); ++i) {
        }
        return reception;
    }
    if (until.hasExpired())
        return endAs(Answer::End::TooSlow);
    const auto checksum = readByte();
    if (!checksum)
        return endAs(Answer::End::NoChecksum);
    reception.checksum = *checksum;
    reception.end = answer.checksumHolds(*checksum) ? Answer::End::Sound : Answer::End::ChecksumWrong;
    // A damaged answer is acknowledged all the same: the exchange is over
    // either way, and the device must not be left waiting.
    sendByte(ACK);
    readByte();  // the device's closing EOT
    return reception;
}

void DeviceLink::Oshibka2(const Answer &answer)
{
    const std::optional<QString> code = answer.code();
    if (!code) {
        traceOutcome(interrupted_ ? stopped : answer.damaged() ? damagedAnswer : noAnswer);
        return;
    }
    lastCode_ = *code;
    display_.setLastCode(lastCode_);
    traceOutcome(QStringLiteral("код ") + lastCode_);
}

void DeviceLink::Oshibka(const Answer &answer)
{
    const std::optional<QString> code = answer.code();
    if (interrupted_ && !code) {
        display_.setPanel1(stopped);
        traceOutcome(stopped);
        return;
    }
    if (code) {
        lastCode_ = *code;
        display_.setLastCode(lastCode_);
    }
    const QString shown = code ? *code : answer.damaged() ? damagedAnswer : noAnswer;
    const QString report = shown + QLatin1Char('-') + answerMessage(shown);
    display_.setPanel1(report);
    traceOutcome(report);
}

void DeviceLink::reportUnsent(Report report)
{
    // Nothing of an answer is awaited: the device never got the question.
    const QString text = unsentFrame + QLatin1Char('-') + answerMessage(unsentFrame);
    if (report == Report::Shown)
        display_.setPanel1(text);
    traceOutcome(text);
}

Exchange DeviceLink::command(const QByteArray &frame, Report report)
{
    Exchange x;
    x.enq = Zapros();
    if (!x.enq.ready())
        return x;
    if (!sendFrame(frame)) {
        reportUnsent(report);
        return x;
    }
    x.sent = true;
    x.answer = Otwet();
    if (report == Report::Shown)
        Oshibka(x.answer);
    else
        Oshibka2(x.answer);
    return x;
}

}  // namespace devlink
