#pragma once

#include <QString>

namespace devlink {

// The words for an answer code ("00", "8C"); "Ошибка" for any code the
// device is not known to give, and for the no-answer texts.
QString answerMessage(const QString &code);

}  // namespace devlink
