#pragma once
// Everything that describes one model of the device: its command codes,
// where its answers keep their fields, its paper, its character code and
// the words of its answer codes. The link carries one (standardModel
// unless told otherwise); queries, print lines and the cut take what they
// send and read from it, so another model or firmware is a value, not
// edits across the layers.

#include "link/answer_codes.h"

#include <QString>
#include <QtGlobal>

#include <array>

namespace devlink {

// Moves the Russian letters of Windows-1251 to their places in code page
// 866, the device's character code; every other byte stays as it is (Ё, ё
// and № included).
constexpr quint8 kodirowka3(quint8 byte)
{
    if (byte >= 0xC0 && byte <= 0xEF)
        return quint8(byte - 0x40);
    if (byte >= 0xF0)
        return quint8(byte - 0x10);
    return byte;
}

struct DeviceModel {
    struct Commands {
        quint8 stateCode = 0x45;    // the mode
        quint8 deviceState = 0x3F;  // mode, date, time, serial number, model, shifts
        quint8 printLine = 0x4C;    // a plain, double-width or fiscal-sign line
        quint8 printField = 0x87;   // a bold line, after its field parameters
        quint8 cut = 0x75;
        quint8 cutData = 0x01;  // the cut's one data byte
    };
    // The state code answer: its mode byte, or the next one when that byte
    // reads `shiftedMark`.
    struct StateCodeLayout {
        int mode = 2;
        quint8 shiftedMark = 0x10;
    };
    // The state answer's fields, by answer byte (0 is the first after STX).
    struct StateLayout {
        int bytes = 23;  // the shortest answer that holds them all
        int mode = 18;
        int year = 4;
        int month = 5;
        int day = 6;
        int hours = 7;
        int minutes = 8;
        int serial = 11;  // four bytes from here
        int serialBytes = 4;
        int model = 15;
        int shifts = 21;  // two bytes from here
        int shiftsBytes = 2;
    };

    // How a line's text asks for a form of print.
    struct LineMarks {
        quint8 widePrefix = 0x09;  // before each double-width character
        // The bold field's parameters, before its characters.
        std::array<quint8, 11> boldParameters{0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00};
        // The fiscal-memory sign: it stands in place of signLength
        // characters from signFrom on of a fiscal-sign line longer than
        // signAfter.
        std::array<quint8, 4> fiscalSign{0x09, 0xFC, 0x09, 0xF2};
        int signFrom = 7;  // 0-based
        int signLength = 4;
        int signAfter = 11;
    };

    Commands commands;
    StateCodeLayout stateCode;
    StateLayout state;
    LineMarks marks;
    int paperColumns = 42;  // characters in a line of paper
    // The password a new device answers to, until it is changed there.
    quint8 factoryPassword = 0x30;
    // The device's byte for a Windows-1251 byte.
    quint8 (*deviceCode)(quint8 windows1251Byte) = kodirowka3;
    // The words for an answer code ("00", "8C"); "Ошибка" for one the model
    // is not known to give, and for the texts that stand where a code would
    // ("Нет ответа от ФР"). Panel 1 and the operator's "why" take them.
    QString (*answerWords)(const QString &code) = answerMessage;
};

// The model this program is made for.
inline constexpr DeviceModel standardModel{};

// Answer byte k of an answer as hex text, as its two digits; nothing
// beyond the end.
QString answerByteHex(const QString &answerHex, int k);

// The mode a state code answer reports: the two hex digits of its mode
// byte, or of the next byte when the mode byte reads the model's shifted
// mark. Empty where the answer is too short. The cut's wait reads the mode
// by this rule too.
QString stateCodeMode(const QString &answerHex, const DeviceModel &model = standardModel);

}  // namespace devlink
