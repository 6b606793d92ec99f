/*
 * Gives the time from a replacement function when one is set, else from gettimeofday; the pointer
 * is atomic, so threads may read it during a replacement.
 */
#include "horloge_systeme.h"

#include <atomic>

namespace thelvane::plateforme {

namespace {
std::atomic<Horloge> g_horloge{nullptr};
}  // namespace

timeval maintenant() {
  if (Horloge h = g_horloge.load(std::memory_order_relaxed)) return h();
  timeval t{};
  ::gettimeofday(&t, nullptr);
  return t;
}

void remplacer_horloge(Horloge horloge) { g_horloge.store(horloge, std::memory_order_relaxed); }

}  // namespace thelvane::plateforme
