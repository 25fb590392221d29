#pragma once

#include "link/device_link.h"

namespace print {

constexpr quint8 cutCommand = 0x75;
constexpr int cutPollPasses = 50;

// Cuts the paper, then polls the device's mode until it reads "02" (the
// cut is done and the device waits again), at most 50 passes. The status
// bar keeps the cut's own report; the polls are quiet. A cut that did not
// go through says why in panel 2 (and "Отрезка не выполнена" in panel 1
// when it was never sent). A stop request ends the wait between passes.
void paperCut(devlink::DeviceLink &link);

}  // namespace print
