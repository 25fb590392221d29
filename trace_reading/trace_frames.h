#pragma once
// The exchange trace read as frames: one row per frame or control byte,
// with what it is (the enquiry and its reply, the request frame, the
// answer, ACK and EOT, silences, the port's openings), grouped by step.
// The byte-for-byte trace stays as it is; this is a reading of it.

#include "link/answer_assembler.h"
#include "trace/trace.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace trace_reading {

struct FrameRow {
    enum class Direction {
        None,  // the port's own events and the step's outcome
        Out,   // host to device
        In,    // device to host; a silence too
    };
    qint64 wallMs = 0;        // when the row's first event happened
    qint64 sinceGroupUs = 0;  // the same, from the start of its step
    Direction direction = Direction::None;
    QByteArray bytes;  // as they crossed the line, escapes included
    QString meaning;
    bool bad = false;  // here the step went wrong
};

struct FrameStep {
    QString title;  // the step's name; empty for events before any step
    qint64 wallMs = 0;
    QVector<FrameRow> rows;
    bool failed() const;
};

// A recorded event with what its byte stands as on the line: the control
// byte's name ("ENQ", "STX", "DLE" ...) where it stands as that, outside a
// frame or as a frame's own STX, ETX or escaping DLE; empty for a data
// byte inside a frame (a date byte 0x15 is no NAK) and for the port's
// events.
struct ReadEvent {
    trace::TraceEvent event;
    QString controlName;
};

// Reads the trace's events one by one, as they come. A row is ready when
// the event after it shows where it ends (a frame is a run of bytes one
// way), so the rows lag the events by one; finish() ends the last.
class FrameReader {
public:
    // Rows read since the last take(); `continues` marks a part that
    // belongs to the step the previous take() ended in.
    struct Part {
        bool continues = false;
        FrameStep step;
    };

    void add(const trace::TraceEvent &event);
    void finish();
    QVector<Part> take();
    // The events added so far whose reading is settled, in their order,
    // each byte named for what it stands as. A request's bytes wait until
    // the request ends (its ETX is known only by its place before the
    // checksum), as do bytes the line did not take, until their run ends.
    QVector<ReadEvent> takeEvents();
    void clear() { *this = FrameReader(); }

private:
    enum class Phase {
        Idle,
        EnquirySent,      // the host's ENQ waits for its reply
        FrameSent,        // the request is out: ACK, NAK or the device's ENQ next
        AnswerAnnounced,  // the device's ENQ: the host's ACK, then STX
        AnswerReceived,   // the answer is in: the host's ACK, the device's EOT
    };

    void emitRow(FrameRow row);
    void beginStep(const QString &title, qint64 wallMs);
    FrameRow startRow(const trace::TraceEvent &event, FrameRow::Direction direction) const;
    void endRequest();
    void endAnswer(const QString &why);
    void endSilence();
    void endUnsent();
    void sent(const trace::TraceEvent &event);
    void received(const trace::TraceEvent &event);

    void settleRequestBytes(const QByteArray &bytes);
    void settleUnsentBytes(const QByteArray &bytes);
    void settle(const trace::TraceEvent &event, const QString &name = {});

    QVector<Part> parts_;
    QVector<ReadEvent> read_;
    QVector<trace::TraceEvent> heldRequest_;  // the open request's byte events
    QVector<trace::TraceEvent> heldUnsent_;   // the open run of bytes not taken
    bool unsentInFrame_ = false;       // that run cut a request short
    bool stepOpen_ = false;  // parts_ may continue the caller's last step

    Phase phase_ = Phase::Idle;
    bool awaitingAnswer_ = false;  // a request went out, no complete answer yet

    bool inRequest_ = false;
    FrameRow request_;

    bool traffic_ = false;  // the step reached the line or the port

    bool inAnswer_ = false;
    bool answerWantsChecksum_ = false;
    FrameRow answer_;
    devlink::AnswerAssembler assembler_;
    bool inTail_ = false;  // what follows an answer that never ended
    FrameRow tail_;

    bool inUnsent_ = false;  // bytes the line did not take
    FrameRow unsent_;

    int silences_ = 0;
    FrameRow silence_;
    qint64 silenceEndUs_ = 0;

    qint64 lastUs_ = 0;      // the previous event's time in its step
    qint64 lastWallMs_ = 0;
};

// All of a trace read at once.
QVector<FrameStep> frameSteps(const QVector<trace::TraceEvent> &events);

// Plain text for a technician's message: the step's heading, and a row as
// its time, direction, bytes and meaning.
QString frameStepText(const FrameStep &step);
QString frameRowText(const FrameRow &row);
QString directionText(FrameRow::Direction direction);
QString rowTime(qint64 wallMs);
// The date and time a step began: a log kept for days needs the day.
QString stepTime(qint64 wallMs);
QString rowSinceStep(qint64 sinceGroupUs);

}  // namespace trace_reading
