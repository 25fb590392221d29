#pragma once
// The figures of the link; each prints its lines and says whether it could
// be measured at all.

#include "bench/figures.h"

namespace bench {

bool searchFigures(Rig &rig);
bool searchAllFigures(Rig &rig);
bool portListFigures();
bool stateQueryFigures(Rig &rig);
bool printFigures(Rig &rig);
bool networkFigures(Rig &rig);

}  // namespace bench
