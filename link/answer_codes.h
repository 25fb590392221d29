#pragma once

#include <QString>

namespace devlink {

// The words for an answer code ("00", "8C"); "Ошибка" for any code the
// device is not known to give.
QString answerMessage(const QString &code);
// The code and its words as panel 1 shows them: "8C-Неверный пароль". An
// answer with no code has words of its own there ("Нет ответа от ФР").
QString codeReport(const QString &code);
// The same with another model's words for its codes.
QString codeReport(const QString &code, QString (*words)(const QString &code));
// Whether the code is one the device is known to give, 00 included.
bool isKnownAnswerCode(const QString &code);

}  // namespace devlink
