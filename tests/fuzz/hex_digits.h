#pragma once
// Answers as the program keeps them, two upper-case hex digits a byte,
// written into a fixed buffer, so a target compares without allocating.

#include <QLatin1StringView>

#include <array>
#include <cstddef>
#include <cstdint>

class HexDigits {
public:
    void clear() { size_ = 0; }
    void add(std::uint8_t byte)
    {
        static constexpr char digits[] = "0123456789ABCDEF";
        if (size_ + 2 > text_.size())
            return;
        text_[size_++] = digits[byte >> 4];
        text_[size_++] = digits[byte & 0x0F];
    }
    QLatin1StringView view() const { return QLatin1StringView(text_.data(), qsizetype(size_)); }

private:
    std::array<char, 1024> text_{};
    std::size_t size_ = 0;
};
