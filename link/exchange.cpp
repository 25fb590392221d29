// One command exchange: the request frame, the reception of the answer and
// the report of its code.

#include "link/answer_assembler.h"
#include "link/answer_codes.h"
#include "link/control_bytes.h"
#include "link/device_link.h"
#include "link/hex_text.h"
#include "link/request_frame.h"

namespace devlink {

namespace {

constexpr int enqWaitReads = 50;
constexpr int stxWaitReads = 50;
// After an answer that never ended, the device may still be talking: let
// the line fall quiet so its bytes do not pass for the next reply.
constexpr int maxDrainReads = 512;

const QString noAnswer = QStringLiteral("Нет ответа от ФР");
const QString damagedAnswer = QStringLiteral("Ответ ФР искажен");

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

    // The device acknowledges the frame; the host ends its turn with EOT.
    auto byte = readByte();
    bool announced = byte == ENQ;
    if (byte == ACK)
        sendByte(EOT);
    // Then it announces its answer with ENQ. A read that brings nothing is
    // one of the wait's reads, never the byte of an earlier read again.
    for (int i = 0; i < enqWaitReads && !announced; ++i) {
        byte = readByte();
        if (byte == ENQ)
            announced = true;
        else if (byte == ACK)
            sendByte(EOT);
    }
    if (!announced)
        return;
    sendByte(ACK);

    bool started = false;
    for (int i = 0; i < stxWaitReads && !started; ++i)
        started = readByte() == STX;
    if (!started) {
        reception.end = Reception::End::NoStx;
        return;
    }

    AnswerAssembler answer;
    const auto keepText = [&] {
        reception.hex = hexByte(STX);
        for (const char b : answer.bytes())
            reception.hex += hexByte(quint8(b));
    };
    while (!answer.ended() && answer.taken() < AnswerAssembler::maxBytes) {
        byte = readByte();
        if (!byte) {
            keepText();
            reception.end = Reception::End::CutOff;  // no answer
            return;
        }
        answer.add(*byte);
    }
    keepText();
    reception.expectedChecksum = answer.sumAsSent();
    if (!answer.ended()) {
        reception.end = Reception::End::NoEtx;
        for (int i = 0; i < maxDrainReads && readByte(); ++i) {
        }
        return;
    }
    const auto checksum = readByte();
    if (!checksum) {
        reception.end = Reception::End::NoChecksum;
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
        traceOutcome(answerDamaged ? damagedAnswer : noAnswer);
        return;
    }
    lastCode = answerHex.mid(4, 2);
    display_.setLastCode(lastCode);
    traceOutcome(QStringLiteral("код ") + lastCode);
}

void DeviceLink::Oshibka()
{
    QString code;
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

bool DeviceLink::command(const QByteArray &frame, Report report)
{
    Zapros();
    if (enqReply != QLatin1String("06"))
        return false;
    sendFrame(frame);
    Otwet();
    if (report == Report::Shown)
        Oshibka();
    else
        Oshibka2();
    return true;
}

}  // namespace devlink
