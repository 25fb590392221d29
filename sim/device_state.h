#pragma once
// What the device knows about itself: the state its answers are made of.

#include <cstdint>
#include <string>

namespace sim::detail {

struct DeviceState {
    std::uint8_t mode = 0x01;
    bool dateSet = false;  // until then the computer's date and time
    bool timeSet = false;
    int day = 1, month = 1, year = 0;
    int hour = 0, minute = 0;
    std::string serial = "00123456";
    std::uint8_t model = 0x1B;
    int shifts = 42;
    std::uint8_t password = 0x30;
    int cutDelay = 1;
    std::uint8_t cutMode = 0x02;
    // State codes still to report the old mode after a cut; 0: none.
    int codesBeforeCutMode = 0;
};

}  // namespace sim::detail
