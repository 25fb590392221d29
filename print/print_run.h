#pragma once
// Printing a receipt sample line by line.

#include "link/device_link.h"
#include "link/failure_words.h"

#include <QStringList>
#include <QVector>

namespace print {

// How a line is printed, chosen by its first character.
enum class LineForm { Plain, Double, Bold, FiscalSign };

struct MarkedLine {
    LineForm form;
    QString text;  // what goes to the line command
    // A further line of a text line too wide for the paper: its form is
    // the text line's, whatever its own first character.
    bool continued = false;

    friend bool operator==(const MarkedLine &, const MarkedLine &) = default;
};

// "!" bold and "?" double width, both removed; "^" the fiscal-sign line,
// kept; anything else, or nothing, plain.
MarkedLine markedLine(const QString &line);

// What became of one line tried.
struct LineResult {
    int line = 0;  // counted from 1
    devlink::CommandOutcome outcome = devlink::CommandOutcome::NotDone;
    devlink::CommandFailure failure = devlink::CommandFailure::None;
    QString why;  // in the operator's words; empty when printed
    QString code;  // the answer code the device refused the line with; empty for any other end
};

// Lines in a row the device said nothing at all to (no reply to the
// enquiry, or not a byte after the frame) before the run gives up: each
// such line costs up to ten seconds, a receipt of 200 over half an hour.
constexpr int maxSilentLines = 3;

// How a print run ended, beside what it showed.
struct PrintSummary {
    int total = 0;
    int printed = 0;          // lines the device answered with code 00
    // Lines the device took whose answer was lost or damaged: they may be
    // on the paper. Counted neither printed nor failed.
    int unconfirmed = 0;
    QList<int> unconfirmedLines;  // counted from 1
    int firstFailedLine = 0;  // the first line not printed, from 1; 0 when none
    QString firstFailure;     // why that line did not, in the operator's words
    devlink::CommandFailure firstFailureKind = devlink::CommandFailure::None;
    bool stopped = false;     // a stop request ended it before its last line
    QString stopWords;        // then what panel 1 says: "Печать остановлена: отправлено строк 3 из 40"
    bool portLost = false;    // the device went away (its port closed) during the run
    bool abandoned = false;   // maxSilentLines lines in a row got nothing: the rest was not sent
    int sent = 0;             // lines whose frame left whole, not only tried
    QVector<LineResult> lines;  // each line tried, in order
};

// Prints the lines as the receipt memo displays them: for each, the
// enquiry, and on ACK its frame, the answer and its report. A line whose
// enquiry gets no ACK is skipped; nothing else ends the run, but a stop
// request does so between lines. When any line was not printed for sure
// (answered with a code other than 00, or not at all), the run ends with
// how many of how many were printed in panel 1, and in panel 2 why the
// first was not, or how many are unconfirmed and that the paper must be
// checked; a run that printed them all says so in panel 2. After
// maxSilentLines lines in a row that the device said nothing to, the run
// gives up, and says so; the lines left are not sent.
PrintSummary printRun(devlink::DeviceLink &link, const QVector<MarkedLine> &lines);
// The same for lines each marked by its own first character.
PrintSummary printRun(devlink::DeviceLink &link, const QStringList &lines);

}  // namespace print
