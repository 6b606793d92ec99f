#include "services_pont.h"

#include "traces.h"

namespace {

// Until the bridge's error reporting is installed, a warning is kept in the analysis trace.
void capture_analyse(int64_t, const char* message, const char* titre, int32_t type, int32_t) {
  Trace_Analyse("%s (%d) : %s\n", titre == nullptr ? "" : titre, type,
                message == nullptr ? "" : message);
}

uint64_t sans_mode() { return 0; }

ServicesPont& services() {
  static ServicesPont s{capture_analyse, sans_mode};
  return s;
}

}  // namespace

ServicesPont Pont_DefinirServices(const ServicesPont& nouveaux) {
  const ServicesPont avant = services();
  services().capturer_signalement =
      nouveaux.capturer_signalement != nullptr ? nouveaux.capturer_signalement : capture_analyse;
  services().mode_kob = nouveaux.mode_kob != nullptr ? nouveaux.mode_kob : sans_mode;
  return avant;
}

void CapturerSignalement(int64_t fenetre, const char* message, const char* titre, int32_t type,
                         int32_t afficher) {
  services().capturer_signalement(fenetre, message, titre, type, afficher);
}

uint64_t Pont_ModeKOB() { return services().mode_kob(); }
