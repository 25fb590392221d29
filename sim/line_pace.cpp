/*
 * Keeps one finish time per direction and moves it on by a byte time per byte.
 */
#include "sim/line_pace.h"

#include <algorithm>

namespace sim::detail {

LinePace::Clock::time_point LinePace::received(Clock::time_point now, Duration byteTime, bool waited)
{
    // Not waited, with input done at 100, output at 500 and byteTime 87: 587.
    inputDone_ = (waited ? now : std::max(inputDone_, outputDone_)) + byteTime;
    return inputDone_;
}

LinePace::Clock::time_point LinePace::sent(Clock::time_point now, Duration byteTime, bool firstOfBurst)
{
    outputDone_ = (firstOfBurst ? std::max(outputDone_, now) : outputDone_) + byteTime;
    return outputDone_;
}

}  // namespace sim::detail
