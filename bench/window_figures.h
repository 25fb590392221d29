#pragma once
// The figures of the window; each prints its lines and says whether it
// could be measured at all.

#include <QTemporaryDir>

namespace bench {

bool windowStartFigures();
bool hugeSampleFigures(const QTemporaryDir &dir);
bool longWordFigures();

}  // namespace bench
