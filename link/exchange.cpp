// One command exchange: the request frame, the reception of the answer and
// the report of its code.

#include "link/answer_assembler.h"
#include "link/answer_codes.h"
#include "link/control_bytes.h"
#include "link/device_link.h"
#include "link/hex_text.h"
#include "link/request_frame.h"

#include <QDeadlineTimer>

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
    return buildRequestFrame(areas, PasswordByte(), command, data);
}

void DeviceLink::Otwet()
{
    display_.clearMemo1();
    answerHex.clear();
    answerDamaged = false;
    reception = Reception{};
    const auto endAs = [this](Reception::End end) {
        reception.end = interrupted_ ? Reception::End::Stopped : end;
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
    if (!announced) {
        endAs(Reception::End::NotAnnounced);
        return;
    }
    sendByte(ACK);

    bool started = false;
    for (int i = 0; i < stxWaitReads && !started && !interrupted_; ++i)
        started = readByte() == STX;
    if (!started) {
        endAs(Reception::End::NoStx);
        return;
    }

    AnswerAssembler answer;
    const auto keepText = [&] {
        reception.hex = hexByte(STX);
        for (const char b : answer.bytes())
            reception.hex += hexByte(quint8(b));
    };
    // From STX on the device only sends, and each byte it sends would begin
    // a read of its own: the rest has the time the line's pace gives it.
    // A port opened elsewhere (the technician's command on a port as it is)
    // counts at the slowest listed speed: the longest bound.
    const qint32 speed = portSpeed_ > 0 ? portSpeed_ : 2400;
    const QDeadlineTimer until(burstBoundMs(answerTailBytes, speed), Qt::PreciseTimer);
    while (!answer.ended() && answer.taken() < AnswerAssembler::maxBytes) {
        if (until.hasExpired()) {
            keepText();
            endAs(Reception::End::TooSlow);
            return;
        }
        byte = readByte();
        if (!byte) {
            keepText();
            endAs(Reception::End::CutOff);  // no answer
            return;
        }
        answer.add(*byte);
    }
    keepText();
    reception.expectedChecksum = answer.sumAsSent();
    if (!answer.ended()) {
        endAs(Reception::End::NoEtx);
        const QDeadlineTimer drain(burstBoundMs(maxDrainReads, speed), Qt::PreciseTimer);
        for (int i = 0; i < maxDrainReads && !drain.hasExpired() && readByte(); ++i) {
        }
        return;
    }
    if (until.hasExpired()) {
        endAs(Reception::End::TooSlow);
        return;
    }
    const auto checksum = readByte();
    if (!checksum) {
        endAs(Reception::End::NoChecksum);
        return;
    }
    reception.checksum = *checksum;

    if (answer.checksumHolds(*checksum)) {
        answerHex = reception.hex;
        reception.end = Reception::End::Sound;
    } else {
        answerDamaged = true;
        reception.end = Reception::End::ChecksumWrong;
    }
    // A damaged answer is acknowledged all the same: the exchange is over
    // either way, and the device must not be left waiting.
    sendByte(ACK);
    readByte();  // the device's closing EOT
}

void DeviceLink::Oshibka2()
{
    if (answerHex.isEmpty()) {
        traceOutcome(interrupted_ ? stopped : answerDamaged ? damagedAnswer : noAnswer);
        return;
    }
    lastCode = answerHex.mid(4, 2);
    display_.setLastCode(lastCode);
    traceOutcome(QStringLiteral("код ") + lastCode);
}

void DeviceLink::Oshibka()
{
    QString code;
    if (interrupted_ && answerHex.isEmpty()) {
        display_.setPanel1(stopped);
        traceOutcome(stopped);
        return;
    }
    if (answerHex.isEmpty()) {
        code = answerDamaged ? damagedAnswer : noAnswer;
    } else {
        lastCode = answerHex.mid(4, 2);
        display_.setLastCode(lastCode);
        code = lastCode;
    }
    const QString report = code + QLatin1Char('-') + answerMessage(code);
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

bool DeviceLink::command(const QByteArray &frame, Report report)
{
    Zapros();
    if (enqReply != QLatin1String("06"))
        return false;
    if (!sendFrame(frame)) {
        reportUnsent(report);
        return false;
    }
    Otwet();
    if (report == Report::Shown)
        Oshibka();
    else
        Oshibka2();
    return true;
}

}  // namespace devlink
