#pragma once
// Windows-1251 as the system's converter (ICU, through Qt) knows it: the
// fuzz targets' reference, built apart from print/windows1251's own table.

#include <QStringDecoder>

#include <array>
#include <cstdint>
#include <cstdlib>

class IcuWindows1251 {
public:
    static const IcuWindows1251 &get()
    {
        static const IcuWindows1251 table;
        return table;
    }
    // The character of a byte.
    char16_t character(std::uint8_t byte) const { return characters_[byte]; }
    // The byte of a UTF-16 unit, or -1 where Windows-1251 has none.
    int byteOf(char16_t unit) const { return bytes_[unit]; }

private:
    IcuWindows1251()
    {
        bytes_.fill(-1);
        QStringDecoder decoder("windows-1251", QStringDecoder::Flag::Stateless);
        if (!decoder.isValid())
            std::abort();
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const QString text = decoder.decode(QByteArrayView(&byte, 1));
            if (text.size() != 1 || text[0] == QChar::ReplacementCharacter)
                std::abort();  // every byte has its character
            characters_[std::size_t(b)] = text[0].unicode();
            bytes_[text[0].unicode()] = std::int16_t(b);
        }
    }
    std::array<char16_t, 256> characters_{};
    std::array<std::int16_t, 65536> bytes_{};
};
