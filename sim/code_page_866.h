#pragma once
// The printer's character set, decoded by a table of our own so the
// simulator needs neither iconv nor Qt.

#include <cstdint>
#include <string_view>

namespace sim::detail {

// The UTF-8 for one byte of code page 866. The control bytes (00..1F, 7F)
// come out as the glyphs the printer's font has for them, so no byte can
// break a tape line in two; 00 is blank.
std::string_view cp866ToUtf8(std::uint8_t byte);

}  // namespace sim::detail
