// The device's answers: from the answers it was given, or from its state,
// and what it does when it says it did (the cut's mode change, the tape).

#include "sim/simulator_impl.h"

#include "sim/tape.h"

#include <cerrno>
#include <ctime>
#include <optional>
#include <unistd.h>

namespace sim {

namespace {

const Bytes kDefaultAnswer{0x55, 0x00};
constexpr std::uint8_t kMarker = 0x55;
constexpr std::uint8_t kWrongPassword = 0x8C;
constexpr std::uint8_t kStateCode = 0x45;
constexpr std::uint8_t kDeviceState = 0x3F;
constexpr std::size_t kDeviceStateSize = 30;

// 10 -> 0x10, 3 -> 0x03; v is 0..99.
std::uint8_t bcd(int v)
{
    return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10));
}

}  // namespace

Bytes Simulator::Impl::respond(const Bytes &frame)
{
    // STX, 00, password, command, data, ETX, checksum.
    const std::uint8_t password = frame[2];
    const std::uint8_t command = frame[3];
    Bytes answer;
    if (const auto it = answers.find(command); it != answers.end())
        answer = it->second;
    else if (password != state.password)
        answer = {kMarker, kWrongPassword};
    else
        answer = stateAnswer(command);

    // The device does what it was told only when it says it did.
    if (answer.size() >= 2 && answer[1] == 0x00)
        carryOut(command, Bytes(frame.begin() + 4, frame.end() - 2));
    return answer;
}

Bytes Simulator::Impl::stateAnswer(std::uint8_t command)
{
    if (command == kStateCode) {
        const Bytes answer{kMarker, state.mode, 0x00};
        if (state.codesBeforeCutMode > 0 && --state.codesBeforeCutMode == 0)
            state.mode = state.cutMode;
        return answer;
    }
    if (command != kDeviceState)
        return kDefaultAnswer;

    int day = state.day, month = state.month, year = state.year;
    int hour = state.hour, minute = state.minute;
    if (!state.dateSet || !state.timeSet) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        if (!state.dateSet) {
            day = local.tm_mday;
            month = local.tm_mon + 1;
            year = local.tm_year % 100;
        }
        if (!state.timeSet) {
            hour = local.tm_hour;
            minute = local.tm_min;
        }
    }
    Bytes a(kDeviceStateSize, 0x00);  // a[k - 1] is answer byte k
    a[0] = kMarker;
    a[3] = bcd(year);
    a[4] = bcd(month);
    a[5] = bcd(day);
    a[6] = bcd(hour);
    a[7] = bcd(minute);
    for (std::size_t i = 0; i < 4; ++i)
        a[10 + i] = bcd((state.serial[2 * i] - '0') * 10 + (state.serial[2 * i + 1] - '0'));
    a[14] = state.model;
    a[15] = 0x03;
    a[17] = state.mode;
    a[19] = 0x01;
    a[20] = bcd(state.shifts / 100);
    a[21] = bcd(state.shifts % 100);
    return a;
}

void Simulator::Impl::carryOut(std::uint8_t command, const Bytes &data)
{
    if (command == detail::kCut) {
        if (state.cutDelay == 0) {
            state.mode = state.cutMode;
            state.codesBeforeCutMode = 0;
        } else {
            state.codesBeforeCutMode = state.cutDelay;
        }
    }
    std::optional<std::string> line = detail::tapeLine(command, data);
    if (!line)
        return;
    if (tapeFd >= 0) {
        // One write for the whole line, so the file never holds half of one
        // for a reader watching it.
        const std::string text = *line + "\n";
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t w = ::write(tapeFd, text.data() + done, text.size() - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;  // a full disk loses the file's copy, not the device
            done += static_cast<std::size_t>(w);
        }
    }
    tape.push_back(std::move(*line));
}

}  // namespace sim
