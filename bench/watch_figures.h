#pragma once
// What tarvelinctl watch costs: per registrar per poll, in time on the
// line and in the watcher's own processor time.

namespace bench {

bool watchFigures();

}  // namespace bench
