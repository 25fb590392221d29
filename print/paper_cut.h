#pragma once

#include "link/device_link.h"
#include "link/failure_reasons.h"

namespace print {

constexpr quint8 cutCommand = 0x75;
constexpr int cutPollPasses = 50;

// How a cut ended, beside what it showed.
struct CutSummary {
    devlink::CommandFailure failure = devlink::CommandFailure::None;  // of the cut command
    QString why;           // why the cut did not go through; empty when it did
    bool stopped = false;  // a stop request ended the wait
    // The device went away during the wait (its port closed): how the poll
    // failed and why. Whether the paper was cut is then not known.
    devlink::CommandFailure waitFailure = devlink::CommandFailure::None;
    QString waitWhy;
};

// Cuts the paper, then polls the device's mode until it reads "02" (the
// cut is done and the device waits again), at most 50 passes. The status
// bar keeps the cut's own report; the polls are quiet. A cut that did not
// go through says why in panel 2 (and "Отрезка не выполнена" in panel 1
// when it was never sent); one that did says "Отрезка выполнена" there. A stop request ends the wait between passes; a
// device that goes away during it ends it with "Нет ответа от ФР-Ошибка".
CutSummary paperCut(devlink::DeviceLink &link);

}  // namespace print
