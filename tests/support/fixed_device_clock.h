#pragma once
// The simulated device's clock as the tests see it: fixed, so that no byte
// of a state answer depends on when the suite runs. Left to itself the
// simulator reads the computer's clock, and a minute, hour, day or month
// of 2 then puts an STX into the answer's data.

#include "sim/simulator.h"

// 17.11.25 13:45: no digit pair of it is a control byte of the protocol.
constexpr int fixedDay = 17, fixedMonth = 11, fixedYear = 25;
constexpr int fixedHour = 13, fixedMinute = 45;

inline bool fixDeviceClock(sim::Simulator &device)
{
    return device.setDate(fixedDay, fixedMonth, fixedYear) && device.setTime(fixedHour, fixedMinute);
}
