#pragma once
// The text of tarvelin-sim's --answer option, kept out of main() so that it
// can be checked on its own.

#include "sim/simulator.h"

#include <optional>
#include <string>
#include <string_view>

namespace sim {

struct CommandAnswer {
    std::uint8_t command = 0;
    Bytes answer;  // between STX and ETX, unescaped
};

// Reads "CMD:HEX": CMD two hex digits, HEX the answer as pairs of hex digits
// (none for an empty answer), either case, nothing else. On bad text returns
// nothing and says why.
std::optional<CommandAnswer> parseCommandAnswer(std::string_view text, std::string *error = nullptr);

}  // namespace sim
