/*
 * Turns trace events into steps made of rows, where a row is a lone byte, a whole frame, a run of
 * silence or of unsent bytes, or a port event or outcome. add() first ends the runs that the new
 * event cannot continue, then extends or starts one. Along the way settle() lists the events
 * again, with a name for the bytes that stand as control bytes. The phase, shared by both
 * directions, decides how a lone ACK or NAK is worded. finish() has to follow the last event, or a
 * run still open is missing from the result.
 */
#include "trace_reading/trace_frames.h"

#include "link/answer_codes.h"
#include "link/control_bytes.h"
#include "link/count_words.h"
#include "link/hex_text.h"
#include "link/request_frame.h"


namespace trace_reading {

namespace {

// A run of bytes the host sends is one frame; one this long is no frame of
// ours, and is cut into rows of this many.
constexpr int maxRowBytes = 300;

using Direction = FrameRow::Direction;

// "ENQ", "ACK" ... for the protocol's control bytes, else empty. Which byte
// stands as one is for the reader to say, from where it stands.
QString controlName(quint8 byte)
{
    switch (byte) {
    case devlink::ENQ: return QStringLiteral("ENQ");
    case devlink::ACK: return QStringLiteral("ACK");
    case devlink::NAK: return QStringLiteral("NAK");
    case devlink::STX: return QStringLiteral("STX");
    case devlink::ETX: return QStringLiteral("ETX");
    case devlink::EOT: return QStringLiteral("EOT");
    case devlink::DLE: return QStringLiteral("DLE");
    default: return {};
    }
}

QString ms(qint64 us)
{
    return QStringLiteral("%1 мс").arg(double(us) / 1000.0, 0, 'f', 1);
}

// An answer code that names an error in the table: the device refused.
bool refusal(const QString &code)
{
    // A code that is not in the table is no refusal, so it does not by itself make the answer bad.
    return code != QLatin1String("00") && devlink::isKnownAnswerCode(code);
}

// What a request frame says: password, command, data, checksum.
void describeRequest(FrameRow &row)
{
    const QByteArray &f = row.bytes;
    const qsizetype n = f.size();
    // This comes first because the fixed offsets below are read without a length check of their
    // own.
    if (!devlink::hasRequestShape(f)) {
        row.meaning = QStringLiteral("кадр запроса не по форме: ") + devlink::byteCount(n);
        row.bad = true;
        return;
    }
    quint8 sum = 0;
    // XOR of what follows STX up to the byte before the checksum: 30 41 03 gives 72.
    for (qsizetype i = 1; i < n - 1; ++i)
        sum ^= quint8(f[i]);
    // Whatever exceeds the shortest frame is data, so a frame four bytes longer than that carries
    // four.
    const qsizetype data = n - devlink::RequestFrame::shortest;
    QString text = QStringLiteral("запрос: пароль %1, команда %2, ")
                       .arg(devlink::hexByte(quint8(f[devlink::RequestFrame::passwordAt])), devlink::hexByte(quint8(f[devlink::RequestFrame::commandAt])));
    text += data == 0 ? QStringLiteral("без данных") : QStringLiteral("данные: ") + devlink::byteCount(data);
    const quint8 checksum = quint8(f[n - 1]);
    if (checksum == sum) {
        text += QStringLiteral(", КС %1 верна").arg(devlink::hexByte(checksum));
    } else {
        text += QStringLiteral(", КС %1 неверна (должна быть %2)").arg(devlink::hexByte(checksum), devlink::hexByte(sum));
        row.bad = true;
    }
    row.meaning = text;
}

}  // namespace

bool FrameStep::failed() const
{
    for (const FrameRow &row : rows)
        if (row.bad)
            return true;
    return false;
}

// A row bears the time of the event that opens it, so a long frame shows when it began, not when
// it ended.
FrameRow FrameReader::startRow(const trace::TraceEvent &e, Direction direction) const
{
    FrameRow row;
    row.wallMs = e.wallMs;
    row.sinceGroupUs = e.sinceGroupUs;
    row.direction = direction;
    return row;
}

// Clearing traffic_ lets the outcome row tell whether this step ever reached the line.
void FrameReader::beginStep(const QString &title, qint64 wallMs)
{
    Part part;
    part.step.title = title;
    part.step.wallMs = wallMs;
    parts_.append(part);
    stepOpen_ = true;
    traffic_ = false;
}

void FrameReader::emitRow(FrameRow row)
{
    // The list is also empty after take(). If a step was open by then, the new part is marked as
    // continuing it, so that whoever collects the parts can join the rows to the step already
    // handed out.
    if (parts_.isEmpty()) {
        // Rows before any step make a step without a name.
        Part part{stepOpen_, {}};
        part.step.wallMs = row.wallMs;
        parts_.append(part);
        stepOpen_ = true;
    }
    parts_.last().step.rows.append(std::move(row));
}

// Hands over the finished rows only; a run that is still open appears in a later call, once it has
// ended.
QVector<FrameReader::Part> FrameReader::take()
{
    QVector<Part> parts;
    parts.swap(parts_);
    return parts;
}

// Bytes of a request or unsent run in progress are still held back and come after the run ends, so
// the order of recording is kept.
QVector<ReadEvent> FrameReader::takeEvents()
{
    QVector<ReadEvent> read;
    read.swap(read_);
    return read;
}

void FrameReader::settle(const trace::TraceEvent &event, const QString &name)
{
    read_.append({event, name});
}

// A request names its own STX and, where it has the form of one, its ETX;
// all else in it is data.
void FrameReader::settleRequestBytes(const QByteArray &bytes)
{
    const bool shaped = devlink::hasRequestShape(bytes);
    for (qsizetype i = 0; i < heldRequest_.size(); ++i) {
        const quint8 byte = heldRequest_[i].byte;
        // The ETX stands just before the checksum, at index 6 in a frame of 8 bytes. A data byte
        // that happens to equal ENQ gets an empty name.
        const bool own = (i == 0 && byte == devlink::STX) || (shaped && i == bytes.size() - 2);
        settle(heldRequest_[i], own ? controlName(byte) : QString());
    }
    heldRequest_.clear();
}

// Bytes the line did not take: the rest of a request that was going out is
// data; a run that is a request of its own reads as one; single bytes
// outside a frame are what they are.
void FrameReader::settleUnsentBytes(const QByteArray &bytes)
{
    if (unsentInFrame_) {
        for (const trace::TraceEvent &e : std::as_const(heldUnsent_))
            settle(e);
    } else if (!bytes.isEmpty() && quint8(bytes[0]) == devlink::STX) {
        const bool shaped = devlink::hasRequestShape(bytes);
        for (qsizetype i = 0; i < heldUnsent_.size(); ++i) {
            const bool own = i == 0 || (shaped && i == bytes.size() - 2);
            settle(heldUnsent_[i], own ? controlName(heldUnsent_[i].byte) : QString());
        }
    } else {
        for (const trace::TraceEvent &e : std::as_const(heldUnsent_))
            settle(e, controlName(e.byte));
    }
    heldUnsent_.clear();
    unsentInFrame_ = false;
}

// Only a request of the right form and checksum moves the phase to FrameSent and makes the step
// wait for an answer; a bad one leaves both as they were.
void FrameReader::endRequest()
{
    if (!inRequest_)
        return;
    inRequest_ = false;
    settleRequestBytes(request_.bytes);
    describeRequest(request_);
    if (!request_.bad) {
        phase_ = Phase::FrameSent;
        awaitingAnswer_ = true;
    }
    emitRow(std::move(request_));
}

// At most one of the two is open, since the tail starts just where an answer without ETX was given
// up. The reason passed in is worded into the row of a cut answer only.
void FrameReader::endAnswer(const QString &why)
{
    if (inTail_) {
        inTail_ = false;
        tail_.meaning = QStringLiteral("байты после ответа без конца: ") + devlink::byteCount(tail_.bytes.size());
        emitRow(std::move(tail_));
    }
    if (!inAnswer_)
        return;
    inAnswer_ = false;
    answer_.meaning = QStringLiteral("ответ ") + why + QStringLiteral(": ") +
                      devlink::byteCount(answer_.bytes.size()) + QStringLiteral(" со STX");
    answer_.bad = true;
    emitRow(std::move(answer_));
}

void FrameReader::endSilence()
{
    if (silences_ == 0)
        return;
    // The length runs from the event before the silence to its last time-out: from 1000 to 51000
    // µs it reads 50.0 мс.
    silence_.meaning = QStringLiteral("тишина: %1 без байта, %2").arg(devlink::readCount(silences_), ms(silenceEndUs_ - silence_.sinceGroupUs));
    // Silence counts as a failure only when it follows an ENQ. Going back to Idle keeps a byte
    // that comes later from being read as the reply to that ENQ.
    if (phase_ == Phase::EnquirySent) {
        silence_.meaning = QStringLiteral("нет ответа на ENQ: ") + silence_.meaning;
        silence_.bad = true;
        phase_ = Phase::Idle;
    }
    silences_ = 0;
    emitRow(std::move(silence_));
}

void FrameReader::endUnsent()
{
    if (!inUnsent_)
        return;
    inUnsent_ = false;
    settleUnsentBytes(unsent_.bytes);
    unsent_.meaning = QStringLiteral("не отправлено: ") + devlink::byteCount(unsent_.bytes.size()) +
                      QStringLiteral(" (линия не принимает байты)");
    unsent_.bad = true;
    emitRow(std::move(unsent_));
}

void FrameReader::sent(const trace::TraceEvent &e)
{
    // No byte value ends a request, as any of them may be data. It runs until an event of another
    // kind arrives or the row is full; after such a cut the next byte is read as one outside a
    // frame.
    if (inRequest_) {
        heldRequest_.append(e);
        request_.bytes.append(char(e.byte));
        if (request_.bytes.size() >= maxRowBytes)
            endRequest();
        return;
    }
    if (e.byte == devlink::STX) {
        inRequest_ = true;
        // Held rather than settled at once: which byte is the ETX can be told only when the length
        // is known.
        heldRequest_ = {e};
        request_ = startRow(e, Direction::Out);
        request_.bytes.append(char(e.byte));
        return;
    }
    settle(e, controlName(e.byte));
    FrameRow row = startRow(e, Direction::Out);
    row.bytes.append(char(e.byte));
    switch (e.byte) {
    case devlink::ENQ:
        row.meaning = QStringLiteral("ENQ: ФР готов?");
        phase_ = Phase::EnquirySent;
        break;
    case devlink::EOT:
        row.meaning = QStringLiteral("EOT: передача окончена");
        break;
    case devlink::ACK:
        // The same byte has two readings: after the device's ENQ it invites the answer, after a
        // finished answer it confirms it.
        if (phase_ == Phase::AnswerAnnounced)
            row.meaning = QStringLiteral("ACK: готов принять ответ");
        else if (phase_ == Phase::AnswerReceived)
            row.meaning = QStringLiteral("ACK: ответ принят");
        else
            row.meaning = QStringLiteral("ACK");
        break;
    default:
        row.meaning = QStringLiteral("байт вне кадра");
        break;
    }
    emitRow(std::move(row));
}

void FrameReader::received(const trace::TraceEvent &e)
{
    // With the end of the answer lost, nothing tells where a byte stands, so the rest is gathered
    // without names until something other than a received byte comes.
    if (inTail_) {
        settle(e);
        tail_.bytes.append(char(e.byte));
        return;
    }
    if (inAnswer_) {
        answer_.bytes.append(char(e.byte));
        if (!answerWantsChecksum_) {
            // Only the answer's own escapes and its ending ETX are named:
            // an escaped byte is data, whatever its value.
            const bool own = !assembler_.escaping() && (e.byte == devlink::DLE || e.byte == devlink::ETX);
            settle(e, own ? controlName(e.byte) : QString());
            // Fed only after the byte is named, because escaping() above has to speak of the state
            // before this byte.
            assembler_.add(e.byte);
            if (assembler_.ended()) {
                // The next byte is the checksum whatever its value, even if it equals DLE or ETX,
                // so it is not fed to the assembler.
                answerWantsChecksum_ = true;
            } else if (assembler_.taken() >= devlink::AnswerAssembler::maxBytes) {
                inAnswer_ = false;
                answer_.meaning = QStringLiteral("ответ без ETX: ") + devlink::byteCount(assembler_.taken()) +
                                  QStringLiteral(" после STX");
                answer_.bad = true;
                emitRow(std::move(answer_));
                inTail_ = true;
                // The tail starts without bytes, as this one is already in the answer's row.
                tail_ = startRow(e, Direction::In);
            }
            return;
        }
        // The checksum: the answer is complete.
        settle(e);
        inAnswer_ = false;
        const QByteArray &unescaped = assembler_.bytes();
        // The bytes here begin after STX, and the code is the second of them; a shorter answer has
        // none.
        QString code = unescaped.size() >= 2 ? devlink::hexByte(quint8(unescaped[1])) : QString();
        QString text;
        if (code.isEmpty())
            text = QStringLiteral("ответ без кода");
        else
            text = QStringLiteral("ответ: код ") + devlink::codeReport(code);
        if (assembler_.checksumHolds(e.byte)) {
            text += QStringLiteral(", КС %1 верна").arg(devlink::hexByte(e.byte));
            // A refusal makes the row bad but is still a sound answer, so the step stops waiting.
            // After a wrong checksum it goes on waiting, and unless a sound answer follows, the
            // outcome row is marked bad as well.
            answer_.bad = code.isEmpty() || refusal(code);
            awaitingAnswer_ = false;
        } else {
            text += QStringLiteral(", КС %1 неверна (должна быть %2): ответ искажен")
                        .arg(devlink::hexByte(e.byte), devlink::hexByte(assembler_.sumAsSent()));
            answer_.bad = true;
        }
        // The sizes differ only when escapes were taken out. Without any, a 5-byte answer leaves 3
        // bytes, and 3 + 2 is 5, so nothing is added; with one escape the raw answer has 6 bytes
        // and the unescaped form is shown too.
        if (unescaped.size() + 2 != answer_.bytes.size())  // STX and checksum besides
            text += QStringLiteral("; без DLE: ") +
                    QString::fromLatin1((char(devlink::STX) + unescaped).toHex(' ').toUpper());
        answer_.meaning = text;
        phase_ = Phase::AnswerReceived;
        emitRow(std::move(answer_));
        return;
    }

    // Outside a frame: a byte is the control byte it equals, if any.
    settle(e, controlName(e.byte));
    FrameRow row = startRow(e, Direction::In);
    row.bytes.append(char(e.byte));
    // Exactly one byte is taken as the reply to ENQ, whatever it is: even an STX here is reported
    // as a wrong reply and opens no answer.
    if (phase_ == Phase::EnquirySent) {
        phase_ = Phase::Idle;
        if (e.byte == devlink::ACK) {
            row.meaning = QStringLiteral("ACK: ФР готов");
        } else if (e.byte == devlink::NAK) {
            row.meaning = QStringLiteral("NAK: ФР занят");
            row.bad = true;
        } else {
            row.meaning = QStringLiteral("ответ на ENQ не ACK и не NAK");
            row.bad = true;
        }
        emitRow(std::move(row));
        return;
    }
    switch (e.byte) {
    case devlink::STX:
        inAnswer_ = true;
        answerWantsChecksum_ = false;
        // A new assembler, so that no bytes, sum or escape state of the previous answer carry
        // over. The row is emitted only when the answer ends.
        assembler_ = devlink::AnswerAssembler();
        answer_ = std::move(row);
        return;
    case devlink::ACK:
        row.meaning = phase_ == Phase::FrameSent ? QStringLiteral("ACK: запрос принят") : QStringLiteral("ACK");
        break;
    case devlink::NAK:
        row.meaning = phase_ == Phase::FrameSent ? QStringLiteral("NAK: запрос не принят") : QStringLiteral("NAK");
        row.bad = true;
        break;
    case devlink::ENQ:
        row.meaning = QStringLiteral("ENQ: ФР передает ответ");
        phase_ = Phase::AnswerAnnounced;
        break;
    case devlink::EOT:
        row.meaning = QStringLiteral("EOT: обмен окончен");
        phase_ = Phase::Idle;
        break;
    default:
        row.meaning = QStringLiteral("байт вне кадра");
        break;
    }
    emitRow(std::move(row));
}

void FrameReader::add(const trace::TraceEvent &e)
{
    using Kind = trace::TraceEvent::Kind;
    // Read before endRequest() clears it: unsent bytes that come right after a request in progress
    // are the rest of that request, not a run of their own.
    const bool requestOpen = inRequest_;
    // Each kind of byte or silence ends the runs of the others, so at most one run is open between
    // events and the rows come out in the order they began.
    if (e.kind != Kind::Sent)
        endRequest();
    // A silence cuts the answer too; bytes that arrive after it are read as standing outside a
    // frame.
    if (e.kind != Kind::Received)
        endAnswer(QStringLiteral("оборван"));
    if (e.kind != Kind::Silence)
        endSilence();
    if (e.kind != Kind::Unsent)
        endUnsent();

    // Placed after the runs have ended, so that their held bytes are listed before this event. The
    // three byte kinds are settled where they are read.
    if (e.kind != Kind::Sent && e.kind != Kind::Received && e.kind != Kind::Unsent)
        settle(e);
    switch (e.kind) {
    case Kind::Group:
        // A new step inherits neither the phase nor the unanswered request of the one before it.
        phase_ = Phase::Idle;
        awaitingAnswer_ = false;
        beginStep(e.text, e.wallMs);
        break;
    case Kind::Sent:
        traffic_ = true;
        sent(e);
        break;
    case Kind::Received:
        traffic_ = true;
        received(e);
        break;
    case Kind::Unsent:
        traffic_ = true;
        if (!inUnsent_) {
            inUnsent_ = true;
            unsentInFrame_ = requestOpen;
            unsent_ = startRow(e, Direction::Out);
        }
        heldUnsent_.append(e);
        unsent_.bytes.append(char(e.byte));
        break;
    case Kind::Silence:
        traffic_ = true;
        if (silences_++ == 0) {
            // It began when the read did, after the event before it.
            silence_ = startRow(e, Direction::In);
            // The smaller of the two is taken, so that a single silence cannot come out with a
            // negative length.
            silence_.sinceGroupUs = qMin(lastUs_, e.sinceGroupUs);
            // Zero means that no event came before, and the silence then has only its own time to
            // show.
            silence_.wallMs = lastWallMs_ ? lastWallMs_ : e.wallMs;
        }
        silenceEndUs_ = e.sinceGroupUs;
        break;
    case Kind::Opened: {
        traffic_ = true;
        FrameRow row = startRow(e, Direction::None);
        row.meaning = QStringLiteral("порт открыт: ") + e.text;
        emitRow(std::move(row));
        break;
    }
    case Kind::OpenFailed: {
        traffic_ = true;
        FrameRow row = startRow(e, Direction::None);
        row.meaning = QStringLiteral("порт не открыт: ") + e.text;
        row.bad = true;
        emitRow(std::move(row));
        break;
    }
    case Kind::Closed: {
        traffic_ = true;
        FrameRow row = startRow(e, Direction::None);
        row.meaning = QStringLiteral("порт закрыт");
        emitRow(std::move(row));
        break;
    }
    case Kind::Outcome: {
        FrameRow row = startRow(e, Direction::None);
        row.meaning = QStringLiteral("=> ") + e.text;
        // A request that got no sound answer, or a step that never reached
        // the line, ended badly.
        row.bad = awaitingAnswer_ || !traffic_;
        // The missing answer is charged to one outcome only; a later one in the same step is not
        // marked bad for it.
        awaitingAnswer_ = false;
        phase_ = Phase::Idle;
        emitRow(std::move(row));
        break;
    }
    }
    // Stored last, because the silence case above needs the times of the event before this one.
    lastUs_ = e.sinceGroupUs;
    lastWallMs_ = e.wallMs;
}

// Ends the open run as an event of another kind would. Called in the middle of a frame, it splits
// that frame: the part so far becomes a row, and the bytes after it are read afresh.
void FrameReader::finish()
{
    endRequest();
    endAnswer(QStringLiteral("оборван"));
    endSilence();
    endUnsent();
}

QVector<FrameStep> frameSteps(const QVector<trace::TraceEvent> &events)
{
    FrameReader reader;
    for (const trace::TraceEvent &e : events)
        reader.add(e);
    reader.finish();
    QVector<FrameStep> steps;
    for (FrameReader::Part &part : reader.take()) {
        // A continuing part holds further rows of the step before it; with no such step to join,
        // it stands as a step of its own.
        if (part.continues && !steps.isEmpty())
            steps.last().rows += part.step.rows;
        else
            steps.append(std::move(part.step));
    }
    return steps;
}

}  // namespace trace_reading
