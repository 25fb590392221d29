#pragma once
// The system's and the serial library's errors in the operator's words: their
// own texts are English, and a Russian message must not carry an English
// fragment. Taken from the error's kind and number, never from its text
// alone.

#include <QSerialPort>
#include <QString>

namespace port {

// "доступ запрещён" for EACCES ...; the number for one without words of ours.
QString errnoWords(int error);

// The system error number whose own text this is ("No such file or
// directory" is ENOENT), or 0: QSerialPort hands on the system's text and
// keeps the number to itself.
int errnoOfSystemText(const QString &text);

// What QSerialPort reported, in Russian: the system error behind it where
// its text is one, else the words for its kind.
QString serialErrorWords(QSerialPort::SerialPortError error, const QString &libraryText);

}  // namespace port
