// The framework's trace switch, exported under the system's name as a byte. It lives in a unit
// of its own: the common services' header declares their own switch of the same name (another
// type, in another deliverable), so no unit of kobosx that sees that header may define this one.
#include <cstdint>

#include "cadre_kob.h"
#include "export.h"

THELVANE_EXPORT uint8_t bActivationTrace;
uint8_t bActivationTrace = 0;

namespace kob {

bool trace_active() { return bActivationTrace != 0; }

void activer_trace(bool active) { bActivationTrace = active ? 1 : 0; }

}  // namespace kob
