#pragma once
// The one seam through which the runtime reads the wall clock, so that date stamps and the
// chronometer can be checked on a fixed or scripted instant.
#include <cstdint>

namespace thelvane::runtime {

// Seconds and microseconds since 1970-01-01 00:00:00 UTC.
struct Instant {
  int64_t secondes;
  int64_t microsecondes;
};

using SourceHorloge = Instant (*)();

// The current instant from the installed source (the system clock by default).
Instant horloge_lire();
// Installs a source (null restores the system clock); answers the previous one.
SourceHorloge horloge_remplacer(SourceHorloge source);

}  // namespace thelvane::runtime
