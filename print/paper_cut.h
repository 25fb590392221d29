#pragma once

#include "link/device_link.h"
#include "link/failure_words.h"

namespace print {

constexpr quint8 cutCommand = devlink::standardModel.commands.cut;
// After the cut the device is polled for its mode, a poll every 200 ms,
// until it reads "02", for at most 10 s: a cutter is done within a second
// or two, with the paper feed before it.
constexpr int cutPollIntervalMs = 200;
constexpr int cutWaitMs = 10'000;

// How a cut ended, beside what it showed.
struct CutSummary {
    devlink::CommandFailure failure = devlink::CommandFailure::None;  // of the cut command
    QString why;           // why the cut did not go through; empty when it did
    QString code;          // the answer code the device refused the cut with; empty for any other end
    // The device took the cut command, but its answer was lost or damaged
    // (or the device went away): the paper may be cut. Not waited for.
    bool unconfirmed = false;
    bool stopped = false;  // a stop request ended the cut or its wait
    // The device went away during the wait (its port closed): how the poll
    // failed and why. Whether the paper was cut is then not known.
    devlink::CommandFailure waitFailure = devlink::CommandFailure::None;
    QString waitWhy;
    // The wait ran out and the device never reported "02": the cut was
    // taken, but not seen done.
    bool notConfirmed = false;
    QString notConfirmedWhy;
};

// Cuts the paper, then polls the device's mode until it reads "02" (the
// cut is done and the device waits again), a poll every cutPollIntervalMs
// for at most cutWaitMs. The status bar keeps the cut's own report; the
// polls are quiet. A cut that did not go through says why in panel 2 (and
// "Отрезка не выполнена" in panel 1 when it was never sent), and is not
// waited for; one the device reports done says "Отрезка выполнена" there.
// A cut whose answer was lost or damaged, a wait that runs out and a wait
// a stop request ends say "Отрезка не подтверждена". A stop request ends the cut or the wait at its next
// read; a device that goes away during the wait ends it with "Нет ответа
// от ФР".
CutSummary paperCut(devlink::DeviceLink &link);

}  // namespace print
