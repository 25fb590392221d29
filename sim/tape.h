#pragma once
// What the printer puts on its paper tape for one command, as a text line.

#include "sim/simulator.h"

#include <optional>
#include <string>

namespace sim::detail {

constexpr std::uint8_t kPrintString = 0x4C;
constexpr std::uint8_t kPrintField = 0x87;
constexpr std::uint8_t kCut = 0x75;

// The tape line for a command with these data bytes, or nothing for a
// command that prints nothing. Text lines carry their form mark: "P|"
// plain, "D|" double width, "F|" with the fiscal sign, "B|" bold; a cut is
// "--- cut ---".
std::optional<std::string> tapeLine(std::uint8_t command, const Bytes &data);

}  // namespace sim::detail
