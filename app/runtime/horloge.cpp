#include "horloge.h"

#include "horloge_systeme.h"

namespace thelvane::runtime {
namespace {

// The source installed by horloge_remplacer, seen through the process's one clock seam.
SourceHorloge g_source = nullptr;

timeval depuis_source() {
  const Instant i = g_source();
  return timeval{static_cast<time_t>(i.secondes), static_cast<suseconds_t>(i.microsecondes)};
}

}  // namespace

Instant horloge_lire() {
  const timeval t = plateforme::maintenant();
  return {t.tv_sec, t.tv_usec};
}

SourceHorloge horloge_remplacer(SourceHorloge source) {
  SourceHorloge precedente = g_source;
  g_source = source;
  plateforme::remplacer_horloge(source != nullptr ? &depuis_source : nullptr);
  return precedente;
}

}  // namespace thelvane::runtime
