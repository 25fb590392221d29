#pragma once

#include <QString>

namespace print {

// The receipt sample the print page starts with: eleven lines of a sample
// receipt with its marks, then ten empty lines, each line ended by a break.
QString defaultSample();

}  // namespace print
