#include "sim/tape.h"

#include "sim/code_page_866.h"

#include <algorithm>
#include <array>

namespace sim::detail {

namespace {

// Makes the next character double width; never printed itself.
constexpr std::uint8_t kWide = 0x09;
// The fiscal-memory sign: two double-width characters that the printer
// draws as one emblem.
constexpr std::array<std::uint8_t, 4> kFiscalSign = {0x09, 0xFC, 0x09, 0xF2};
constexpr std::string_view kFiscalSignText = "{ФП}";
// The bold field's leading parameters (font, position and the like).
constexpr std::size_t kFieldParameters = 11;

struct Text {
    std::string utf8;
    bool fiscalSign = false;
    bool anyPrinted = false;    // a character other than a blank
    bool allWide = true;        // every such character double width
};

Text decode(Bytes::const_iterator begin, Bytes::const_iterator end)
{
    Text text;
    bool wide = false;
    for (auto at = begin; at != end;) {
        if (end - at >= static_cast<std::ptrdiff_t>(kFiscalSign.size())
            && std::equal(kFiscalSign.begin(), kFiscalSign.end(), at)) {
            text.utf8 += kFiscalSignText;
            text.fiscalSign = true;
            wide = false;
            at += kFiscalSign.size();
            continue;
        }
        const std::uint8_t byte = *at++;
        if (byte == kWide) {
            wide = true;
            continue;
        }
        const std::string_view glyph = cp866ToUtf8(byte);
        text.utf8 += glyph;
        if (glyph != " ") {
            text.anyPrinted = true;
            text.allWide = text.allWide && wide;
        }
        wide = false;
    }
    return text;
}

}  // namespace

std::optional<std::string> tapeLine(std::uint8_t command, const Bytes &data)
{
    switch (command) {
    case kPrintString: {
        const Text text = decode(data.begin(), data.end());
        if (text.fiscalSign)
            return "F|" + text.utf8;
        if (text.anyPrinted && text.allWide)
            return "D|" + text.utf8;
        return "P|" + text.utf8;
    }
    case kPrintField: {
        const auto skip = static_cast<std::ptrdiff_t>(std::min(kFieldParameters, data.size()));
        return "B|" + decode(data.begin() + skip, data.end()).utf8;
    }
    case kCut:
        return std::string("--- cut ---");
    default:
        return std::nullopt;
    }
}

}  // namespace sim::detail
