#pragma once
// The process's clock, reached through one seam: every time stamp the system writes (trace
// lines, time-stamp texts, dated names) takes "now" from here, so that tests can run on a fixed
// instant.
#include <sys/time.h>

namespace thelvane::plateforme {

using Horloge = timeval (*)();

// Wall-clock time to the microsecond, from the system clock or from the replacement.
timeval maintenant();

// Replaces the clock; null restores the system clock. For tests.
void remplacer_horloge(Horloge horloge);

}  // namespace thelvane::plateforme
