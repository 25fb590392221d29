/*
 * Turns fixed-width option text into numbers in two steps: splitParts() checks the shape and reads
 * the digits, then validDate() or validTime() checks the ranges. On failure the parsers return
 * nothing, and fill in the message only if the caller passed a place for it. The range checks also
 * stand behind the Simulator setters, so both ways in accept the same values.
 */
#include "sim/state_option.h"

#include <algorithm>

namespace sim {

namespace {

// Two decimal digits at text[at]; -1 if they are not.
int twoDigits(std::string_view text, std::size_t at)
{
    if (at + 2 > text.size())
        return -1;
    const char high = text[at];
    const char low = text[at + 1];
    if (high < '0' || high > '9' || low < '0' || low > '9')
        return -1;
    return (high - '0') * 10 + (low - '0');
}

// "NN?NN?NN" with sep for every ?, for count parts; false on anything else.
bool splitParts(std::string_view text, char sep, int count, int *parts)
{
    // Three parts need 8 characters and two need 5. With the length settled, text[at + 2] below is
    // in range for every part but the last, which has no separator after it.
    if (text.size() != static_cast<std::size_t>(count * 3 - 1))
        return false;
    for (int i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * 3;
        parts[i] = twoDigits(text, at);
        if (parts[i] < 0)
            return false;
        if (i + 1 < count && text[at + 2] != sep)
            return false;
    }
    return true;
}

}  // namespace

bool validDate(int day, int month, int year)
{
    // The month has to be in range before it indexes kDays.
    if (year < 0 || year > 99 || month < 1 || month > 12 || day < 1)
        return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Two-digit years are 2000..2099, where every fourth year is a leap year.
    const int days = month == 2 && year % 4 == 0 ? 29 : kDays[month - 1];
    // 29.02.24 passes, since 24 % 4 is 0 and days is 29; 29.02.25 fails against 28.
    return day <= days;
}

bool validTime(int hour, int minute)
{
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

bool validSerialNumber(std::string_view digits)
{
    return digits.size() == 8
        && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<DeviceDate> parseDate(std::string_view text, std::string *error)
{
    int parts[3];
    // The range check reads parts only once splitParts() has filled them all.
    if (!splitParts(text, '.', 3, parts) || !validDate(parts[0], parts[1], parts[2])) {
        if (error)
            *error = "bad date \"" + std::string(text) + "\": expected DD.MM.YY, a day that exists";
        return std::nullopt;
    }
    return DeviceDate{parts[0], parts[1], parts[2]};
}

std::optional<DeviceTime> parseTime(std::string_view text, std::string *error)
{
    int parts[2];
    // 24:00 has the right shape but fails on the hour; 9:30 already fails on its length.
    if (!splitParts(text, ':', 2, parts) || !validTime(parts[0], parts[1])) {
        if (error)
            *error = "bad time \"" + std::string(text) + "\": expected HH:MM, 00:00 to 23:59";
        return std::nullopt;
    }
    return DeviceTime{parts[0], parts[1]};
}

}  // namespace sim
