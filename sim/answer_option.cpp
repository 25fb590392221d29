/*
 * Turns the text of one answer option into a command byte and the bytes to answer with.
 * parseCommandAnswer splits at the first colon and passes both sides to hexBytes, so 45:5500 gives
 * command 0x45 and answer 55 00. A failure goes through one lambda that quotes the whole text.
 */
#include "sim/answer_option.h"

namespace sim {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Pairs of hex digits to bytes; false on anything else. Done by hand because
// strtol would take signs, spaces and "0x".
bool hexBytes(std::string_view text, Bytes &out)
{
    if (text.size() % 2 != 0)
        return false;
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return true;
}

}  // namespace

std::optional<CommandAnswer> parseCommandAnswer(std::string_view text, std::string *error)
{
    auto fail = [&](const std::string &why) -> std::optional<CommandAnswer> {
        if (error)
            *error = "bad answer \"" + std::string(text) + "\": " + why;
        return std::nullopt;
    };

    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return fail("expected CMD:HEX");
    Bytes command;
    // The colon must stand at index 2, which makes hexBytes yield exactly one byte and command[0]
    // below valid.
    if (colon != 2 || !hexBytes(text.substr(0, colon), command))
        return fail("the command must be two hex digits");
    CommandAnswer result;
    result.command = command[0];
    // Nothing after the colon is an empty answer, not an error; a second colon fails as a
    // non-digit.
    if (!hexBytes(text.substr(colon + 1), result.answer))
        return fail("the answer must be pairs of hex digits");
    return result;
}

}  // namespace sim
