#pragma once

#include <QString>

namespace status {

// The window caption for a model code ("0E", "1B"); empty for a model the
// program does not know, whose caption then stays as it was.
QString modelCaption(const QString &code);

}  // namespace status
