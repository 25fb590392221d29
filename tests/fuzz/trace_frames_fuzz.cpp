// Any trace, as the frame view reads it: the fuzzer's bytes are events
// (steps, bytes out and in, bytes that did not leave, silences, the port's
// openings and closings, outcomes). Every byte of the trace stands in
// exactly one row, in order, in a row of its own direction; no row holds
// bytes of both ways; every step of the trace is a step of the view, in
// order; an answer row tells the code of its bytes; a row that did not
// leave is marked bad; and reading the events one by one, taking rows at
// any point, gives what reading them all at once gives.

#include "link/answer_assembler.h"
#include "link/control_bytes.h"
#include "link/hex_text.h"
#include "tests/fuzz/fuzz_require.h"
#include "trace/trace.h"
#include "trace_reading/trace_frames.h"

#include <cstdint>

using trace_reading::FrameRow;
using trace::TraceEvent;
using Kind = TraceEvent::Kind;

namespace {

void require(bool holds, const char *what)
{
    fuzzRequire(holds, "trace frames", what);
}

bool sameRows(const QVector<trace_reading::FrameStep> &a, const QVector<trace_reading::FrameStep> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].title != b[i].title || a[i].rows.size() != b[i].rows.size())
            return false;
        for (qsizetype j = 0; j < a[i].rows.size(); ++j) {
            const FrameRow &x = a[i].rows[j], &y = b[i].rows[j];
            if (x.bytes != y.bytes || x.meaning != y.meaning || x.bad != y.bad || x.direction != y.direction ||
                x.sinceGroupUs != y.sinceGroupUs)
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Each event is two bytes: what it is (low 3 bits; the next bit asks
    // the streaming reader to take its rows after it) and its byte.
    QVector<TraceEvent> events;
    QVector<bool> takeAfter;
    QByteArray out, in;  // the bytes the trace says crossed the line, each way
    int steps = 0;
    qint64 clock = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        TraceEvent e;
        e.byte = data[i + 1];
        e.sequence = quint64(events.size() + 1);
        clock += 1 + (data[i] >> 4);
        switch (data[i] & 0x07) {
        case 0: e.kind = Kind::Group; e.text = QStringLiteral("шаг %1").arg(++steps); clock = 0; break;
        case 1: e.kind = Kind::Sent; out += char(e.byte); break;
        case 2: e.kind = Kind::Received; in += char(e.byte); break;
        case 3: e.kind = Kind::Silence; break;
        case 4: e.kind = Kind::Unsent; break;
        case 5: e.kind = e.byte & 1 ? Kind::Opened : Kind::OpenFailed; e.text = QStringLiteral("COM1"); break;
        case 6: e.kind = Kind::Closed; break;
        default: e.kind = Kind::Outcome; e.text = QStringLiteral("итог"); break;
        }
        e.sinceGroupUs = clock;
        e.wallMs = 1'700'000'000'000 + clock;
        events.append(e);
        takeAfter.append((data[i] & 0x08) != 0);
    }

    const QVector<trace_reading::FrameStep> all = trace_reading::frameSteps(events);

    // Streamed, with rows taken at the fuzzer's points.
    trace_reading::FrameReader reader;
    QVector<trace_reading::FrameStep> streamed;
    const auto takeRows = [&] {
        for (trace_reading::FrameReader::Part &part : reader.take()) {
            if (part.continues && !streamed.isEmpty())
                streamed.last().rows += part.step.rows;
            else
                streamed.append(std::move(part.step));
        }
    };
    for (qsizetype i = 0; i < events.size(); ++i) {
        reader.add(events[i]);
        if (takeAfter[i])
            takeRows();
    }
    reader.finish();
    takeRows();
    require(sameRows(streamed, all), "read one by one, the trace gives other rows than read at once");

    // Every byte once, in order, in a row of its direction.
    QByteArray seenOut, seenIn, seenUnsent;
    int named = 0;
    for (const trace_reading::FrameStep &step : all) {
        if (!step.title.isEmpty())
            require(step.title == QStringLiteral("шаг %1").arg(++named), "a step lost, doubled or out of order");
        for (const FrameRow &row : step.rows) {
            if (row.bytes.isEmpty())
                continue;
            require(row.direction != FrameRow::Direction::None, "bytes in a row without a direction");
            if (row.meaning.startsWith(QStringLiteral("не отправлено: "))) {
                require(row.bad, "bytes that did not leave, not marked");
                require(row.direction == FrameRow::Direction::Out, "bytes that did not leave, coming in");
                seenUnsent += row.bytes;
            } else if (row.direction == FrameRow::Direction::Out) {
                seenOut += row.bytes;
            } else {
                seenIn += row.bytes;
            }
            if (row.direction == FrameRow::Direction::In && row.meaning.startsWith(QStringLiteral("ответ: код "))) {
                // A whole answer: its code is its second byte after the escapes go.
                devlink::AnswerAssembler answer;
                for (qsizetype k = 1; k + 1 < row.bytes.size() && !answer.ended(); ++k)
                    answer.add(quint8(row.bytes[k]));
                require(answer.ended() && answer.bytes().size() >= 2 && quint8(row.bytes[0]) == devlink::STX,
                        "an answer row that is no whole answer");
                require(row.meaning.startsWith(QStringLiteral("ответ: код ") + devlink::hexByte(quint8(answer.bytes()[1]))),
                        "the code told is not the answer's");
            }
        }
    }
    require(named == steps, "a step of the trace is missing");
    require(seenOut == out, "the bytes out are not the trace's, once each, in order");
    require(seenIn == in, "the bytes in are not the trace's, once each, in order");
    int unsent = 0;
    for (const TraceEvent &e : events)
        unsent += e.kind == Kind::Unsent;
    require(seenUnsent.size() == unsent, "bytes that did not leave are lost or doubled");
    return 0;
}
