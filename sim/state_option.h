#pragma once
// The text of tarvelin-sim's --date, --time and --serial options, kept out
// of main() so that it can be checked on its own.

#include <optional>
#include <string>
#include <string_view>

namespace sim {

struct DeviceDate {
    int day = 1;
    int month = 1;
    int year = 0;  // two digits: 26 is 2026
};

struct DeviceTime {
    int hour = 0;
    int minute = 0;
};

// Whether the day exists; the year is two digits, of this century.
bool validDate(int day, int month, int year);
bool validTime(int hour, int minute);
// Exactly eight decimal digits.
bool validSerialNumber(std::string_view digits);

// "DD.MM.YY", each part exactly two digits, and a day that exists.
std::optional<DeviceDate> parseDate(std::string_view text, std::string *error = nullptr);
// "HH:MM", each part exactly two digits, 00:00 to 23:59.
std::optional<DeviceTime> parseTime(std::string_view text, std::string *error = nullptr);

}  // namespace sim
