#include "horloge.h"

#include <sys/time.h>

namespace thelvane::runtime {
namespace {

Instant horloge_systeme() {
  timeval maintenant{};
  ::gettimeofday(&maintenant, nullptr);
  return {maintenant.tv_sec, maintenant.tv_usec};
}

SourceHorloge g_source = horloge_systeme;

}  // namespace

Instant horloge_lire() { return g_source(); }

SourceHorloge horloge_remplacer(SourceHorloge source) {
  SourceHorloge precedente = g_source;
  g_source = source != nullptr ? source : horloge_systeme;
  return precedente;
}

}  // namespace thelvane::runtime
