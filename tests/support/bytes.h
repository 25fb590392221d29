#pragma once
// Byte strings written as lists of numbers, as the protocol's tables read.

#include <QByteArray>

#include <initializer_list>

inline QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray result;
    for (const int b : list)
        result.append(char(b));
    return result;
}
