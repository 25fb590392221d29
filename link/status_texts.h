#pragma once
// The status bar's fixed words: each said by one name wherever the link,
// the cut or a front puts it.

#include <QString>

namespace devlink::texts {

inline const QString noLink = QStringLiteral("Нет связи");
inline const QString readyAtSpeed = QStringLiteral("ФР готов к работе.Скорость - ");
inline const QString busyAtSpeed = QStringLiteral("ФР занят.Скорость - ");
// "СОМ" in Cyrillic letters, as the user has always seen it.
inline const QString portClosed = QStringLiteral("Нет связи.СОМ порт отключен.");
// A search closes the port first.
inline const QString searchStarted = portClosed;
inline const QString foundAtSpeed = QStringLiteral("ФР готов.Скорость - ");
inline const QString searchStopped = QStringLiteral("Поиск ФР остановлен.СОМ порт отключен.");

// What stands where an answer's code would, when there is none.
inline const QString noAnswer = QStringLiteral("Нет ответа от ФР");
inline const QString damagedAnswer = QStringLiteral("Ответ ФР искажен");
inline const QString refusedFrame = QStringLiteral("ФР отверг команду (NAK)");
inline const QString unsentFrame = QStringLiteral("Запрос не отправлен");
inline const QString stopped = QStringLiteral("Остановлено");

}  // namespace devlink::texts
